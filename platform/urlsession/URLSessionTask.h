// plat::URLSessionTask: one download of a URL session, into a temporary
// file.
//
// A task is made suspended by URLSession::downloadTaskWithURL and starts on
// resume(). It follows redirects the delegate allows (http and https only,
// at most 10), answers login challenges (HTTP Basic and Digest) and server trust
// challenges through the delegate, and ends with exactly one
// didCompleteWithError, preceded by didFinishDownloadingToURL when a final
// response was read whole, whatever its status. A credential is sent only to
// the protection space it was given for, never to another host a redirect
// leads to. cancel() ends a task that has not completed with a kCancelled
// error.
//
// Owners may keep flags with a task (flag/setFlag). Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/HttpTransfer.h"
#include "platform/status/Status.h"
#include "platform/urlsession/URLAuthenticationChallenge.h"

namespace plat {

class SerialQueue;
class URLSession;

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
 public:
  enum class State { kRunning, kSuspended, kCanceling, kCompleted };

  ~URLSessionTask();
  URLSessionTask(const URLSessionTask&) = delete;
  URLSessionTask& operator=(const URLSessionTask&) = delete;

  uint64_t taskIdentifier() const { return identifier_; }
  // The URL the task was made with, before any redirect.
  const std::string& originalURL() const { return originalURL_; }
  // The URL asked now (after redirects).
  std::string currentURL() const;
  State state() const;
  // "running", "suspended", "canceling", "completed".
  static const char* stateWord(State state);
  std::string taskDescription() const;
  void setTaskDescription(std::string description);
  // 0 to 1; 0.5 by default.
  double priority() const;
  void setPriority(double priority);
  // The last response's head, once one arrived.
  std::optional<HttpResponseHead> response() const;

  void resume();
  void cancel();

  bool flag(const std::string& key) const;
  void setFlag(const std::string& key, bool value);

  // "<identifier> <current URL, redacted> <state word>", for logs.
  std::string shortDescription() const;
  // The URL without user, password, fragment and query values, for logs:
  // private feed URLs carry secrets there.
  static std::string redactedURL(std::string_view url);
  // The realm of a "WWW-Authenticate" value when it is a Basic (Digest)
  // challenge (empty when it names none).
  static std::optional<std::string> basicRealm(std::string_view wwwAuthenticate);
  static std::optional<std::string> digestRealm(std::string_view wwwAuthenticate);
  // A "Location" value resolved against the URL that answered, as libcurl
  // follows one itself (blanks and other bytes a URL cannot hold escaped);
  // empty when it does not resolve.
  static std::string resolvedLocation(const std::string& base, const std::string& location);

 private:
  static std::optional<std::string> schemeRealm(std::string_view wwwAuthenticate, std::string_view scheme);
  friend class URLSession;
  URLSessionTask(std::shared_ptr<URLSession> session, uint64_t identifier, std::string url);
  static std::shared_ptr<URLSessionTask> make(std::shared_ptr<URLSession> session, uint64_t identifier,
                                              std::string url);

  struct Engine;
  std::shared_ptr<Engine> engine_;

  const uint64_t identifier_;
  const std::string originalURL_;
  mutable std::mutex mutex_;
  std::string currentURL_;
  State state_ = State::kSuspended;
  std::string description_;
  double priority_ = 0.5;
  std::optional<HttpResponseHead> response_;
  std::map<std::string, bool> flags_;
};

}  // namespace plat
