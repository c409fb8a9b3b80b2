// plat::ui::Button: a control with a title, an image and a background image
// per control state. A state without its own answers the normal state's
// (the very same image object). The content rectangle is the bounds inset
// by the content insets; image and title sit centred in it side by side
// (image first); the background image fills the bounds. Disabled content
// shows at kDisabledContentAlpha. A template image shows in the button's tint
// colour (ImageView.h); a system-type button's title without a colour of its
// own is the tint as well. An accessibility element with the button
// trait, labelled by its current title.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/image/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace plat::ui {

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

class Button : public Control {
  PLAT_UI_CLASS(Button)
 public:
  enum Type { kCustom = 0, kSystem = 1 };
  explicit Button(image::Rect frame = {});
  static std::shared_ptr<Button> buttonWithType(int type);
  int buttonType() const { return type_; }

  void setTitle(const std::string& title, unsigned state);
  std::string titleForState(unsigned state) const;
  void setTitleColor(image::Color color, unsigned state);
  void setImage(image::ImageRef image, unsigned state, std::string name = "");
  image::ImageRef imageForState(unsigned state) const;
  virtual void setBackgroundImage(image::ImageRef image, unsigned state, std::string name = "");
  image::ImageRef backgroundImageForState(unsigned state) const;
  std::string currentTitle() const { return titleForState(state()); }
  image::ImageRef currentImage() const { return imageForState(state()); }

  const EdgeInsets& contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(EdgeInsets insets);
  virtual image::Rect contentRectForBounds(const image::Rect& bounds) const;
  virtual image::Rect imageRectForContentRect(const image::Rect& content) const;
  virtual image::Rect titleRectForContentRect(const image::Rect& content) const;
  virtual void setShowsTouchWhenHighlighted(bool shows) { showsTouch_ = shows; }
  bool showsTouchWhenHighlighted() const { return showsTouch_; }

  const std::shared_ptr<Label>& titleLabel();
  const std::shared_ptr<ImageView>& imageView();

  void layoutSubviews() override;
  void tintColorDidChange() override { refresh(); }
  image::Size sizeThatFits(image::Size size) const override;
  bool builtinIsAccessibilityElement() override { return axElement_.value_or(true); }
  std::string builtinAccessibilityLabel() override { return axLabel_.value_or(currentTitle()); }
  uint64_t builtinAccessibilityTraits() override;
  void describe(Value::Dict& out) const override;

 protected:
  void stateChanged() override;

 private:
  template <typename T>
  static const T* pick(const std::map<unsigned, T>& table, unsigned state);
  void refresh();

  int type_ = kCustom;
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, image::Color> titleColors_;
  std::map<unsigned, std::pair<image::ImageRef, std::string>> images_, backgrounds_;
  EdgeInsets contentInsets_;
  bool showsTouch_ = false;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<ImageView> backgroundView_;
};

}  // namespace plat::ui
