// plat::ui::TransitionCoordinator: one size or trait transition of a tree of
// controllers (ViewController::transitionTo). The controllers told of it
// add animations to run alongside the change and completions to run after
// it: animated, the change and those animations run in one view animation of
// transitionDuration(), the completions once it ended; unanimated, all at
// once. Completions run in the order added; a completion added while the
// completions run (or after) runs at once. Nothing cancels a transition
// here. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace plat::ui {

class TransitionCoordinator {
 public:
  static constexpr double kDuration = 0.3;
  using Block = std::function<void(TransitionCoordinator&)>;

  explicit TransitionCoordinator(bool animated) : animated_(animated) {}
  bool isAnimated() const { return animated_; }
  double transitionDuration() const { return animated_ ? kDuration : 0; }
  bool isCancelled() const { return false; }

  void animateAlongside(Block animation, Block completion = {});

  // Runs `change` and the animations added, then the completions and `done`.
  // The coordinator stays alive until then.
  static void run(const std::shared_ptr<TransitionCoordinator>& self, std::function<void()> change,
                  std::function<void()> done);

 private:
  bool animated_;
  bool ended_ = false;
  std::vector<Block> animations_;
  std::vector<Block> completions_;
};

}  // namespace plat::ui
