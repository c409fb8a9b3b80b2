/*
 * Gathers the blocks of one focus move and plays them as a single view animation. Both lists are
 * emptied before any block runs, so blocks added meanwhile wait for the next run.
 */
#include "platform/ui/FocusAnimationCoordinator.h"

#include <memory>

#include "platform/ui/ViewAnimation.h"

namespace plat::ui {

void FocusAnimationCoordinator::addCoordinatedAnimations(std::function<void()> animations,
                                                         std::function<void()> completion) {
  if (animations) animations_.push_back(std::move(animations));
  if (completion) completions_.push_back(std::move(completion));
}

void FocusAnimationCoordinator::run() {
  // Shared with the animation's completion, which may run after this object is gone: the engine's
  // coordinator is a local.
  auto completions = std::make_shared<std::vector<std::function<void()>>>(std::move(completions_));
  completions_.clear();
  if (animations_.empty()) {
    for (auto& c : *completions) c();
    return;
  }
  auto animations = std::move(animations_);
  animations_.clear();
  ViewAnimation::animate(kDuration, [&animations] {
    for (auto& a : animations) a();
  }, [completions](bool) {
    for (auto& c : *completions) c();
  });
}

}  // namespace plat::ui
