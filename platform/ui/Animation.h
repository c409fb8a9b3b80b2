// plat::ui::Animation: a layer animation of one key path.
//
// A basic animation has two values (from, to); a keyframe animation has
// several, with key times (fractions 0...1, one per value, rising) or evenly
// spaced. Values are numbers: one for a scalar key path, two for a point,
// four for a size-and-origin rectangle or a colour, sixteen for a
// transform. The key paths a layer animates:
//   opacity, cornerRadius, shadowOpacity, zPosition        1 number
//   position, position.x, position.y                       2 / 1
//   bounds, bounds.size, bounds.size.width, .height        4 / 2 / 1 / 1
//   backgroundColor                                        4 (r g b a)
//   transform                                              16 (row by row)
//   transform.rotation.x|y|z, transform.scale, .scale.x|y, transform.translation.x|y   1
// The model value of the layer is what remains after the animation (the
// toolkit sets it before adding the animation); while the animation runs
// the rendered value is the animation's. beginTime 0 means the moment the
// animation is added. Fill modes decide what shows outside the active span:
// backwards holds the first value before beginTime, forwards holds the last
// after the end (and keeps the animation, with removedOnCompletion false).
// The completion runs once: finished true when the animation ran to its
// end, false when it was removed or replaced by another of its key first.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TimingFunction.h"

namespace plat::ui {

enum class FillMode { kRemoved, kForwards, kBackwards, kBoth };

class Animation {
 public:
  using Value = std::vector<double>;

  static std::shared_ptr<Animation> basic(std::string keyPath, Value from, Value to, double duration);
  static std::shared_ptr<Animation> keyframe(std::string keyPath, std::vector<Value> values,
                                             std::vector<double> keyTimes, double duration);

  std::string keyPath;
  std::vector<Value> values;
  std::vector<double> keyTimes;
  double duration = 0.25;
  double beginTime = 0;  // absolute UIClock seconds once added
  TimingFunction timing;
  FillMode fillMode = FillMode::kRemoved;
  bool removedOnCompletion = true;
  std::function<void(bool finished)> completion;

  // The value at UIClock time `now`; false when nothing shows then (before
  // the start without backwards fill, after the end without forwards fill).
  bool valueAt(double now, Value& out) const;
  double endTime() const { return beginTime + duration; }
  // Runs the completion at most once.
  void complete(bool finished);
  bool completed() const { return completed_; }

 private:
  bool completed_ = false;
};

using AnimationRef = std::shared_ptr<Animation>;

}  // namespace plat::ui
