#include "platform/ui/EqualizerBarsView.h"

#include <algorithm>

#include "platform/ui/Animation.h"
#include "platform/ui/UIClock.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(EqualizerBarsView, "View");

namespace {

// Heights of one cycle, as fractions of the view's height; each bar starts
// at its own place in it.
constexpr double kLevels[] = {0.35, 1.0, 0.55, 0.85, 0.25, 0.7, 0.35};

}  // namespace

EqualizerBarsView::EqualizerBarsView(image::Rect frame, int bars) : View(frame) {
  setUserInteractionEnabled(false);
  for (int i = 0; i < std::max(1, bars); ++i) {
    auto bar = std::make_shared<View>();
    bar->setBackgroundColor(image::Color{1, 1, 1, 0.4});
    // Standing on the bottom edge: heights change upwards.
    bar->layer()->setAnchorPoint({0.5, 1});
    addSubview(bar);
  }
  layoutSubviews();
}

EqualizerBarsView::~EqualizerBarsView() {
  for (const auto& bar : subviews()) bar->layer()->removeAnimation(kCycleKey);
}

void EqualizerBarsView::startAnimating() {
  if (animating_) return;
  animating_ = true;
  for (size_t i = 0; i < subviews().size(); ++i) cycle(i);
}

void EqualizerBarsView::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  for (const auto& bar : subviews()) bar->layer()->removeAnimation(kCycleKey);
}

void EqualizerBarsView::cycle(size_t index) {
  // An instant clock would cycle without end within one frame.
  if (!animating_ || UIClock::instant() || index >= subviews().size()) return;
  const double h = bounds().size.height;
  constexpr size_t n = std::size(kLevels);
  std::vector<Animation::Value> values;
  for (size_t k = 0; k <= n; ++k) values.push_back({kLevels[(k + index * 2) % n] * h});
  auto a = Animation::keyframe("bounds.size.height", std::move(values), {}, kCycleSeconds);
  a->timing = TimingFunction::linear();
  std::weak_ptr<Responder> weak = weak_from_this();
  a->completion = [weak, index](bool finished) {
    auto v = std::static_pointer_cast<EqualizerBarsView>(weak.lock());
    if (v && finished) v->cycle(index);
  };
  subviews()[index]->layer()->addAnimation(a, kCycleKey);
}

void EqualizerBarsView::layoutSubviews() {
  const auto& bars = subviews();
  if (bars.empty()) return;
  const double w = bounds().size.width, h = bounds().size.height;
  // n bars and n - 1 gaps of half a bar.
  const double n = double(bars.size());
  const double barWidth = w / (n + (n - 1) * 0.5);
  for (size_t i = 0; i < bars.size(); ++i) {
    const double rest = h * kRestFraction;
    bars[i]->setFrame(image::makeRect(double(i) * barWidth * 1.5, h - rest, barWidth, rest));
  }
}

void EqualizerBarsView::describe(Value::Dict& out) const { out["animating"] = Value::boolean(animating_); }

}  // namespace plat::ui
