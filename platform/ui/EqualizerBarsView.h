// plat::ui::EqualizerBarsView: the "now playing" level bars: a few bars
// (its subviews, in order from the left, of equal width with a gap of half a
// bar, standing on the bottom edge) that rise and fall on the UI clock while
// it animates.
//
// Each bar is a plain view, so its colour is its background colour (white
// at alpha 0.4 until set). startAnimating() starts each bar's cycle of
// kCycleSeconds (the bars out of step) and again at the end of each cycle;
// an animating view is left as it is, so a second start restarts nothing.
// stopAnimating() removes the cycles: the bars stand at their rest height
// (kRestFraction of the view's). While it animates an animation is pending,
// so wait-idle waits; with the UI clock instant (tests) it animates without
// moving, drawn still. Main thread.
//
//   auto bars = View::make<EqualizerBarsView>(image::makeRect(0, 0, 21, 12));
//   for (auto& bar : bars->subviews()) bar->setBackgroundColor(color);
//   bars->startAnimating();
#pragma once

#include "platform/ui/View.h"

namespace plat::ui {

class EqualizerBarsView : public View {
  PLAT_UI_CLASS(EqualizerBarsView)
 public:
  static constexpr int kDefaultBars = 3;
  static constexpr double kCycleSeconds = 0.9;
  static constexpr double kRestFraction = 0.35;
  // The layer animation key of each bar's cycle.
  static constexpr const char* kCycleKey = "equalizerCycle";

  explicit EqualizerBarsView(image::Rect frame = {}, int bars = kDefaultBars);
  ~EqualizerBarsView() override;

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

  void layoutSubviews() override;
  // Adds "animating".
  void describe(Value::Dict& out) const override;

 private:
  void cycle(size_t bar);

  bool animating_ = false;
};

}  // namespace plat::ui
