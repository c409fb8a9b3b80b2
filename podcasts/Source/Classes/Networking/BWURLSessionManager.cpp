/*
 * Runs downloads for its subclasses over a foreground and a background URL session and reduces the
 * sessions' delegate calls to two outcomes. startDownloadTaskForURL moves to the start queue,
 * makes the sessions if needed, marks the task and resumes it; the session then reports back here,
 * and the result goes to the subclass's taskDidCompleteWithData or taskDidFailWithError. mutex_
 * guards the sessions, the start queue and the wake-up handler; it is not recursive, so code
 * holding it must not call the accessors. A process-wide table of factories, with its own mutex,
 * finds a manager by class name.
 */
#include "podcasts/Source/Classes/Networking/BWURLSessionManager.h"

#include <sys/stat.h>

#include <future>
#include <map>

#include "platform/bundle/Bundle.h"
#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/Files.h"
#include "platform/operations/OperationQueue.h"
#include "platform/ui/AlertCenter.h"
#include "platform/urlsession/ServerTrustService.h"
#include "platform/urlsession/URLCredentialStorage.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Extensions/URLSessionTaskBWAdditions.h"

namespace {

// Bodies are read whole into memory: a larger one fails instead.
constexpr uint64_t kMaxBodyBytes = 64ull * 1024 * 1024;

using Disposition = plat::URLSessionAuthChallengeDisposition;

// The mutex guards byName, which maps a class name to the function returning that class's shared
// instance.
struct Factories {
  std::mutex mutex;
  std::map<std::string, std::function<BWURLSessionManager&()>> byName;
};

// Made on first call, so a static initialiser in another file can register before this file's own
// statics are set up. It is not deleted, so it stays usable while other statics are destroyed at
// exit.
Factories& factories() {
  static auto* f = new Factories;
  return *f;
}

// The name shown in the certificate prompt, with a fixed fallback when the main bundle cannot be
// opened.
std::string applicationName() {
  auto bundle = plat::Bundle::main();
  return bundle.ok() ? (*bundle)->name() : std::string("podcasts");
}

}  // namespace

BWURLSessionManager::BWURLSessionManager() = default;
BWURLSessionManager::~BWURLSessionManager() = default;

// typeid on *this gives the dynamic type, so a subclass instance gets its own name. Inside this
// base's constructor it would still give the base's, so the name must not be taken there.
std::string BWURLSessionManager::className() const { return BWSingleton::className(typeid(*this)); }

// The first registration of a name wins: emplace leaves an existing entry alone, and the result is
// then false.
bool BWURLSessionManager::registerManagerFactory(const std::string& name, std::function<BWURLSessionManager&()> factory) {
  Factories& f = factories();
  std::lock_guard<std::mutex> hold(f.mutex);
  return f.byName.emplace(name, std::move(factory)).second;
}

BWURLSessionManager* BWURLSessionManager::sharedManagerNamed(const std::string& className) {
  std::function<BWURLSessionManager&()> factory;
  {
    Factories& f = factories();
    std::lock_guard<std::mutex> hold(f.mutex);
    auto it = f.byName.find(className);
    if (it == f.byName.end()) return nullptr;
    // Copied out so that the factory runs with the lock released. It may construct the manager,
    // and a constructor that registered or looked up a class would otherwise deadlock.
    factory = it->second;
  }
  return &factory();
}

// Made on first use, when className() already gives the subclass's name.
std::shared_ptr<plat::ConcurrentQueue> BWURLSessionManager::startQueue() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!startQueue_) startQueue_ = plat::ConcurrentQueue::create(className());
  return startQueue_;
}

// Each session is checked through its accessor and again under the lock, because the accessor
// takes the same mutex and cannot be called while it is held. If two threads both find no
// background session, the second sees the first's at the inner check and does not make another
// with the same identifier.
void BWURLSessionManager::loadSessionsIfNeeded() {
  if (!sessionForBackgroundDownloads()) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!background_) {
      // The session is made with mutex_ held, so a configureSession override must not call
      // anything here that locks it, such as the session accessors or startDownloadTaskForURL.
      background_ = sessionForConfiguration(plat::URLSessionConfiguration::backgroundSessionConfiguration(className()));
    }
  }
  if (!sessionForForegroundDownloads()) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!foreground_) foreground_ = sessionForConfiguration(plat::URLSessionConfiguration::defaultSessionConfiguration());
  }
}

