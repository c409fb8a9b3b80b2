// plat::ui::FocusAnimationCoordinator: the animations the environments of a
// focus move add while told of it, run together in one view animation of
// kDuration; each completion runs once, after it (with no animation, at
// once).
#pragma once

#include <functional>
#include <vector>

namespace plat::ui {

class FocusAnimationCoordinator {
 public:
  static constexpr double kDuration = 0.2;

  void addCoordinatedAnimations(std::function<void()> animations, std::function<void()> completion = {});
  // Runs what was added (the engine, once every environment was told).
  void run();

 private:
  std::vector<std::function<void()>> animations_;
  std::vector<std::function<void()>> completions_;
};

}  // namespace plat::ui
