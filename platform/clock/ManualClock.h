// plat::ManualClock: time that a test moves by hand.
//
// While one exists, plat::Clock's three readings (monotonic, reference,
// boot-time) stand still at the values they had when it was made and move
// only through advance(), all by the same amount. Every timer that reads
// plat::Clock (run-loop timers, timer sources, queue `after`, silo timers,
// wake timers) then fires from advance(): advance(d) walks the timers due by
// now + d in the order of their deadlines (ties: the order they were armed),
// sets the clock to each deadline in turn and fires that timer on its own
// queue or loop, waiting until its handler has run before the next one, so a
// repeating timer fires once per period passed and what a handler arms
// within the span fires too. A timer armed for a time already reached fires
// at once, as with the real clock. Handlers bound for the main thread run
// inside advance() when it is called on the main thread.
//
// One manual clock at a time, made and destroyed on the test's thread;
// destroying it drops the timers still waiting on it (they never fire) and
// hands the clocks back to the kernel. File times and the system clock are
// never moved.
//
//   plat::ManualClock clock;
//   manager.start();              // arms a 300 s check
//   clock.advance(300.0);         // the check has run when this returns
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/clock/Clock.h"

namespace plat {

class ManualClock {
 public:
  ManualClock();
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void advance(std::chrono::nanoseconds by);
  void advance(double seconds);
  // Sets the reference clock forward or back by `seconds` alone, as when the
  // system time is set: the monotonic and boot-time clocks stay, nothing fires.
  void stepReference(double seconds);
  // Timers armed on this clock that have not fired nor been cancelled.
  size_t pendingAlarms() const;

  // The timers' side: a registration on the installed manual clock.
  struct State;
  class Alarm {
   public:
    Alarm() = default;
    bool armed() const { return id_ != 0; }
    // Drops the registration if it has not fired; safe after the clock is gone.
    void cancel();

   private:
    friend class ManualClock;
    std::weak_ptr<State> state_;
    uint64_t id_ = 0;
  };

  // True while a manual clock is installed.
  static bool installed();
  // A number of the installed clock, different for each clock made; 0
  // without one. Lets a long-lived timer tell that the clock it was armed
  // on (and its alarm) is gone.
  static uint64_t installation();
  // Registers `fire` to be called on the advancing thread when the clock
  // reaches `deadline`; `fire` delivers the timer's handler and returns once
  // it has run. An unarmed Alarm when no manual clock is installed.
  static Alarm schedule(Clock::time_point deadline, std::function<void()> fire);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace plat
