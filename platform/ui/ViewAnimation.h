// plat::ui::ViewAnimation: animated changes of view properties.
//
//   ViewAnimation::animate(0.25, 0, ViewAnimation::kBeginFromCurrentState,
//                          [&] { view->setAlpha(1); }, [](bool finished) { ... });
//
// While the animations block runs, the animatable properties a view sets
// (alpha, frame, bounds, center, transform, background colour) take their
// new model value at once and get a layer animation from the old value (the
// one on screen with kBeginFromCurrentState) over the duration after the
// delay, on the UI clock, with the options' curve. The completion runs once
// every animation of the block has ended, at a display-link frame: finished
// true when all ran to their end, false when one was replaced by a later
// animation of its property or removed. A block that animates nothing (or a
// duration of 0) completes, finished, at the next frame. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Animation.h"
#include "platform/ui/TimingFunction.h"

namespace plat::ui {

class Layer;

class ViewAnimation {
 public:
  static constexpr uint64_t kAllowUserInteraction = 1 << 1;
  static constexpr uint64_t kBeginFromCurrentState = 1 << 2;
  // Curve bits 16...19: 0 ease in and out, 1 ease in, 2 ease out, 3 linear;
  // any other value the toolkit's default curve.
  static constexpr uint64_t kCurveMask = 0xF0000;

  static void animate(double duration, double delay, uint64_t options, const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = {});
  static void animate(double duration, const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = {}) {
    animate(duration, 0, 0, animations, std::move(completion));
  }
  static TimingFunction curveForOptions(uint64_t options);
  // Runs the actions with animations off, blocks they start included.
  static void performWithoutAnimation(const std::function<void()>& actions);
  static bool areAnimationsEnabled();

  // The view side: whether a block is being recorded, and one property's change.
  static bool recording();
  static bool beginsFromCurrentState();
  static void record(Layer& layer, const char* keyPath, Animation::Value from, Animation::Value to);
  // Runs the completions due (the display link's frame calls it).
  static void runPendingCompletions();
  static bool hasPendingCompletions();
};

}  // namespace plat::ui
