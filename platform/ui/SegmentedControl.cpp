/*
 * Keeps a row of segment views in step with one selected index and decides how they look. Edits
 * end in restyle, a layout request or both: restyle copies the index into each segment's flag and
 * then colours it, while layout divides the width. A press or tap arrives from a segment in
 * segmentPicked, which updates the index before it sends the action. Segments hold a raw pointer
 * back to the control, cleared here when one is removed or the control is destroyed.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/SegmentedControlSegment.h"
#include "platform/ui/TextLayout.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(SegmentedControl, "Control");

namespace {

// Accepts four finite numbers and clamps each to 0..1, so 1.5 becomes 1. Anything else returns
// false with out untouched, which lets styleSegment keep its fallback colour.
bool colorIn(const text::Attributes& attributes, image::Color& out) {
  auto it = attributes.find(kColorAttribute);
  if (it == attributes.end() || !it->second || !it->second->is(Kind::Array) ||
      it->second->elements().size() != 4)
    return false;
  double c[4];
  for (size_t i = 0; i < 4; ++i) {
    const ValueRef& e = it->second->elements()[i];
    if (!e || !e->is(Kind::Number) || !e->numberAs(c[i]) || !std::isfinite(c[i])) return false;
    c[i] = std::clamp(c[i], 0.0, 1.0);
  }
  out = {c[0], c[1], c[2], c[3]};
  return true;
}

}  // namespace

SegmentedControl::SegmentedControl(image::Rect frame) : Control(frame), font_(Font::preferred(TextStyle::kBody)) {
  setClipsToBounds(false);
}

// A segment held elsewhere outlives its control: it no longer reaches it.
SegmentedControl::~SegmentedControl() {
  for (const auto& s : segments_) s->control_ = nullptr;
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, size_t index, bool /*animated*/) {
  index = std::min(index, segments_.size());
  auto segment = View::make<SegmentedControlSegment>(this);
  segment->setTitle(title);
  segments_.insert(segments_.begin() + std::ptrdiff_t(index), segment);
  insertSubview(segment, index);
  // Equality counts, since the new segment takes the selected one's place: with 1 selected,
  // inserting at 1 makes it 2, while inserting at 2 leaves it at 1.
  if (selected_ != kNoSegment && size_t(selected_) >= index) ++selected_;
  restyle();
  setNeedsLayout();
}

void SegmentedControl::removeSegmentAtIndex(size_t index, bool /*animated*/) {
  if (index >= segments_.size()) return;
  auto segment = segments_[index];
  segments_.erase(segments_.begin() + std::ptrdiff_t(index));
  // Cleared before the view leaves its superview, so a focus change or press that reaches the
  // segment from here on finds no control.
  segment->control_ = nullptr;
  segment->removeFromSuperview();
  if (selected_ == int64_t(index))
    selected_ = kNoSegment;
  else if (selected_ > int64_t(index))
    --selected_;
  restyle();
  setNeedsLayout();
}

void SegmentedControl::removeAllSegments() {
  for (const auto& s : segments_) {
    s->control_ = nullptr;
    s->removeFromSuperview();
  }
  segments_.clear();
  selected_ = kNoSegment;
  setNeedsLayout();
}

void SegmentedControl::setTitle(const std::string& title, size_t segment) {
  if (segment >= segments_.size()) return;
  segments_[segment]->setTitle(title);
  setNeedsLayout();
}

std::string SegmentedControl::titleForSegment(size_t segment) const {
  return segment < segments_.size() ? segments_[segment]->title() : std::string();
}

void SegmentedControl::setSelectedSegmentIndex(int64_t index) {
  if (index < 0 || size_t(index) >= segments_.size()) index = kNoSegment;
  if (index == selected_) return;
  selected_ = index;
  restyle();
}

void SegmentedControl::setTitleTextAttributes(const text::Attributes& attributes, unsigned state) {
  attributes_[state] = attributes;
  // One font serves the whole control and is read from the normal state alone; attributes without
  // a font leave the previous one in place.
  if (auto it = attributes.find(text::kFontAttributeName); it != attributes.end() && state == controlstate::kNormal)
    font_ = Font::fromValue(it->second);
  restyle();
  setNeedsLayout();
}

