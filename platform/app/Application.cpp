/*
 * Drives the application through its phases and passes outside requests to the delegate. Each
 * phase step checks the current phase first, then stores the new one before telling observers and
 * the delegate, so whoever is called already reads the new phase. URL, session and fetch requests
 * are refused before launch and after termination has begun. Background tasks live in a map under
 * their own mutex, separate from the atomic phase, and the status dictionary gathers all of this
 * on request.
 */
#include "platform/app/Application.h"

#include "platform/app/ApplicationDelegate.h"
#include "platform/bundle/Bundle.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/runloop/RunLoop.h"
#include "platform/status/StatusOr.h"

namespace plat::app {
namespace {

std::atomic<Application*> gShared{nullptr};

Status notNow(std::string_view step, Application::Phase phase) {
  // Gives texts such as "launch while active".
  return failedPreconditionError(std::string(step) + " while " + std::string(Application::phaseName(phase)));
}

}  // namespace

Application::Application() = default;
Application::~Application() {
  Application* self = this;
  // Clears the shared pointer only if it still names this object, so destroying another instance
  // leaves the registered one in place. The local copy is needed because compare_exchange_strong
  // takes the expected value by reference and overwrites it on failure.
  gShared.compare_exchange_strong(self, nullptr);
}

Application* Application::shared() { return gShared.load(); }
void Application::setShared(Application* app) { gShared.store(app); }

std::string_view Application::phaseName(Phase phase) {
  switch (phase) {
    case Phase::kNotRunning:
      return "not-running";
    case Phase::kLaunching:
      return "launching";
    case Phase::kInactive:
      return "inactive";
    case Phase::kActive:
      return "active";
    case Phase::kBackground:
      return "background";
    case Phase::kTerminating:
      return "terminating";
  }
  return "unknown";
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate, std::string className) {
  delegate_ = std::move(delegate);
  delegateClassName_ = std::move(className);
}

Status Application::launch(ValueRef options) {
  if (phase() != Phase::kNotRunning) return notNow("launch", phase());
  // Null or non-dictionary options become an empty dictionary, so both launch callbacks receive a
  // real dictionary.
  if (!options || !options->is(Kind::Dictionary)) options = Value::dictionary();
  phase_ = Phase::kLaunching;
  // The delegate may be replaced during a step (a migration hands over to
  // the normal delegate): each step asks for the current one.
  if (delegate_) delegate_->willFinishLaunching(*this, options);
  if (delegate_) delegate_->didFinishLaunching(*this, options);
  // A launch callback may have called terminate by now. Returning here keeps kTerminating from
  // being overwritten with kActive, and the launch still reports success.
  if (phase() == Phase::kTerminating) return Status();
  // Nothing is posted or called between these two stores, so only a reader on another thread could
  // glimpse the inactive phase during launch.
  phase_ = Phase::kInactive;
  phase_ = Phase::kActive;
  LocalNotificationCenter::shared().post(kDidBecomeActiveNotification);
  if (delegate_) delegate_->didBecomeActive(*this);
  return Status();
}

Status Application::enterBackground() {
  if (phase() != Phase::kActive) return notNow("background", phase());
  // The delegate hears willResignActive while the phase is inactive and didEnterBackground once it
  // is background. Only the first of the two has a notification posted with it.
  phase_ = Phase::kInactive;
  LocalNotificationCenter::shared().post(kWillResignActiveNotification);
  if (delegate_) delegate_->willResignActive(*this);
  phase_ = Phase::kBackground;
  if (delegate_) delegate_->didEnterBackground(*this);
  return Status();
}

Status Application::enterForeground() {
  if (phase() != Phase::kBackground) return notNow("foreground", phase());
  phase_ = Phase::kInactive;
  LocalNotificationCenter::shared().post(kWillEnterForegroundNotification);
  if (delegate_) delegate_->willEnterForeground(*this);
  phase_ = Phase::kActive;
  LocalNotificationCenter::shared().post(kDidBecomeActiveNotification);
  if (delegate_) delegate_->didBecomeActive(*this);
  return Status();
}

StatusOr<bool> Application::openURL(const std::string& url, ValueRef options) {
  const Phase now = phase();
  // Launching is accepted, so the delegate can be handed a URL before its launch callbacks have
  // finished. The phase is read once so that the check and the refusal text agree.
  if (now == Phase::kNotRunning || now == Phase::kTerminating) return notNow("open-url", now);
  if (!options || !options->is(Kind::Dictionary)) options = Value::dictionary();
  return delegate_ ? delegate_->openURL(*this, url, options) : false;
}

StatusOr<bool> Application::handleEventsForBackgroundURLSession(const std::string& identifier,
                                                               std::function<void()> handler) {
  const Phase now = phase();
  if (now == Phase::kNotRunning || now == Phase::kTerminating) return notNow("background-url-session", now);
  if (!delegate_) {
    if (handler) handler();
    return false;
  }
  return delegate_->handleEventsForBackgroundURLSession(*this, identifier, std::move(handler));
}

Status Application::performFetch(std::function<void(FetchResult)> handler) {
  const Phase now = phase();
  if (now == Phase::kNotRunning || now == Phase::kTerminating) return notNow("background-fetch", now);
  if (!delegate_) {
    // Without a delegate the handler still gets an outcome before this returns. With one, the
    // handler is handed over and nothing here calls it.
    if (handler) handler(FetchResult::kNoData);
    return Status();
  }
  delegate_->performFetch(*this, std::move(handler));
  return Status();
}

void Application::terminate(int exitStatus) {
  if (phase() == Phase::kTerminating) return;
  // The status is stored before the delegate is told, so willTerminate can read it. Setting the
  // phase next makes a nested or repeated call return at the check above: terminate(3) followed by
  // terminate(0) keeps 3. The main loop is stopped last, after the delegate has been told.
  exitStatus_ = exitStatus;
  phase_ = Phase::kTerminating;
  if (delegate_) delegate_->willTerminate(*this);
  RunLoop::main().stop();
}

Application::TaskId Application::beginBackgroundTask(std::string name, std::function<void()> expirationHandler) {
  if (phase() == Phase::kTerminating) return kInvalidTask;
  std::lock_guard<std::mutex> lock(tasksMutex_);
  // Numbering starts at 1 and counts up, which keeps fresh ids apart from kInvalidTask (0).
  const TaskId id = nextTask_++;
  tasks_.emplace(id, Task{std::move(name), std::move(expirationHandler), false});
  return id;
}

void Application::endBackgroundTask(TaskId task) {
  std::lock_guard<std::mutex> lock(tasksMutex_);
  // Erasing an unknown or already ended id does nothing, so ending a task twice is harmless.
  tasks_.erase(task);
}

void Application::receiveMemoryWarning() {
  LocalNotificationCenter::shared().post(kDidReceiveMemoryWarningNotification);
}

size_t Application::expireBackgroundTasks() {
  std::vector<std::pair<TaskId, std::function<void()>>> due;
  {
    std::lock_guard<std::mutex> lock(tasksMutex_);
    for (auto& [id, task] : tasks_) {
      if (task.expiring) continue;
      // A task whose handler has not ended it yet stays in the map; the flag keeps a later call
      // from running that handler again.
      task.expiring = true;
      // The handler is copied because its map entry may be erased by endBackgroundTask while the
      // handler is still running.
      due.emplace_back(id, task.expirationHandler);
    }
  }
  // Handlers run without the lock: they end their task.
  for (auto& [id, handler] : due) {
    if (handler)
      handler();
    else
      endBackgroundTask(id);
  }
  // Counts tasks with and without a handler: three live tasks, one lacking a handler, give 3. An
  // immediate second call gives 0 if no task was begun meanwhile.
  return due.size();
}

std::vector<std::string> Application::backgroundTaskNames() const {
  std::lock_guard<std::mutex> lock(tasksMutex_);
  std::vector<std::string> names;
  for (const auto& [id, task] : tasks_) names.push_back(task.name);
  return names;
}

void Application::addStatusField(std::string name, std::function<ValueRef()> provider) {
  statusFields_.emplace_back(std::move(name), std::move(provider));
}

ValueRef Application::statusDictionary() const {
  auto status = Value::dictionary();
  status->setEntry("phase", Value::string(phaseName(phase())));
  status->setEntry("principalClass", Value::string(principalClassName_));
  status->setEntry("delegateClass", Value::string(delegateClassName_));
  auto folders = Value::dictionary();
  // Without a main bundle the identifier and path are left out and "folders" stays an empty
  // dictionary.
  if (auto bundle = Bundle::main(); bundle.ok()) {
    status->setEntry("bundleIdentifier", Value::string((*bundle)->identifier()));
    status->setEntry("bundlePath", Value::string((*bundle)->bundlePath()));
    const std::pair<const char*, paths::SearchDirectory> own[] = {
        {"documents", paths::SearchDirectory::kDocuments},
        {"caches", paths::SearchDirectory::kCaches},
        {"tmp", paths::SearchDirectory::kTemporary}};
    for (const auto& [key, which] : own) {
      auto dirs = paths::userDomainDirectories(which, (*bundle)->identifier());
      // Takes the last directory of the list; an empty list leaves the key out.
      if (!dirs.empty()) folders->setEntry(key, Value::string(dirs.back()));
    }
  }
  status->setEntry("folders", folders);
  auto tasks = Value::array();
  // Works on a copy of the names, so the task lock is already released when the providers below
  // run, and they may begin or end tasks themselves.
  for (const auto& name : backgroundTaskNames()) tasks->append(Value::string(name));
  status->setEntry("backgroundTasks", tasks);
  for (const auto& [name, provider] : statusFields_) {
    ValueRef v = provider ? provider() : nullptr;
    // An empty provider or a null result leaves the field out of this report; the provider is
    // asked again next time.
    if (v) status->setEntry(name, v);
  }
  return status;
}

}  // namespace plat::app
