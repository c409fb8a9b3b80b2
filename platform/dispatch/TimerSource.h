// plat::TimerSource: a timer whose events run as tasks of one queue.
//
// A source is made suspended. setTimer() arms it with a start time on the
// monotonic clock of plat::Clock (kNever: not armed), a period (kNoRepeat: one shot) and a
// leeway (how much later than due the platform may fire it; this
// implementation always aims at the deadline itself).
// resume() starts delivery; suspend() stops it until a matching resume()
// (calls nest, like a counter); cancel() ends it for good, after which no
// event handler starts.
//
// Firing rules:
// - Each event runs the event handler as one task of the queue.
// - A repeating timer whose event is late (the queue was busy, the source was
//   suspended) fires once, not once per missed period, and keeps its phase:
//   the next deadline is the first start + k * period that lies after now.
// - An event that is still waiting in the queue absorbs later expiries.
// - setTimer() replaces the arming at once; an expiry of the old arming that
//   has not started its handler yet is discarded.
// - A one-shot timer fires once per setTimer().
//
// Thread safety: all operations may be called from any thread. The handler
// is called in the queue only; the source never holds its lock while it runs.
//
// Example:
//   auto t = plat::TimerSource::create(queue);
//   t->setEventHandler([] { tick(); });
//   t->setTimer(plat::Clock::now() + 1s, 1s, 0ns);
//   t->resume();
//   ...
//   t->cancel();
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/clock/Clock.h"

namespace plat {

class DispatchQueue;

class TimerSource {
 public:
  using Clock = plat::Clock;
  static constexpr Clock::time_point kNever = Clock::time_point::max();
  static constexpr std::chrono::nanoseconds kNoRepeat = std::chrono::nanoseconds::max();

  static std::shared_ptr<TimerSource> create(std::shared_ptr<DispatchQueue> queue);
  // A source that always runs on the kernel's monotonic clock, also under a
  // test's ManualClock: for watchdogs of real threads, which must measure
  // real time. Its start times come from Clock::realNow().
  static std::shared_ptr<TimerSource> createOnKernelClock(std::shared_ptr<DispatchQueue> queue);
  ~TimerSource();
  TimerSource(const TimerSource&) = delete;
  TimerSource& operator=(const TimerSource&) = delete;

  void setEventHandler(std::function<void()> handler);
  void setTimer(Clock::time_point start, std::chrono::nanoseconds period, std::chrono::nanoseconds leeway);
  void resume();
  void suspend();
  void cancel();
  bool isCancelled() const;

  struct Impl;

 private:
  explicit TimerSource(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace plat