text::Attributes SegmentedControl::titleTextAttributesForState(unsigned state) const {
  auto it = attributes_.find(state);
  return it == attributes_.end() ? text::Attributes{} : it->second;
}

void SegmentedControl::segmentPicked(const SegmentedControlSegment& segment) {
  if (!isEnabled()) return;
  for (size_t i = 0; i < segments_.size(); ++i) {
    if (segments_[i].get() != &segment) continue;
    // A handler may drop the last outside reference to the control; this one holds it until
    // sendActions returns.
    ViewRef keep = self();
    setSelectedSegmentIndex(int64_t(i));
    sendActions(controlevent::kValueChanged);
    return;
  }
}

void SegmentedControl::setEnabled(bool enabled) {
  Control::setEnabled(enabled);
  restyle();
}

std::vector<std::shared_ptr<Responder>> SegmentedControl::preferredFocusEnvironments() {
  if (segments_.empty()) return {};
  const size_t preferred = selected_ == kNoSegment ? 0 : size_t(selected_);
  return {segments_[preferred]};
}

image::Size SegmentedControl::sizeThatFits(image::Size size) const {
  if (segments_.empty()) return {0, 0};
  double widest = 0, tallest = 0;
  for (const auto& s : segments_) {
    const image::Size t = s->titleSize();
    widest = std::max(widest, t.width);
    tallest = std::max(tallest, t.height);
  }
  // A widest title of 120.3 gives 121 + 64 = 185, so three segments ask for 555; below 86 the
  // minimum of 150 applies.
  const double segment = std::max(kMinimumSegmentWidth, std::ceil(widest) + 2 * kSegmentPadding);
  double width = segment * double(segments_.size());
  if (size.width > 0 && std::isfinite(size.width)) width = std::min(width, size.width);
  return {width, std::max(kSegmentHeight, std::ceil(tallest))};
}

void SegmentedControl::layoutSubviews() {
  if (segments_.empty()) return;
  const image::Rect b = bounds();
  const double w = b.size.width / double(segments_.size());
  for (size_t i = 0; i < segments_.size(); ++i)
    segments_[i]->setFrame(image::makeRect(b.origin.x + w * double(i), b.origin.y, w, b.size.height));
}

void SegmentedControl::describe(Value::Dict& out) const {
  Control::describe(out);
  out["state"] = Value::int64(state());
  out["selectedSegmentIndex"] = Value::int64(selected_);
  ValueRef titles = Value::array();
  for (const auto& s : segments_) titles->append(Value::string(s->title()));
  out["segments"] = titles;
}

void SegmentedControl::styleSegment(SegmentedControlSegment& segment) const {
  const bool focused = segment.isFocused();
  image::Color color{1, 1, 1, 1};
  bool found = false;
  // A focused segment without its own colour goes straight to black, skipping the selected and
  // normal colours, because its capsule is white. Unfocused, the selected colour is tried first,
  // then the normal one, and failing both the initial white stays.
  if (focused) found = colorIn(titleTextAttributesForState(controlstate::kFocused), color);
  if (!found && focused) {
    color = {0, 0, 0, 1};  // on the white capsule
    found = true;
  }
  if (!found && segment.isSelected()) found = colorIn(titleTextAttributesForState(controlstate::kSelected), color);
  if (!found) colorIn(titleTextAttributesForState(controlstate::kNormal), color);
  // Scaled after the choice, so disabling dims whichever colour was picked.
  if (!isEnabled()) color.alpha *= kDisabledContentAlpha;
  segment.titleLabel()->setFont(font_);
  segment.titleLabel()->setTextColor(color);
  std::optional<image::Color> capsule;
  if (focused)
    capsule = image::Color{1, 1, 1, 1};
  else if (segment.isSelected())
    capsule = image::Color{1, 1, 1, 0.25};
  segment.setBackgroundColor(capsule);
}

void SegmentedControl::restyle() {
  for (size_t i = 0; i < segments_.size(); ++i) {
    // Written directly, because setSelected would style the segment a second time; styleSegment
    // reads the flag, so it has to be set first.
    segments_[i]->selected_ = int64_t(i) == selected_;
    styleSegment(*segments_[i]);
  }
}

}  // namespace plat::ui
