#include "platform/ui/DisplayLink.h"

#include <memory>

#include "platform/clock/ManualClock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"

namespace plat::ui {
namespace {

struct State {
  DisplayLink::FrameHandler handler;
  std::shared_ptr<RunLoopTimer> timer;
  bool requested = false;
  bool animating = false;
  bool inFrame = false;
  uint64_t clock = 0;  // the manual clock the timer was armed on (0: the kernel's)
  unsigned long frames = 0;
};

State& state() {
  static auto* s = new State;
  return *s;
}

void stopTimer() {
  State& s = state();
  if (!s.timer) return;
  RunLoop::main().removeTimer(s.timer);
  s.timer->invalidate();
  s.timer.reset();
}

}  // namespace

void DisplayLink::setFrameHandler(FrameHandler handler) { state().handler = std::move(handler); }

void DisplayLink::requestFrame() {
  State& s = state();
  s.requested = true;
  const double now = RunLoopTimer::referenceNow();
  // A timer armed on another clock than the one installed now (a test's
  // manual clock came or went, dropping its alarms) is made again.
  if (s.timer && s.clock != ManualClock::installation()) stopTimer();
  if (s.timer) return;
  s.clock = ManualClock::installation();
  s.timer = RunLoopTimer::create(now + kFrameInterval, kFrameInterval, [](RunLoopTimer&) { DisplayLink::frame(); });
  RunLoop::main().addTimer(s.timer);
}

void DisplayLink::frame() {
  State& s = state();
  if (s.inFrame) return;
  s.inFrame = true;
  s.requested = false;
  ++s.frames;
  s.animating = s.handler ? s.handler() : false;
  s.inFrame = false;
  // Changes made during the frame (layout setting frames) are drawn by it.
  if (!s.animating) {
    s.requested = false;
    stopTimer();
  }
}

bool DisplayLink::pending() { return state().requested || state().animating; }
bool DisplayLink::running() { return state().timer != nullptr; }
unsigned long DisplayLink::frameCount() { return state().frames; }

}  // namespace plat::ui
