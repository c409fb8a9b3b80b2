/*
 * Gathers blocks to run alongside a transition, runs them with its main change in one view
 * animation, and calls the completions at the end. The closures hold the coordinator, which keeps
 * it alive until then.
 */
#include "platform/ui/TransitionCoordinator.h"

#include "platform/ui/ViewAnimation.h"

namespace plat::ui {

void TransitionCoordinator::animateAlongside(Block animation, Block completion) {
  if (ended_) {
    if (completion) completion(*this);
    return;
  }
  if (animation) animations_.push_back(std::move(animation));
  if (completion) completions_.push_back(std::move(completion));
}

void TransitionCoordinator::run(const std::shared_ptr<TransitionCoordinator>& self, std::function<void()> change,
                                std::function<void()> done) {
  auto changes = [self, change = std::move(change)] {
    if (change) change();
    // An animation may add another alongside; run those too.
    for (size_t i = 0; i < self->animations_.size(); ++i) {
      // Copied, since the call may grow animations_ and move the block being run.
      Block a = self->animations_[i];
      a(*self);
    }
  };
  auto finish = [self, done = std::move(done)] {
    // Set first, so a completion added from within a completion runs at once instead of joining a
    // list already taken.
    self->ended_ = true;
    auto completions = std::move(self->completions_);
    for (auto& c : completions) c(*self);
    if (done) done();
  };
  if (!self->animated_) {
    changes();
    return finish();
  }
  ViewAnimation::animate(kDuration, changes, [finish](bool) { finish(); });
}

}  // namespace plat::ui
