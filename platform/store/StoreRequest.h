// StoreRequest: one exchange with a store address (a GET, or through send()
// any method with a body), its whole body kept (at most maxBytes) and handed
// over once on the owner's executor. An authenticated request carries the
// active store account's token in StoreAccountStore::kTokenHeader; it is
// refused before anything is sent when nobody is signed in. Request fields
// and the token never reach a log line or an error text.
//
// Store addresses are used only over verified https, or plain http to
// 127.0.0.1 (the local store simulator): an address of any other form is
// refused before anything is sent, so a bag cannot send requests (which may
// carry feed URLs) to an arbitrary host. Redirects are not followed. A
// status outside 200..299, a body beyond maxBytes or a transport failure
// completes with an error. The request lives until it completes or is
// cancelled, so a caller may drop the handle (fire and forget).
//
//   auto r = plat::StoreRequest::get(url, [q](auto f) { q->async(f); },
//                                    [](plat::StatusOr<std::string> body) { ... });
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/HttpTransfer.h"
#include "platform/status/StatusOr.h"

namespace plat {

class StoreRequest {
 public:
  static constexpr size_t kMaxBodyBytes = 4 << 20;
  static constexpr double kTimeoutSeconds = 60;

  using Completion = std::function<void(StatusOr<std::string> body)>;

  struct Options {
    size_t maxBytes = kMaxBodyBytes;
    std::string userAgent;
    // Further request fields ("Referer" ...).
    std::vector<HttpHeaderField> headers;
    double timeoutSeconds = kTimeoutSeconds;
    std::string method = "GET";
    std::optional<std::string> body;
    bool authenticated = false;
    // Told the answer's HTTP status (on the owner's executor) as soon as it
    // arrives, before the body and the completion, also for statuses outside
    // 200..299 and when the body then fails to arrive.
    std::function<void(long status)> onStatus;
  };

  // OK for https URLs and for http URLs whose host is 127.0.0.1.
  static Status checkStoreURL(const std::string& url);

  // Fails at once (no completion follows) for an address checkStoreURL
  // refuses or the transport cannot start.
  static StatusOr<std::shared_ptr<StoreRequest>> get(const std::string& url, HttpExecutor executor,
                                                     Completion completion, Options options);
  static StatusOr<std::shared_ptr<StoreRequest>> get(const std::string& url, HttpExecutor executor,
                                                     Completion completion) {
    return get(url, std::move(executor), std::move(completion), Options{});
  }

  // The exchange that options describe (method, body, authentication).
  static StatusOr<std::shared_ptr<StoreRequest>> send(const std::string& url, HttpExecutor executor,
                                                      Completion completion, Options options);

  // The same, waited for on the calling thread (a worker's, never the
  // reactor's own): the body or the error.
  static StatusOr<std::string> fetchAndWait(const std::string& url, Options options);
  static StatusOr<std::string> fetchAndWait(const std::string& url) { return fetchAndWait(url, Options{}); }

  // From the owner's queue: no completion follows.
  void cancel();

 private:
  StoreRequest() = default;
  std::unique_ptr<HttpTransfer> transfer_;
  std::shared_ptr<StoreRequest>* keep_ = nullptr;
};

}  // namespace plat
