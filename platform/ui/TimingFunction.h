// plat::ui::TimingFunction: an animation's pacing, a cubic Bezier curve from
// (0, 0) to (1, 1) with two control points, as the toolkit's named curves.
#pragma once

#include <string>

namespace plat::ui {

class TimingFunction {
 public:
  TimingFunction() = default;  // linear
  TimingFunction(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}
  static TimingFunction linear() { return {}; }
  static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
  static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
  static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
  // The toolkit's default for view animations.
  static TimingFunction defaultCurve() { return {0.25, 0.1, 0.25, 1}; }
  // "linear", "easeIn", "easeOut", "easeInEaseOut", "default"; linear for any other.
  static TimingFunction named(const std::string& name);

  // The curve's progress at time fraction t (clamped to 0...1).
  double evaluate(double t) const;
  bool isLinear() const { return x1_ == 0 && y1_ == 0 && x2_ == 1 && y2_ == 1; }

 private:
  double x1_ = 0, y1_ = 0, x2_ = 1, y2_ = 1;
};

}  // namespace plat::ui
