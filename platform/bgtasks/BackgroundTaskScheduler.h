// plat::BackgroundTaskScheduler: the platform's background task scheduler.
// A process registers once (a name, a serial queue and a job callback), then
// adds, copies and removes jobs by name; each job is a dictionary of
// criteria. The scheduler watches the device and calls the process back when
// a job's conditions hold inside its window, or when its window ends.
//
// Linux has no such scheduler; this one evaluates the criteria itself against
// the platform's own observations:
// - the network: reachable when plat::NetworkReachability sees a usable
//   default route (rtnetlink, in PLATFORM_NETNS when set);
// - the battery: plat::PowerSupply under the root; the level is the first
//   battery's CurrentCapacity of MaxCapacity in percent, external power is
//   its ExternalConnected. Without a battery the battery criterion holds.
// Criteria Linux cannot observe hold: no link counts as cellular (so
// kAllowsCellular false never holds a job back), the power optimisation
// level has no counterpart, a voice call never happens, roaming never.
//
// A job's window dates are reference seconds as of its addition, and from
// then on its time runs with the monotonic clock: a system time set back or
// forward later neither holds the window shut nor ends it early.
//
// Criteria keys (a dictionary; absolute times are seconds since 2001-01-01):
//   kRequiresNetwork bool, kAllowsCellular bool, kWindowStart and kWindowEnd
//   numbers are required; kRequiredBatteryLevel number (percent),
//   kPowerOptimisationLevel integer, kWindowMayBeAdjusted,
//   kAllowedDuringVoiceCall and kAllowedWhileRoaming bool, kUserContext
//   integer are optional and kept.
//
// Callbacks, on the process's queue, with the job name and the job object
// (the criteria with kJobStatus and kExpired added):
// - status kStatusFailed (1), not expired: the criteria cannot be read (a
//   required key missing or of the wrong kind); the job is dropped. A network
//   that is required but cannot be observed now does not hold: the job waits,
//   and later evaluations look again;
// - kStatusSatisfied (2), not expired: inside the window (from kWindowStart)
//   the criteria hold; given once each time they come to hold;
// - kStatusExpired (3), expired: the window has ended (the job is dropped).
// Evaluation runs on the scheduler's own queue at add time, at each window
// start and end, and after every change of an observation. Adding a job of
// a known name replaces it (no callback for the old one, not even one that
// came due before and is still waiting on the process's queue); after
// removeJob no callback for the job comes.
//
// Thread-safe. shared() is the process's scheduler, never destroyed; tests
// make their own. The observations call back on the main run loop, so it must
// run for them to be seen.
//
//   auto& scheduler = plat::BackgroundTaskScheduler::shared();
//   scheduler.registerProcess("com.zarvo.geofixd", queue, [](auto& name, auto& job) { ... }).ignoreError();
//   scheduler.addJob("com.zarvo.geofixd.job", criteria).ignoreError();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/status/Status.h"
#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat {

class BackgroundTaskScheduler {
 public:
  static constexpr const char* kRequiresNetwork = "RequiresNetwork";
  static constexpr const char* kAllowsCellular = "AllowsCellular";
  static constexpr const char* kRequiredBatteryLevel = "RequiredBatteryLevel";
  static constexpr const char* kPowerOptimisationLevel = "PowerOptimisationLevel";
  static constexpr const char* kWindowStart = "WindowStart";
  static constexpr const char* kWindowEnd = "WindowEnd";
  static constexpr const char* kWindowMayBeAdjusted = "WindowMayBeAdjusted";
  static constexpr const char* kUserContext = "UserContext";
  static constexpr const char* kAllowedDuringVoiceCall = "AllowedDuringVoiceCall";
  static constexpr const char* kAllowedWhileRoaming = "AllowedWhileRoaming";
  static constexpr const char* kJobStatus = "JobStatus";
  static constexpr const char* kExpired = "Expired";

  static constexpr int64_t kStatusFailed = 1;
  static constexpr int64_t kStatusSatisfied = 2;
  static constexpr int64_t kStatusExpired = 3;

  using JobCallback = std::function<void(const std::string& name, const ValueRef& job)>;
  // Seconds since 2001-01-01 now (plat::Clock by default); tests may hand in
  // their own.
  using Clock = std::function<double()>;

  static BackgroundTaskScheduler& shared();

  explicit BackgroundTaskScheduler(Clock clock = {});
  ~BackgroundTaskScheduler();
  BackgroundTaskScheduler(const BackgroundTaskScheduler&) = delete;
  BackgroundTaskScheduler& operator=(const BackgroundTaskScheduler&) = delete;

  // kAlreadyExists for a second registration; kInvalidArgument without a
  // name, queue or callback.
  Status registerProcess(std::string name, std::shared_ptr<DispatchQueue> queue, JobCallback callback);
  const std::string& processName() const;
  // kFailedPrecondition before registerProcess; kInvalidArgument for an
  // empty name or criteria that are not a dictionary.
  Status addJob(const std::string& name, const ValueRef& criteria);
  // A copy of the job's criteria; kNotFound when there is none.
  StatusOr<ValueRef> copyJob(const std::string& name);
  // kNotFound when there is none.
  Status removeJob(const std::string& name);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace plat
