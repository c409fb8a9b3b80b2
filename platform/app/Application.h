// plat::app::Application: the running application and its phases.
//
// One application object exists per process, made by name as the principal
// class when the main loop starts (ApplicationMain.h); subclasses add what
// the program needs. It moves through these phases, telling its delegate at
// each step (ApplicationDelegate.h):
//
//   not-running -launch()-> launching -> inactive -> active
//   active -enterBackground()-> inactive -> background
//   background -enterForeground()-> inactive -> active
//   any -terminate()-> terminating (the main loop then stops)
//
// A step that does not apply to the current phase changes nothing and is
// refused (FailedPrecondition). Phases change on the main thread only;
// phase() may be read anywhere.
//
// Background tasks: code that must finish after the application left the
// foreground names its work with beginBackgroundTask and ends it with
// endBackgroundTask. The platform has no budget of background time here, so
// a task expires only when asked through the control socket
// (expireBackgroundTasks): each live task's expiry handler runs once, on the
// main thread, and the task ends when its handler ends it (or at once when it
// has no handler).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::app {

class ApplicationDelegate;

// The outcome of a background fetch.
enum class FetchResult : int { kNewData, kNoData, kFailed };

class Application {
 public:
  enum class Phase { kNotRunning, kLaunching, kInactive, kActive, kBackground, kTerminating };
  using TaskId = uint64_t;
  static constexpr TaskId kInvalidTask = 0;

  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The process's application while the main loop runs; null otherwise.
  static Application* shared();
  static std::string_view phaseName(Phase phase);

  Phase phase() const { return phase_.load(); }
  const std::string& principalClassName() const { return principalClassName_; }
  const std::string& delegateClassName() const { return delegateClassName_; }
  const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
  // Main thread. The delegate replaced keeps its phase; it hears only what
  // comes after.
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate, std::string className);

  // Main thread. Each step tells the delegate (see above).
  Status launch(ValueRef options);
  Status enterBackground();
  Status enterForeground();
  // Refused while not running or terminating; else the delegate's answer.
  StatusOr<bool> openURL(const std::string& url, ValueRef options);
  // Refused while not running or terminating; else the delegate's answer
  // (the handler runs on the main queue, once).
  StatusOr<bool> handleEventsForBackgroundURLSession(const std::string& identifier, std::function<void()> handler);
  // A background fetch for the delegate; the handler gets its outcome.
  Status performFetch(std::function<void(FetchResult)> handler);
  // willTerminate once, then stops the main loop; the process exits with
  // `exitStatus` (applicationMain's return).
  void terminate(int exitStatus = 0);
  int exitStatus() const { return exitStatus_; }

  // Any thread. kInvalidTask when terminating.
  TaskId beginBackgroundTask(std::string name, std::function<void()> expirationHandler);
  void endBackgroundTask(TaskId task);
  // Main thread. Runs the expiry handler of every live task; answers how many.
  size_t expireBackgroundTasks();
  std::vector<std::string> backgroundTaskNames() const;

  // Posted on the process's local notification centre, on the main thread,
  // as the application leaves the background, before the delegate hears it.
  static constexpr std::string_view kWillEnterForegroundNotification =
      "ApplicationWillEnterForegroundNotification";
  // Posted the same way as the application stops being active, before the
  // delegate hears willResignActive.
  static constexpr std::string_view kWillResignActiveNotification = "ApplicationWillResignActiveNotification";
  // Posted the same way as the application becomes active (at launch and
  // back from the background), before the delegate hears didBecomeActive.
  static constexpr std::string_view kDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
  // Posted on the process's local notification centre, on the main thread,
  // when the system is short of memory: caches let go of what they can.
  static constexpr std::string_view kDidReceiveMemoryWarningNotification =
      "ApplicationDidReceiveMemoryWarningNotification";
  // Main thread. Posts the memory warning.
  void receiveMemoryWarning();

  // What the control socket's "status" reports: phase, classes, bundle
  // identifier, folders, background tasks, and what status fields add.
  ValueRef statusDictionary() const;
  // Adds `name` to the status with the value `provider` gives at each call
  // (main thread).
  void addStatusField(std::string name, std::function<ValueRef()> provider);

  // Called by the class registry.
  void setClassNames(std::string principalClassName) { principalClassName_ = std::move(principalClassName); }
  // Called by the main loop.
  static void setShared(Application* app);

 private:
  int exitStatus_ = 0;
  struct Task {
    std::string name;
    std::function<void()> expirationHandler;
    bool expiring = false;
  };

  std::atomic<Phase> phase_{Phase::kNotRunning};
  std::string principalClassName_;
  std::string delegateClassName_;
  std::shared_ptr<ApplicationDelegate> delegate_;
  mutable std::mutex tasksMutex_;
  std::map<TaskId, Task> tasks_;
  TaskId nextTask_ = 1;
  std::vector<std::pair<std::string, std::function<ValueRef()>>> statusFields_;
};

}  // namespace plat::app
