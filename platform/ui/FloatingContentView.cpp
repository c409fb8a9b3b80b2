/*
 * Holds a content view and changes its own background, scale and shadow with the control state it
 * is given. Setters for state, colours, size increase and shadows store their value and call
 * apply(), which works out the whole look afresh; layout calls it too. Inside a recorded view
 * animation, corner radius and shadow opacity changes are also recorded with their old and new
 * values.
 */
#include "platform/ui/FloatingContentView.h"

#include "platform/ui/Control.h"
#include "platform/ui/ViewAnimation.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(FloatingContentView, "View");

FloatingContentView::FloatingContentView(image::Rect frame) : View(frame), content_(std::make_shared<View>()) {
  setUserInteractionEnabled(false);
  content_->setFrame(bounds());
  content_->setAutoresizingMask(autoresizing::kFlexibleWidth | autoresizing::kFlexibleHeight);
  addSubview(content_);
}

void FloatingContentView::setControlState(unsigned state) {
  if (state == state_) return;
  state_ = state;
  apply();
}

std::optional<image::Color> FloatingContentView::backgroundColorForState(unsigned state) const {
  auto it = backgrounds_.find(state);
  if (it == backgrounds_.end()) return std::nullopt;
  return it->second;
}

void FloatingContentView::setBackgroundColorForState(std::optional<image::Color> color, unsigned state) {
  if (color) {
    backgrounds_[state] = *color;
  } else {
    // No colour means no entry, so lookups for this state fall back to the more general ones.
    backgrounds_.erase(state);
  }
  apply();
}

// An exact match of the combined state wins, then single flags in the order focused, selected,
// highlighted, then normal. Focused and selected together is 8 + 4 = 12, so the keys tried are 12,
// 8, 4 and 0. Disabled has no step of its own: it counts only in an exact match.
std::optional<image::Color> FloatingContentView::currentBackgroundColor() const {
  if (auto own = backgroundColorForState(state_)) return own;
  for (unsigned flag : {controlstate::kFocused, controlstate::kSelected, controlstate::kHighlighted})
    if (state_ & flag)
      if (auto c = backgroundColorForState(flag)) return c;
  return backgroundColorForState(controlstate::kNormal);
}

void FloatingContentView::setFocusedSizeIncrease(double points) {
  increase_ = points;
  apply();
}

void FloatingContentView::setCornerRadius(double radius) {
  // Recorded before the layer takes the new radius, while the old one can still be read as the
  // start value.
  if (ViewAnimation::recording()) ViewAnimation::record(*layer(), "cornerRadius", {cornerRadius()}, {radius});
  layer()->setCornerRadius(radius);
}

void FloatingContentView::setShadow(const Shadow& shadow) {
  shadow_ = shadow;
  apply();
}

void FloatingContentView::setUnfocusedShadow(const Shadow& shadow) {
  unfocusedShadow_ = shadow;
  apply();
}

void FloatingContentView::apply() {
  setBackgroundColor(currentBackgroundColor());
  const bool focused = state_ & controlstate::kFocused;
  const double w = bounds().size.width;
  // The increase is in points of width: 400 wide with an increase of 40 gives 440 / 400 = 1.1, and
  // the height grows by the same factor. A zero width, as before layout, would divide by zero and
  // keeps factor 1.
  const double factor = focused && w > 0 ? (w + increase_) / w : 1;
  setTransform(factor == 1 ? Transform3D() : Transform3D::scale(factor, factor, 1));
  const Shadow& shadow = focused ? shadow_ : unfocusedShadow_;
  const double opacity = shadow.opacity;
  // Read before setShadow() overwrites it, as the start value for the animation below.
  const double before = layer()->model().shadowOpacity;
  layer()->setShadow(image::Color{0, 0, 0, 1}, opacity, {0, shadow.verticalOffset}, shadow.radius);
  LayerPathRef path = shadowPathForSize(bounds().size, shadow.radius);
  if (path && (shadow.expansion.width != 0 || shadow.expansion.height != 0)) {
    // The path is shared and constant, so a copy is grown. Moving the origin back by half the
    // expansion keeps it centred: 20 extra points of width put 10 on each side.
    LayerPath grown = *path;
    grown.rect = {{grown.rect.origin.x - shadow.expansion.width / 2, grown.rect.origin.y - shadow.expansion.height / 2},
                  {grown.rect.size.width + shadow.expansion.width, grown.rect.size.height + shadow.expansion.height}};
    path = std::make_shared<const LayerPath>(grown);
  }
  layer()->setShadowPath(std::move(path));
  // An unchanged opacity is not recorded, since apply() also runs for changes that leave the
  // shadow alone.
  if (ViewAnimation::recording() && before != opacity)
    ViewAnimation::record(*layer(), "shadowOpacity", {before}, {opacity});
}

void FloatingContentView::layoutSubviews() {
  content_->setFrame(bounds());
  // The growth depends on the width.
  apply();
}

void FloatingContentView::describe(Value::Dict& out) const {
  // The raw flag bits, so selected and focused together reads 12.
  out["controlState"] = Value::int64(state_);
  out["focusedSizeIncrease"] = Value::float64(increase_);
  out["contentOpaque"] = Value::boolean(contentOpaque_);
  out["motion"] = Value::dictionary(
      {{"maxRotation", Value::float64(motion_.maxRotation)}, {"maxTranslation", Value::float64(motion_.maxTranslation)}});
}

}  // namespace plat::ui
