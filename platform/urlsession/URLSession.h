// plat::URLSession: download tasks over the process's HTTP transport
// (platform/http), with a delegate.
//
// Each session has its own HttpSession (its own kept-alive connections), so
// a background session is a second multi handle in the process. Delegate
// calls run as operations of the delegate queue given at creation. The
// delegate must outlive the session; the session lives at least as long as
// its running tasks.
//
//   auto s = plat::URLSession::create(config, delegate, plat::OperationQueue::create("q"));
//   auto task = s->downloadTaskWithURL("https://example.org/feed.xml");
//   task->resume();
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/status/StatusOr.h"
#include "platform/urlsession/URLSessionConfiguration.h"
#include "platform/urlsession/URLSessionDelegate.h"
#include "platform/urlsession/URLSessionTask.h"

namespace plat {

class HttpSession;
class OperationQueue;

class URLSession : public std::enable_shared_from_this<URLSession> {
 public:
  static std::shared_ptr<URLSession> create(URLSessionConfiguration configuration, URLSessionDelegate& delegate,
                                            std::shared_ptr<OperationQueue> delegateQueue);
  ~URLSession();
  URLSession(const URLSession&) = delete;
  URLSession& operator=(const URLSession&) = delete;

  const URLSessionConfiguration& configuration() const { return configuration_; }
  const std::shared_ptr<OperationQueue>& delegateQueue() const { return delegateQueue_; }
  URLSessionDelegate& delegate() const { return delegate_; }

  // Suspended; resume() starts it.
  std::shared_ptr<URLSessionTask> downloadTaskWithURL(const std::string& url);
  // Tasks resumed and not yet completed.
  size_t runningTaskCount() const;

  // A wake-up: didFinishEventsForBackgroundURLSession follows once, on the
  // delegate queue, as soon as no task of the session is running (at once
  // when none is).
  void notifyWhenEventsDelivered();

  // Cancels every task that has not completed.
  void invalidateAndCancel();

  // The directory that holds downloads while they run, in the temporary
  // directory under the platform root, which other users may write: it is
  // made 0700 and must be this user's own folder (not a link, closed to
  // others), or downloads fail rather than land where another can swap them.
  // The first call in a process removes the downloads an ended one left.
  static StatusOr<std::string> downloadDirectory();

 private:
  friend class URLSessionTask;
  URLSession(URLSessionConfiguration configuration, URLSessionDelegate& delegate,
             std::shared_ptr<OperationQueue> delegateQueue);
  // From the task engine.
  void taskStarted(const std::shared_ptr<URLSessionTask>& task);
  void taskEnded(const std::shared_ptr<URLSessionTask>& task);
  void postToDelegate(std::function<void()> work);

  const URLSessionConfiguration configuration_;
  URLSessionDelegate& delegate_;
  const std::shared_ptr<OperationQueue> delegateQueue_;
  const std::shared_ptr<HttpSession> http_;
  std::atomic<uint64_t> nextIdentifier_{1};
  mutable std::mutex mutex_;
  std::set<std::shared_ptr<URLSessionTask>> running_;
  bool notifyWhenIdle_ = false;
};

}  // namespace plat