std::shared_ptr<plat::URLSession> BWURLSessionManager::sessionForConfiguration(
    plat::URLSessionConfiguration configuration) {
  configuration.allowsCellularAccess = true;
  configuration.discretionary = false;
  configuration.sessionSendsLaunchEvents = true;
  configuration.HTTPShouldUsePipelining = true;
  configuration.requestCachePolicy = plat::URLSessionConfiguration::CachePolicy::kReloadIgnoringLocalCacheData;
  // Placed after the common options, so a subclass can change those, and before the body limit,
  // which it cannot.
  configureSession(configuration);
  // Not written to disk past what would be read.
  configuration.maximumBodyBytes = kMaxBodyBytes;
  auto queue = plat::OperationQueue::create(plat::text::format("%@ - %@", className(), configuration.identifier));
  // Up to 4 delegate calls, or 2 on a single core, can run at once for each session, so subclass
  // state needs its own lock. A call blocked on a login alert leaves the other slots free.
  queue->setMaxConcurrentOperationCount(isMulticore() ? 4 : 2);
  return plat::URLSession::create(std::move(configuration), *this, std::move(queue));
}

// The throw comes when the first session is made, not at construction; for a download that is on
// the start queue.
void BWURLSessionManager::configureSession(plat::URLSessionConfiguration&) {
  throw ProgrammingError("Subclasses must implement configureSession:");
}

void BWURLSessionManager::startDownloadTaskForURL(const std::string& url, bool userInitiated, bool useBackgroundFetch) {
  // The url is captured by value because the block can run after the caller's string is gone.
  startQueue()->async([this, url, userInitiated, useBackgroundFetch] {
    loadSessionsIfNeeded();
    auto session = useBackgroundFetch ? sessionForBackgroundDownloads() : sessionForForegroundDownloads();
    auto task = session->downloadTaskWithURL(url);
    // The marks must be set before resume: the challenge handlers read isInteractive to decide
    // whether the person may be asked, and a challenge can arrive as soon as the task runs.
    URLSessionTaskBWAdditions::setIsInteractive(*task, userInitiated);
    URLSessionTaskBWAdditions::setUseBackgroundFetch(*task, useBackgroundFetch);
    // The description is logged below, so it is built from the redacted address.
    task->setTaskDescription(plat::text::format("%@ task for: %@", className(), plat::URLSessionTask::redactedURL(url)));
    if (userInitiated) task->setPriority(1.0);
    RW_DEBUG_LOG("starting %@", task->taskDescription());
    task->resume();
  });
}

// Passing an empty handler clears the stored one, and no notification is then requested.
void BWURLSessionManager::setSessionCompletionHandler(std::function<void()> handler) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // A second wake-up before the first one's events were delivered: both
    // waiters are answered then, the first is not dropped unanswered.
    if (handler && sessionCompletionHandler_) {
      // Both handlers are moved into the new closure before it is assigned, so handler can be its
      // source and its target at once.
      handler = [first = std::move(sessionCompletionHandler_), second = std::move(handler)] {
        first();
        second();
      };
    }
    sessionCompletionHandler_ = std::move(handler);
  }
  // Called after the lock is released, since it takes the same mutex.
  loadSessionsIfNeeded();
  std::shared_ptr<plat::URLSession> background = sessionForBackgroundDownloads();
  // The handler is read again because the events may have been delivered meanwhile and the handler
  // already taken; there is then nothing to wait for.
  if (sessionCompletionHandler() && background) background->notifyWhenEventsDelivered();
}

// Returns a copy, which stays callable after the stored one has been taken.
std::function<void()> BWURLSessionManager::sessionCompletionHandler() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return sessionCompletionHandler_;
}

void BWURLSessionManager::taskDidCompleteWithData(plat::URLSessionTask&, std::optional<std::string>) {
  throw ProgrammingError("Subclasses must implement response:didCompleteWithDataUrl");
}

void BWURLSessionManager::taskDidFailWithError(plat::URLSessionTask&, const std::optional<plat::Status>&, int64_t) {
  throw ProgrammingError("Subclasses must implement response:didCompleteWithError");
}

// The 0 for a task without a response differs from 200, so didFinishDownloadingToURL treats it as
// a failure.
int64_t BWURLSessionManager::statusCodeForTask(const plat::URLSessionTask& task) {
  auto response = task.response();
  return response ? response->status : 0;
}

std::string BWURLSessionManager::originalURLForTask(const plat::URLSessionTask& task) { return task.originalURL(); }

std::shared_ptr<plat::URLSession> BWURLSessionManager::sessionForForegroundDownloads() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return foreground_;
}

std::shared_ptr<plat::URLSession> BWURLSessionManager::sessionForBackgroundDownloads() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return background_;
}

