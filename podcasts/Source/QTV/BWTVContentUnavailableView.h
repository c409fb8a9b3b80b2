// BWTVContentUnavailableView: the centred block of an empty-state screen: a
// title, a dimmed picture, an optional button and a message, one above the
// other. The title's cap line lies on the top edge; the picture sits 60
// points below the title's last baseline, the button 60 below the picture
// and the message's cap line 80 below the button (or the picture).
//
// sizeThatFits() measures from the title's cap line to the message's last
// baseline and leaves the button out, so a block with a button reaches
// below the size it reports by the button's height plus 60. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/image/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/View.h"

namespace plat::ui {
class Button;
class ImageView;
class Label;
}  // namespace plat::ui

class BWTVContentUnavailableView : public plat::ui::View {
  PLAT_UI_CLASS(BWTVContentUnavailableView)
 public:
  static constexpr double kTitleBaselineToImage = 60;
  static constexpr double kImageToButton = 60;
  static constexpr double kToMessageCapLine = 80;
  static constexpr double kTitleAlpha = 0.6, kMessageAlpha = 0.4, kImageAlpha = 0.3;

  // Adds the picture, the title and the message, in this order.
  BWTVContentUnavailableView();

  std::string title() const;
  void setTitle(const std::string& title);
  std::string message() const;
  void setMessage(const std::string& message);
  plat::image::ImageRef image() const;
  void setImage(plat::image::ImageRef image);

  // A system button titled `title` that calls `action` (named `actionName`
  // for `target`) on the primary action; an empty title, no target or no
  // action leaves no button. Either way the old button goes.
  void setButtonTitle(const std::string& title, const void* target, const std::string& actionName,
                      plat::ui::Control::Action action);
  const std::shared_ptr<plat::ui::Button>& button() const { return button_; }
  // The old button leaves the view, the new one (or none) is added; layout
  // and a focus update are asked for.
  void setButton(std::shared_ptr<plat::ui::Button> button);

  const std::shared_ptr<plat::ui::Label>& titleLabel();
  const std::shared_ptr<plat::ui::Label>& messageLabel();
  const std::shared_ptr<plat::ui::ImageView>& imageView();

  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;
  bool canBecomeFocused() const override { return false; }

 private:
  std::shared_ptr<plat::ui::Label> titleLabel_;
  std::shared_ptr<plat::ui::Label> messageLabel_;
  std::shared_ptr<plat::ui::ImageView> imageView_;
  std::shared_ptr<plat::ui::Button> button_;
};
