// BWURLSessionManager: the base of every downloader of the application.
//
// Each subclass (a singleton through BWSingletonOf<Sub, BWURLSessionManager>)
// owns two URL sessions, made on first use: a foreground one and a
// background one whose identifier is the subclass's class name, so a
// background wake-up finds its manager by that name. A subclass supplies
// configureSession (its time-outs) and the two outcomes: every task ends in
// exactly one call, taskDidCompleteWithData for a 200 answer (the whole
// body), taskDidFailWithError with the status for any other answer, or with
// -1 and the error when the transfer failed.
//
// Login challenges are answered from the proposed or the one stored
// credential; a task the person started (isInteractive) asks the person
// with an in-app alert when there is none, blocking one delegate thread
// until the answer. A server whose certificate fails the check is trusted
// when the person chose "always trust" for its key before, and asked about
// only for interactive tasks; otherwise the task is cancelled. Background
// tasks never ask.
//
// Subclass callbacks run on the sessions' delegate queues, several at once.
//
//   class BWFeedUpdateManager : public BWSingletonOf<BWFeedUpdateManager, BWURLSessionManager> { ... };
//   BWFeedUpdateManager::sharedInstance().startDownloadTaskForURL(url, true, false);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/urlsession/URLSession.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

namespace plat {
class ConcurrentQueue;
}

class BWURLSessionManager : public BWSingleton, public plat::URLSessionDelegate {
 public:
  // What an abstract operation of the base raises; what() names the override.
  class ProgrammingError : public std::logic_error {
   public:
    using std::logic_error::logic_error;
  };

  ~BWURLSessionManager() override;

  // The subclass's class name (the background session's identifier).
  std::string className() const;

  void loadSessionsIfNeeded();
  std::shared_ptr<plat::URLSession> sessionForConfiguration(plat::URLSessionConfiguration configuration);
  virtual void configureSession(plat::URLSessionConfiguration& configuration);

  // Returns at once; the task is made and resumed on the start queue.
  void startDownloadTaskForURL(const std::string& url, bool userInitiated, bool useBackgroundFetch);

  // A background wake-up's handler: kept, then the sessions are made so the
  // background one can deliver its events; called once on the main queue
  // when they are delivered.
  void setSessionCompletionHandler(std::function<void()> handler);
  std::function<void()> sessionCompletionHandler() const;

  virtual void taskDidCompleteWithData(plat::URLSessionTask& task, std::optional<std::string> data);
  virtual void taskDidFailWithError(plat::URLSessionTask& task, const std::optional<plat::Status>& error,
                                    int64_t statusCode);

  // The HTTP status of the task's answer; 0 without one.
  static int64_t statusCodeForTask(const plat::URLSessionTask& task);
  // The URL the task was started with, before redirects.
  static std::string originalURLForTask(const plat::URLSessionTask& task);

  std::shared_ptr<plat::URLSession> sessionForForegroundDownloads() const;
  std::shared_ptr<plat::URLSession> sessionForBackgroundDownloads() const;

  // Managers by class name, for background wake-ups: a subclass registers
  // itself (usually from a static in its own file).
  template <typename T>
  static bool registerManagerClass() {
    return registerManagerFactory(BWSingleton::className(typeid(T)),
                                  []() -> BWURLSessionManager& { return T::sharedInstance(); });
  }
  // The shared instance of the registered class with that name, or null.
  static BWURLSessionManager* sharedManagerNamed(const std::string& className);

  // URLSessionDelegate
  void didFinishDownloadingToURL(plat::URLSession& session, plat::URLSessionTask& task,
                                 const std::string& location) override;
  void didCompleteWithError(plat::URLSession& session, plat::URLSessionTask& task,
                            const std::optional<plat::Status>& error) override;
  void willPerformHTTPRedirection(plat::URLSession& session, plat::URLSessionTask& task,
                                  const plat::HttpResponseHead& response, const std::string& newURL,
                                  std::function<void(const std::optional<std::string>&)> completion) override;
  void didReceiveChallenge(plat::URLSession& session, plat::URLSessionTask& task,
                           const plat::URLAuthenticationChallenge& challenge, ChallengeCompletion completion) override;
  void didReceiveSessionChallenge(plat::URLSession& session, plat::URLSessionTask& task,
                                  const plat::URLAuthenticationChallenge& challenge,
                                  ChallengeCompletion completion) override;
  void didFinishEventsForBackgroundURLSession(plat::URLSession& session) override;

 protected:
  BWURLSessionManager();

 private:
  static bool registerManagerFactory(const std::string& name, std::function<BWURLSessionManager&()> factory);
  // Shows the login alert on the main queue and waits for the answer; null
  // when the person cancelled.
  std::optional<plat::URLCredential> askForCredential(const plat::URLProtectionSpace& space);
  std::shared_ptr<plat::ConcurrentQueue> startQueue();

  mutable std::mutex mutex_;
  std::shared_ptr<plat::URLSession> foreground_;
  std::shared_ptr<plat::URLSession> background_;
  std::shared_ptr<plat::ConcurrentQueue> startQueue_;
  std::function<void()> sessionCompletionHandler_;
};
