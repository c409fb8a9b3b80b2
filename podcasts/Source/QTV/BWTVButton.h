// BWTVButton: the TV's square action button: an icon (a template in the
// tint colour) centred in a rounded 142 x 80 box with a caption under it.
// Whatever frame it is made with, it keeps the origin and takes 142 x 113
// (a row then gives it a 130-point frame; the box stays 142 wide).
// Style 0 is for light screens, any other for dark ones; the box and the
// icon change colour with the focus. Focusable only while enabled. The
// toolkit draws no selection image over it: it shows its focus itself.
// Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/image/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class BWTVButton : public plat::ui::Control {
  PLAT_UI_CLASS(BWTVButton)
 public:
  static constexpr double kWidth = 142, kHeight = 113, kBoxHeight = 80, kCornerRadius = 5, kCaptionTop = 83;

  explicit BWTVButton(plat::image::Rect frame = {});

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  const plat::image::ImageRef& image() const { return image_; }
  void setImage(plat::image::ImageRef image);
  uint64_t style() const { return style_; }
  void setStyle(uint64_t style);

  const std::shared_ptr<plat::ui::View>& backgroundView() const { return box_; }
  const std::shared_ptr<plat::ui::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<plat::ui::Label>& titleLabel() const { return titleLabel_; }

  // The platform's selection image over the button: none.
  plat::image::ImageRef _responderSelectionImage() const { return nullptr; }

  void _updateAppearenceStyleAndFocused();
  plat::image::Color _unfocusedBackgroundColor() const;
  plat::image::Color _focusedBackgroundColor() const;
  plat::image::Color _unfocusedImageColor() const;
  plat::image::Color _focusedImageColor() const;
  plat::image::Color _labelTextColor() const;

  void layoutSubviews() override;
  void describe(plat::Value::Dict& out) const override;

 protected:
  void stateChanged() override { _updateAppearenceStyleAndFocused(); }

 private:
  std::string title_;
  plat::image::ImageRef image_;
  uint64_t style_ = 0;
  std::shared_ptr<plat::ui::View> box_;
  std::shared_ptr<plat::ui::ImageView> imageView_;
  std::shared_ptr<plat::ui::Label> titleLabel_;
};
