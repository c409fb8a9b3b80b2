// plat::URLSessionDelegate: what a URL session tells its owner. Every call
// runs on the session's delegate queue (several may run at once for
// different tasks; a task's own calls come one after another). The defaults
// follow redirects, apply default handling to challenges and ignore the rest.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/http/HttpTransfer.h"
#include "platform/status/Status.h"
#include "platform/urlsession/URLAuthenticationChallenge.h"

namespace plat {

class URLSession;
class URLSessionTask;

class URLSessionDelegate {
 public:
  using ChallengeCompletion =
      std::function<void(URLSessionAuthChallengeDisposition, const std::optional<URLCredential>&)>;

  virtual ~URLSessionDelegate() = default;

  // The final response's body is in the file at `location`, which is removed
  // when this returns.
  virtual void didFinishDownloadingToURL(URLSession&, URLSessionTask&, const std::string& /*location*/) {}
  // Last call of every task: no error after a download, else why it failed.
  virtual void didCompleteWithError(URLSession&, URLSessionTask&, const std::optional<Status>& /*error*/) {}
  // Answer with the URL to follow, or nothing to take the redirect answer as
  // the final one.
  virtual void willPerformHTTPRedirection(URLSession&, URLSessionTask&, const HttpResponseHead& /*response*/,
                                          const std::string& newURL,
                                          std::function<void(const std::optional<std::string>&)> completion) {
    completion(newURL);
  }
  // A login challenge of one task.
  virtual void didReceiveChallenge(URLSession&, URLSessionTask&, const URLAuthenticationChallenge&,
                                   ChallengeCompletion completion) {
    completion(URLSessionAuthChallengeDisposition::kPerformDefaultHandling, std::nullopt);
  }
  // A server trust challenge, met by the given task.
  virtual void didReceiveSessionChallenge(URLSession&, URLSessionTask&, const URLAuthenticationChallenge&,
                                          ChallengeCompletion completion) {
    completion(URLSessionAuthChallengeDisposition::kPerformDefaultHandling, std::nullopt);
  }
  virtual void didFinishEventsForBackgroundURLSession(URLSession&) {}
};

}  // namespace plat