void BWURLSessionManager::didFinishDownloadingToURL(plat::URLSession&, plat::URLSessionTask& task,
                                                   const std::string& location) {
  const int64_t status = statusCodeForTask(task);
  // A 404, for example, ends as taskDidFailWithError with no error and status 404. An empty
  // location takes the same path whatever the status.
  if (location.empty() || status != 200) {
    RW_DEBUG_LOG("task %@ answered %lld", task.shortDescription(), static_cast<long long>(status));
    return taskDidFailWithError(task, std::nullopt, status);
  }
  struct stat st{};
  // The size is checked before anything is read. A file of exactly 67108864 bytes passes and one
  // byte more fails. If stat itself fails, the read below decides.
  if (::stat(location.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxBodyBytes) {
    plat::Status tooLarge(plat::StatusCode::kResourceExhausted, "the body is over 64 MiB");
    RW_LOG("ERROR: %@ (%@)", task.shortDescription(), tooLarge.message());
    return taskDidFailWithError(task, tooLarge, -1);
  }
  std::optional<std::string> data;
  // An unreadable file leaves data unset but still goes to taskDidCompleteWithData, so overrides
  // must handle a missing body. An empty file gives an empty string instead.
  if (auto bytes = plat::files::readAll(location); bytes.ok()) data.emplace(bytes->begin(), bytes->end());
  RW_DEBUG_LOG("task %@ got %lu bytes", task.shortDescription(), static_cast<unsigned long>(data ? data->size() : 0));
  taskDidCompleteWithData(task, std::move(data));
}

void BWURLSessionManager::didCompleteWithError(plat::URLSession&, plat::URLSessionTask& task,
                                              const std::optional<plat::Status>& error) {
  // Without an error the transfer's outcome comes through didFinishDownloadingToURL; reporting
  // here too would end the task twice for the subclass.
  if (!error) return;
  RW_LOG("ERROR: %@ (%@)", task.shortDescription(), error->message());
  taskDidFailWithError(task, error, -1);
}

void BWURLSessionManager::willPerformHTTPRedirection(plat::URLSession&, plat::URLSessionTask& task,
                                                    const plat::HttpResponseHead&, const std::string& newURL,
                                                    std::function<void(const std::optional<std::string>&)> completion) {
  // The redirect is followed as given. Only the redacted address is logged, as the new one may
  // carry a login or key.
  RW_DEBUG_LOG("task %@ redirected to %@", task.shortDescription(), plat::URLSessionTask::redactedURL(newURL));
  completion(newURL);
}

// Tries the proposed credential, then a single stored one, then the person. For an interactive
// task with nothing stored, the alert appears at failure count 0. If the password is refused, the
// credential is dropped at counts 1 and 2 and the alert returns; at count 3 the space is rejected
// without asking.
void BWURLSessionManager::didReceiveChallenge(plat::URLSession&, plat::URLSessionTask& task,
                                             const plat::URLAuthenticationChallenge& challenge,
                                             ChallengeCompletion completion) {
  std::optional<plat::URLCredential> credential = challenge.proposedCredential;
  if (!credential) {
    auto stored = plat::URLCredentialStorage::shared().credentialsForProtectionSpace(challenge.protectionSpace);
    // With several stored credentials nothing here says which one fits, so none is tried.
    if (stored.size() == 1) {
      const plat::URLCredential& only = stored.begin()->second;
      credential = plat::URLCredential::withUser(only.user, only.password,
                                                 plat::URLCredential::Persistence::kSynchronizable);
    }
  }
  const bool giveUp = challenge.previousFailureCount > 2;
  // The credential has just been refused: not again for this task.
  if (challenge.failureStatus && challenge.previousFailureCount >= 1 && credential) {
    credential.reset();
    URLSessionTaskBWAdditions::setUserCanceledAuth(task, true);
  }
  bool cancelled = false;
  // The alert is skipped once the limit is reached, so the person is not asked for a password that
  // would go unused.
  if (URLSessionTaskBWAdditions::isInteractive(task) && !giveUp && !credential) {
    credential = askForCredential(challenge.protectionSpace);
    if (!credential) {
      cancelled = true;
      URLSessionTaskBWAdditions::setUserCanceledAuth(task, true);
    }
  }
  if (giveUp || cancelled) return completion(Disposition::kRejectProtectionSpace, std::nullopt);
  if (credential) return completion(Disposition::kUseCredential, credential);
  // Reached by a task that is not interactive and has no credential: the session's default
  // handling takes over.
  completion(Disposition::kPerformDefaultHandling, std::nullopt);
}

// Must not be called on the main queue: it waits for a block posted there, which could then not
// run.
std::optional<plat::URLCredential> BWURLSessionManager::askForCredential(const plat::URLProtectionSpace& space) {
  plat::ui::Alert alert;
  alert.title = RWLocalization::string("AUTHENTICATION_TITLE");
  // The host that asks, which the password goes to: after a redirect to
  // another host, the feed's own host would have the person give that one's
  // password away.
  alert.message = plat::text::format(RWLocalization::format("AUTHENTICATION_MESSAGE", "%@"), space.host);
  alert.textFields = {{RWLocalization::string("Username"), false}, {RWLocalization::string("Password"), true}};
  // The order matters: the handler below takes action 0 as signing in and any other as cancelling.
  alert.actions = {{RWLocalization::string("AUTHENTICATION_SIGNIN"), plat::ui::AlertAction::Style::kDefault},
                   {RWLocalization::string("Cancel"), plat::ui::AlertAction::Style::kCancel}};
  // Shared between this function and the handler: get() can return while the main thread is still
  // inside set_value, so the promise must outlive this scope.
  auto answered = std::make_shared<std::promise<std::optional<plat::URLCredential>>>();
  auto answer = answered->get_future();
  plat::SerialQueue::main()->async([alert = std::move(alert), answered, space]() mutable {
    plat::ui::AlertCenter::shared().present(
        std::move(alert), [answered, space](size_t action, const std::vector<std::string>& texts) {
          // The texts arrive in the order of textFields, user name first and password second.
          if (action != 0 || texts.size() != 2) return answered->set_value(std::nullopt);
          auto credential = plat::URLCredential::withUser(texts[0], texts[1],
                                                          plat::URLCredential::Persistence::kSynchronizable);
          // Stored before the waiting thread is released, so a further challenge for the same
          // space can find it.
          plat::URLCredentialStorage::shared().setCredential(credential, space);
          answered->set_value(credential);
        });
  });
  return answer.get();
}

// Certificate checks produce a credential made from the server's trust, and handing that back
// accepts the server. Other challenge methods pass straight to the choice at the end with whatever
// was proposed.
void BWURLSessionManager::didReceiveSessionChallenge(plat::URLSession&, plat::URLSessionTask& task,
                                                    const plat::URLAuthenticationChallenge& challenge,
                                                    ChallengeCompletion completion) {
  std::optional<plat::URLCredential> credential = challenge.proposedCredential;
  const bool giveUp = challenge.previousFailureCount > 2;
  if (challenge.protectionSpace.authenticationMethod == plat::URLProtectionSpace::kServerTrust &&
      challenge.serverTrust) {
    const plat::ServerTrust& trust = *challenge.serverTrust;
    auto& service = plat::ServerTrustService::shared();
    switch (service.evaluate(trust, "https")) {
      case plat::ServerTrustService::Decision::kAllow:
        credential = plat::URLCredential::forTrust(trust);
        break;
      case plat::ServerTrustService::Decision::kAskUser:
        // Only a person who started the download is asked.
        if (URLSessionTaskBWAdditions::isInteractive(task)) {
          // Blocks this delegate thread until the person answers.
          switch (service.promptUser(trust, "https", applicationName())) {
            case plat::ServerTrustService::Answer::kContinueAndAlwaysTrust:
              // Remembers the choice, then falls through so the current task continues exactly as
              // with a one-time acceptance.
              service.addException(trust, "https");
              [[fallthrough]];
            case plat::ServerTrustService::Answer::kContinue:
              credential = plat::URLCredential::forTrust(trust);
              break;
            case plat::ServerTrustService::Answer::kCancel:
              break;
          }
        }
        break;
      case plat::ServerTrustService::Decision::kDeny:
        break;
    }
  }
  // The limit outranks an accepted certificate: at a failure count of 3 the space is rejected even
  // if a credential was made above.
  if (giveUp) return completion(Disposition::kRejectProtectionSpace, std::nullopt);
  if (credential) return completion(Disposition::kUseCredential, credential);
  // An untrusted server is not talked to, with or without an old credential.
  completion(Disposition::kCancelAuthenticationChallenge, std::nullopt);
}

void BWURLSessionManager::didFinishEventsForBackgroundURLSession(plat::URLSession&) {
  // Taken before it is posted: once on the main queue it may run, and set
  // the next wake-up's handler, before this thread would clear it.
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The swap empties the member under the lock, so each handler is posted once, and a handler
    // set afterwards is kept for its own events.
    handler.swap(sessionCompletionHandler_);
  }
  // Events can finish with no wake-up waiting, and there is then nobody to answer.
  if (!handler) return;
  plat::SerialQueue::main()->async(std::move(handler));
}
