/*
 * Measures and stacks the parts of an empty-state block, turning label boxes into cap lines and
 * baselines so that the gaps run between the letters and not between box edges. The setters fill
 * the parts and ask for layout; layoutSubviews() then walks downwards, each frame starting from
 * the one above it. sizeThatFits() adds up the same gaps from the same measurements, so a change
 * to the spacing in one has to be made in the other.
 */
#include "podcasts/Source/QTV/BWTVContentUnavailableView.h"

#include <limits>

#include "platform/ui/Button.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVContentUnavailableView, "View");

namespace {

using plat::image::Rect;
using plat::image::Size;
// Offered as the height when measuring, so that only the width limits the text.
constexpr double kUnbounded = std::numeric_limits<double>::max();

double bottom(const Rect& r) { return r.origin.y + r.size.height; }

std::shared_ptr<plat::ui::Label> makeLabel(plat::ui::TextStyle style, double alpha) {
  auto label = std::make_shared<plat::ui::Label>();
  label->setFont(plat::ui::Font::preferred(style));
  // Zero means no limit on lines: long texts wrap within the width they are given.
  label->setNumberOfLines(0);
  label->setTextAlignment(plat::ui::TextAlignment::kCenter);
  label->setAlpha(alpha);
  return label;
}

// From the cap line of the first line to the last baseline.
double capToBaseline(const plat::ui::Label& label, double fittedHeight) {
  // A label 60 high with 12 above its cap line and 10 below its last baseline counts as 38.
  return fittedHeight - FontBWAdditions::bw_offsetFromCapHeightToAscent(label.font()) -
         FontBWAdditions::bw_offsetFromLastBaselineToBottom(label.font());
}

}  // namespace

BWTVContentUnavailableView::BWTVContentUnavailableView() {
  // These accessor calls also create the three views. The const getters, sizeThatFits() and
  // layoutSubviews() use the members without a null check and rely on this.
  addSubview(imageView());
  addSubview(titleLabel());
  addSubview(messageLabel());
}

const std::shared_ptr<plat::ui::Label>& BWTVContentUnavailableView::titleLabel() {
  if (!titleLabel_) titleLabel_ = makeLabel(plat::ui::TextStyle::kTitle2, kTitleAlpha);
  return titleLabel_;
}

const std::shared_ptr<plat::ui::Label>& BWTVContentUnavailableView::messageLabel() {
  if (!messageLabel_) messageLabel_ = makeLabel(plat::ui::TextStyle::kBody, kMessageAlpha);
  return messageLabel_;
}

const std::shared_ptr<plat::ui::ImageView>& BWTVContentUnavailableView::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<plat::ui::ImageView>();
    imageView_->setAlpha(kImageAlpha);
  }
  return imageView_;
}

std::string BWTVContentUnavailableView::title() const { return titleLabel_->text(); }

void BWTVContentUnavailableView::setTitle(const std::string& title) {
  titleLabel()->setText(title);
  titleLabel_->sizeToFit();
  setNeedsLayout();
}

std::string BWTVContentUnavailableView::message() const { return messageLabel_->text(); }

void BWTVContentUnavailableView::setMessage(const std::string& message) {
  messageLabel()->setText(message);
  messageLabel_->sizeToFit();
  setNeedsLayout();
}

plat::image::ImageRef BWTVContentUnavailableView::image() const { return imageView_->image(); }

void BWTVContentUnavailableView::setImage(plat::image::ImageRef image) {
  // The name goes along with whatever image is given, a null one included.
  imageView()->setImage(std::move(image), "emptyview_podcast");
  // sizeThatFits() and layoutSubviews() take the picture's size from its frame, and layout only
  // moves it, so the frame has to follow the new image here.
  imageView_->sizeToFit();
  setNeedsLayout();
}

void BWTVContentUnavailableView::setButtonTitle(const std::string& title, const void* target,
                                                const std::string& actionName, plat::ui::Control::Action action) {
  if (title.empty() || !target || actionName.empty() || !action) {
    setButton(nullptr);
    return;
  }
  // A new button is made for each call, so the old target and action go away with the old button
  // and a press runs one action.
  auto button = plat::ui::Button::buttonWithType(plat::ui::Button::kSystem);
  button->setTitle(title, plat::ui::controlstate::kNormal);
  button->addTarget(target, actionName, std::move(action), plat::ui::controlevent::kPrimaryActionTriggered);
  setButton(std::move(button));
}

void BWTVContentUnavailableView::setButton(std::shared_ptr<plat::ui::Button> button) {
  if (button_) button_->removeFromSuperview();
  button_ = std::move(button);
  if (button_) addSubview(button_);
  setNeedsLayout();
  // The button that focus could rest on may have come or gone. Outside a window there is no focus
  // engine to tell.
  if (plat::ui::Window* w = window()) w->focusEngine().setNeedsFocusUpdate(this);
}

Size BWTVContentUnavailableView::sizeThatFits(Size size) const {
  const Size title = titleLabel_->sizeThatFits({size.width, kUnbounded});
  const Size message = messageLabel_->sizeThatFits({size.width, kUnbounded});
  // With a title of 38 from cap line to baseline, a picture 200 high and a message of 50, this is
  // 38 + 60 + 200 + 80 + 50 = 428.
  const double height = capToBaseline(*titleLabel_, title.height) + kTitleBaselineToImage +
                        imageView_->frame().size.height + kToMessageCapLine +
                        capToBaseline(*messageLabel_, message.height);
  // The width is the one offered, not that of the widest part, so the block spans its container
  // and the parts are centred inside it.
  return {size.width, height};
}

void BWTVContentUnavailableView::layoutSubviews() {
  const double width = bounds().size.width;
  auto centred = [width](double w) { return RWRoundToPixel((width - w) / 2); };

  const Size title = titleLabel_->sizeThatFits({width, kUnbounded});
  // The box starts above the block by the space over the capitals: with 12 points there, y is -12
  // and the cap line lies at 0.
  const Rect titleFrame{{centred(title.width), -FontBWAdditions::bw_offsetFromCapHeightToAscent(titleLabel_->font())},
                        title};
  titleLabel_->setFrame(titleFrame);

  const Size image = imageView_->frame().size;
  // Goes back from the box's bottom to the last baseline before adding the gap: a title box 60
  // high at -12 ends at 48, its baseline is at 38 with 10 below it, and the picture starts at 98.
  const Rect imageFrame{{centred(image.width), bottom(titleFrame) -
                                                   FontBWAdditions::bw_offsetFromLastBaselineToBottom(titleLabel_->font()) +
                                                   kTitleBaselineToImage},
                        image};
  imageView_->setFrame(imageFrame);

  // The lower edge the message hangs from. A 200 high picture at 98 ends at 298, so the message's
  // cap line is at 378; a button 70 high moves the edge to 428 and the cap line to 508.
  double above = bottom(imageFrame);
  if (button_) {
    const Size fitted = button_->sizeThatFits({width, kUnbounded});
    const Rect buttonFrame{{centred(fitted.width), bottom(imageFrame) + kImageToButton}, fitted};
    button_->setFrame(buttonFrame);
    above = bottom(buttonFrame);
  }

  const Size message = messageLabel_->sizeThatFits({width, kUnbounded});
  messageLabel_->setFrame(
      {{centred(message.width), above + kToMessageCapLine -
                                    FontBWAdditions::bw_offsetFromCapHeightToAscent(messageLabel_->font())},
       message});
}
