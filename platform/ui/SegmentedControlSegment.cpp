/*
 * Shows one title and turns a short select press, or a tap that ends inside it, into a call on the
 * owning control, which does the selecting and the colouring. A change of focus or selection asks
 * the control to style the segment again. Once the control pointer is null, the segment cannot
 * take focus, hands presses to its base class and reports itself as not enabled.
 */
#include "platform/ui/SegmentedControlSegment.h"

#include <cmath>
#include <limits>

#include "platform/ui/FocusEngine.h"
#include "platform/ui/FocusUpdateContext.h"
#include "platform/ui/Press.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Touch.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(SegmentedControlSegment, "View");

SegmentedControlSegment::SegmentedControlSegment(SegmentedControl* control) : control_(control) {
  label_ = View::make<Label>();
  label_->setTextAlignment(TextAlignment::kCenter);
  label_->setBackgroundColor(std::nullopt);
  addSubview(label_);
}

void SegmentedControlSegment::setTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  label_->setText(title);
  setNeedsLayout();
}

void SegmentedControlSegment::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  if (control_) control_->styleSegment(*this);
}

image::Size SegmentedControlSegment::titleSize() const {
  // Measured without limits, so the result does not depend on the current frame; the control
  // derives its own fitting size from it.
  return label_->sizeThatFits({std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()});
}

bool SegmentedControlSegment::canBecomeFocused() const { return control_ && control_->isEnabled(); }

void SegmentedControlSegment::didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) {
  View::didUpdateFocus(context, coordinator);
  // The segment losing focus needs new colours as much as the one gaining it; other focus changes
  // are ignored.
  if (control_ && (context.previouslyFocusedView.get() == this || context.nextFocusedView.get() == this))
    control_->styleSegment(*this);
}

bool SegmentedControlSegment::pressEnded(const Press& press) {
  if (press.type != Press::Type::kSelect || press.longPress || !control_ || !control_->isEnabled())
    return View::pressEnded(press);
  control_->segmentPicked(*this);
  return true;
}

void SegmentedControlSegment::touchesEnded(const Touch& touch) {
  // A touch that ends outside picks nothing. The enabled check is left to segmentPicked.
  if (control_ && pointInside(touch.locationIn(*this))) control_->segmentPicked(*this);
}

void SegmentedControlSegment::layoutSubviews() {
  const image::Rect b = bounds();
  layer()->setCornerRadius(std::min(b.size.width, b.size.height) / 2);
  // Half the padding, 16 points a side, but at most a quarter of the width: a segment 40 wide gets
  // 10 a side and keeps 20 for the label.
  const double inset = std::min(SegmentedControl::kSegmentPadding / 2, b.size.width / 4);
  const double height = std::min(std::ceil(titleSize().height), b.size.height);
  label_->setFrame(image::makeRect(inset, (b.size.height - height) / 2, b.size.width - 2 * inset, height));
}

uint64_t SegmentedControlSegment::builtinAccessibilityTraits() {
  if (axTraits_) return *axTraits_;
  uint64_t t = traits::kButton;
  if (selected_) t |= traits::kSelected;
  if (!control_ || !control_->isEnabled()) t |= traits::kNotEnabled;
  return t;
}

void SegmentedControlSegment::describe(Value::Dict& out) const {
  View::describe(out);
  out["title"] = Value::string(title_);
  out["selected"] = Value::boolean(selected_);
}

}  // namespace plat::ui
