/*
 * Creates download tasks, counts the ones that are running and passes calls to the delegate
 * through its operation queue. A task's engine reports in with taskStarted() and out with
 * taskEnded(), and the set between the two keeps the tasks alive and tells when the session is
 * idle. That set and the idle flag share one mutex, which is not held while the delegate or a task
 * is called.
 */
#include "platform/urlsession/URLSession.h"

#include <filesystem>

#include "platform/files/Files.h"
#include "platform/http/HttpSession.h"
#include "platform/operations/Operation.h"
#include "platform/operations/OperationQueue.h"
#include "platform/paths/Paths.h"

namespace plat {
namespace {

// Adapts a plain closure to the Operation that the delegate queue takes.
class BlockOperation : public Operation {
 public:
  explicit BlockOperation(std::function<void()> work) : work_(std::move(work)) {}
  void main() override { work_(); }

 private:
  std::function<void()> work_;
};

}  // namespace

URLSession::URLSession(URLSessionConfiguration configuration, URLSessionDelegate& delegate,
                       std::shared_ptr<OperationQueue> delegateQueue)
    : configuration_(std::move(configuration)),
      delegate_(delegate),
      delegateQueue_(std::move(delegateQueue)),
      http_(HttpSession::create({})) {}

URLSession::~URLSession() = default;

std::shared_ptr<URLSession> URLSession::create(URLSessionConfiguration configuration, URLSessionDelegate& delegate,
                                               std::shared_ptr<OperationQueue> delegateQueue) {
  if (!delegateQueue) delegateQueue = OperationQueue::create("com.zarvo.urlsession.delegate");
  return std::shared_ptr<URLSession>(new URLSession(std::move(configuration), delegate, std::move(delegateQueue)));
}

std::shared_ptr<URLSessionTask> URLSession::downloadTaskWithURL(const std::string& url) {
  return URLSessionTask::make(shared_from_this(), nextIdentifier_++, url);
}

size_t URLSession::runningTaskCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return running_.size();
}

void URLSession::notifyWhenEventsDelivered() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!running_.empty()) {
      // Several requests made while tasks run fold into this one flag, so a single call follows
      // when the last task ends.
      notifyWhenIdle_ = true;
      return;
    }
  }
  postToDelegate([self = shared_from_this()] { self->delegate_.didFinishEventsForBackgroundURLSession(*self); });
}

void URLSession::invalidateAndCancel() {
  std::set<std::shared_ptr<URLSessionTask>> tasks;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Works on a copy so that cancel() runs without the lock. Tasks that were never resumed are
    // not in the set and are not reached.
    tasks = running_;
  }
  for (const auto& t : tasks) t->cancel();
}

StatusOr<std::string> URLSession::downloadDirectory() {
  std::string dir = paths::map("/tmp/com.zarvo.urlsession");
  if (Status s = files::makePrivateFolder(dir); !s.ok()) return s;
  // The downloads a process was running when it ended stay behind, and no
  // later task takes them up: the process's first use removes them, its own
  // first downloads waiting on the lock until that is done.
  struct Swept {
    std::mutex mutex;
    std::set<std::string> folders;
  };
  static auto* swept = new Swept;
  std::lock_guard<std::mutex> hold(swept->mutex);
  // True just the first time this process sees the folder; a later call must not sweep, since the
  // process's own downloads are in there by then.
  if (swept->folders.insert(dir).second) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code ignored;
      // Only regular files with the download prefix go. symlink_status() looks at the entry
      // itself, so a link is left alone whatever it points to.
      if (it->path().filename().string().rfind("download-", 0) == 0 &&
          it->symlink_status(ignored).type() == fs::file_type::regular)
        fs::remove(it->path(), ignored);
    }
  }
  return dir;
}

void URLSession::taskStarted(const std::shared_ptr<URLSessionTask>& task) {
  std::lock_guard<std::mutex> hold(mutex_);
  running_.insert(task);
}

// Runs on the delegate queue, after the task's last call.
void URLSession::taskEnded(const std::shared_ptr<URLSessionTask>& task) {
  bool notify = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    running_.erase(task);
    if (running_.empty() && notifyWhenIdle_) {
      notifyWhenIdle_ = false;
      notify = true;
    }
  }
  // Called directly, as this already runs on the delegate queue, and outside the lock, so the
  // delegate may call runningTaskCount() or start another wake-up from here.
  if (notify) delegate_.didFinishEventsForBackgroundURLSession(*this);
}

void URLSession::postToDelegate(std::function<void()> work) {
  delegateQueue_->addOperation(std::make_shared<BlockOperation>(std::move(work)));
}

}  // namespace plat
