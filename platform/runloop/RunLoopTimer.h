// plat::RunLoopTimer: a run-loop timer with an absolute fire date.
//
// Fire dates are the platform's reference time (seconds since 2001-01-01
// UTC, a double, as the system's interfaces use it; read from plat::Clock, so
// a test's ManualClock moves them); kNever (the largest
// finite double) disarms. A date is turned into a monotonic delay when it is
// set, so a later change of the wall clock does not move an armed timer; a
// date in the past fires at once. An interval > 0 makes the timer repeat: a
// late repeating timer fires once and keeps its phase (the next date is the
// first date + k * interval after now). A one-shot timer disarms after it
// fires (its date reads kNever); setNextFireDate re-arms it.
//
// The callback runs on the main thread while the run loop runs and the timer
// is added to it. All operations are thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace boost::asio {
class io_context;
}

namespace plat {

class RunLoopTimer : public std::enable_shared_from_this<RunLoopTimer> {
 public:
  static constexpr double kNever = 1.7976931348623157e308;
  using Callback = std::function<void(RunLoopTimer&)>;

  static std::shared_ptr<RunLoopTimer> create(double fireDate, double interval, Callback callback);
  static double referenceNow();
  ~RunLoopTimer();

  void setNextFireDate(double fireDate);
  double nextFireDate() const;
  double interval() const { return interval_; }
  void invalidate();
  bool isValid() const;

  // The run loop's side.
  void attach(boost::asio::io_context& context);
  void detach();

  struct Impl;
  RunLoopTimer(double fireDate, double interval, Callback callback);

 private:
  void armLocked();
  void fired(unsigned long generation);

  mutable std::mutex mutex_;
  std::unique_ptr<Impl> impl_;
  double fireDate_;
  double interval_;
  Callback callback_;
  bool valid_ = true;
  unsigned long generation_ = 0;
};

}  // namespace plat
