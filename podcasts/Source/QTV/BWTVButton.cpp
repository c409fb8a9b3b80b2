/*
 * Builds a box, an icon and a caption once, then keeps their colours and frames up to date. The
 * colours come from the style and the focus in a single method, which the constructor, a changed
 * style and the control's state change all go through. A new title or image only marks the layout
 * as stale. The next layout pass works out the frames from the sizes of the icon and the caption.
 */
#include "podcasts/Source/QTV/BWTVButton.h"

#include <limits>

#include "platform/ui/Font.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"

PLAT_UI_REGISTER_CLASS(BWTVButton, "Control");

namespace {

plat::image::Color white(double level, double alpha) { return {level, level, level, alpha}; }

}  // namespace

BWTVButton::BWTVButton(plat::image::Rect frame) : Control(plat::image::makeRect(frame.origin.x, frame.origin.y, kWidth, kHeight)) {
  setOpaque(false);
  box_ = std::make_shared<plat::ui::View>(bounds());
  box_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  box_->layer()->setCornerRadius(kCornerRadius);
  box_->setUserInteractionEnabled(false);
  addSubview(box_);
  imageView_ = std::make_shared<plat::ui::ImageView>();
  addSubview(imageView_);
  titleLabel_ = std::make_shared<plat::ui::Label>();
  titleLabel_->setBackgroundColor(std::nullopt);
  titleLabel_->setFont(plat::ui::Font::preferred(plat::ui::TextStyle::kFootnote));
  addSubview(titleLabel_);
  // The first colours have to be applied here: style_ starts at 0, so a later setStyle(0) returns
  // early and would leave the parts uncoloured.
  _updateAppearenceStyleAndFocused();
}

void BWTVButton::setTitle(const std::string& title) {
  title_ = title;
  titleLabel_->setText(title_);
  setNeedsLayout();
}

void BWTVButton::setImage(plat::image::ImageRef image) {
  image_ = std::move(image);
  imageView_->setImage(image_);
  setNeedsLayout();
}

void BWTVButton::setStyle(uint64_t style) {
  if (style == style_) return;
  style_ = style;
  _updateAppearenceStyleAndFocused();
}

plat::image::Color BWTVButton::_unfocusedBackgroundColor() const {
  return style_ == 0 ? white(1.0, 0.3) : white(0.2, 0.5);
}
plat::image::Color BWTVButton::_focusedBackgroundColor() const {
  return style_ == 0 ? white(0.0, 0.8) : white(1.0, 0.3);
}
plat::image::Color BWTVButton::_unfocusedImageColor() const {
  return style_ == 0 ? white(0.0, 0.8) : white(1.0, 0.5);
}
plat::image::Color BWTVButton::_focusedImageColor() const {
  return style_ == 0 ? white(1.0, 0.8) : white(0.0, 0.8);
}
// Takes no account of the focus: the caption starts at 83, below the 80-point box, so the box's
// colour change never lies behind it.
plat::image::Color BWTVButton::_labelTextColor() const { return style_ == 0 ? white(0, 1) : white(1, 1); }

void BWTVButton::_updateAppearenceStyleAndFocused() {
  const bool focused = isFocused();
  box_->setBackgroundColor(focused ? _focusedBackgroundColor() : _unfocusedBackgroundColor());
  imageView_->setTintColor(focused ? _focusedImageColor() : _unfocusedImageColor());
  titleLabel_->setTextColor(_labelTextColor());
}

void BWTVButton::layoutSubviews() {
  box_->setFrame(plat::image::makeRect(0, 0, kWidth, kBoxHeight));
  // Without an image the size is zero, and the image view shrinks to an empty frame at the box's
  // centre, about (71, 40).
  const plat::image::Size icon = image_ ? image_->size() : plat::image::Size{};
  // A 31 x 20 icon gives x = (142 - 31) / 2 = 55.5, which may fall between pixels and blur the
  // icon unless rounded, and y = (80 - 20) / 2 = 30.
  imageView_->setFrame(plat::image::makeRect(RWRoundToPixel((kWidth - icon.width) * 0.5),
                                             RWRoundToPixel((kBoxHeight - icon.height) * 0.5), icon.width, icon.height));
  const plat::image::Size caption = titleLabel_->sizeThatFits({kWidth, std::numeric_limits<double>::max()});
  titleLabel_->setFrame(plat::image::makeRect(RWRoundToPixel((kWidth - caption.width) * 0.5), kCaptionTop,
                                              caption.width, caption.height));
}

void BWTVButton::describe(plat::Value::Dict& out) const {
  Control::describe(out);
  out["title"] = plat::Value::string(title_);
  out["style"] = plat::Value::int64(int64_t(style_));
  out["enabled"] = plat::Value::boolean(isEnabled());
}
