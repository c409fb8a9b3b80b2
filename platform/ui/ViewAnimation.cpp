/*
 * Turns the property changes made inside an animations block into layer animations and reports
 * back when the last of them has ended. animate() pushes a Recording, runs the block and pops it
 * again; meanwhile record() reads the innermost Recording and counts its animation into the shared
 * Group. Once the block is closed and that count is back at zero, settle() queues the completion,
 * which runPendingCompletions() calls later.
 */
#include "platform/ui/ViewAnimation.h"

#include "platform/ui/DisplayLink.h"
#include "platform/ui/Layer.h"
#include "platform/ui/UIClock.h"

namespace plat::ui {
namespace {

struct Group {
  std::function<void(bool)> completion;
  int running = 0;
  bool allFinished = true;
  // Set once the block has returned; until then an animation that has already ended cannot
  // complete the group, as the block may still add more.
  bool closed = false;
};

struct Recording {
  double duration = 0, delay = 0;
  uint64_t options = 0;
  std::shared_ptr<Group> group;
};

// Nested blocks stack up and the innermost one decides. The vector is never freed, so it stays
// usable during static destruction.
std::vector<Recording>& stack() {
  static auto* s = new std::vector<Recording>;
  return *s;
}

std::vector<std::pair<std::function<void(bool)>, bool>>& due() {
  static auto* d = new std::vector<std::pair<std::function<void(bool)>, bool>>;
  return *d;
}

int gWithoutAnimation = 0;

void settle(const std::shared_ptr<Group>& g) {
  if (!g->closed || g->running > 0 || !g->completion) return;
  due().emplace_back(std::move(g->completion), g->allFinished);
  // A moved-from std::function has an unspecified state; clearing it makes the guard above stop a
  // second settle().
  g->completion = nullptr;
  DisplayLink::requestFrame();
}

}  // namespace

TimingFunction ViewAnimation::curveForOptions(uint64_t options) {
  // For example 0x20004 masks to 0x20000 and shifts to 2, ease out.
  switch ((options & kCurveMask) >> 16) {
    case 0: return TimingFunction::easeInEaseOut();
    case 1: return TimingFunction::easeIn();
    case 2: return TimingFunction::easeOut();
    case 3: return TimingFunction::linear();
    default: return TimingFunction::defaultCurve();
  }
}

void ViewAnimation::animate(double duration, double delay, uint64_t options, const std::function<void()>& animations,
                            std::function<void(bool)> completion) {
  auto group = std::make_shared<Group>();
  group->completion = std::move(completion);
  stack().push_back({duration, delay, options, group});
  if (animations) animations();
  stack().pop_back();
  group->closed = true;
  settle(group);
}

bool ViewAnimation::recording() {
  return gWithoutAnimation == 0 && !stack().empty() && stack().back().duration > 0 && !UIClock::instant();
}

void ViewAnimation::performWithoutAnimation(const std::function<void()>& actions) {
  ++gWithoutAnimation;
  struct Restore {
    ~Restore() { --gWithoutAnimation; }
  } restore;
  if (actions) actions();
}

bool ViewAnimation::areAnimationsEnabled() { return gWithoutAnimation == 0; }

bool ViewAnimation::beginsFromCurrentState() {
  return !stack().empty() && (stack().back().options & kBeginFromCurrentState);
}

void ViewAnimation::record(Layer& layer, const char* keyPath, Animation::Value from, Animation::Value to) {
  if (!recording()) return;
  const Recording& r = stack().back();
  auto a = Animation::basic(keyPath, std::move(from), std::move(to), r.duration);
  a->timing = curveForOptions(r.options);
  a->beginTime = UIClock::now() + r.delay;
  // Before its delay the animation shows where it starts.
  a->fillMode = r.delay > 0 ? FillMode::kBackwards : FillMode::kRemoved;
  std::shared_ptr<Group> g = r.group;
  // Counted before the layer gets the animation, so a completion called from within addAnimation()
  // would still find it counted.
  ++g->running;
  a->completion = [g](bool finished) {
    if (!finished) g->allFinished = false;
    --g->running;
    settle(g);
  };
  layer.addAnimation(a, keyPath);
}

void ViewAnimation::runPendingCompletions() {
  // The queue is taken first because a completion may call animate() and queue another one; that
  // one waits for the next call.
  auto now = std::move(due());
  due().clear();
  for (auto& [completion, finished] : now)
    if (completion) completion(finished);
}

bool ViewAnimation::hasPendingCompletions() { return !due().empty(); }

}  // namespace plat::ui
