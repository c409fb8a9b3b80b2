/*
 * Sends one HTTP exchange and hands its body or error to a single callback. get() fixes the method
 * and passes to send(), which checks the address, builds the spec and starts an HttpTransfer whose
 * events share one heap State. That State holds the collected body, the status, the completion and
 * the request's reference to itself, so the exchange outlives a dropped handle. fetchAndWait()
 * blocks on the same path.
 */
#include "platform/store/StoreRequest.h"

#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include <utility>

#include "platform/http/HttpSession.h"
#include "platform/store/StoreAccount.h"

namespace plat {

Status StoreRequest::checkStoreURL(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return internalError("no URL handle");
  Status result = invalidArgumentError("not a store address: " + url);
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(handle, CURLUPART_HOST, &host, 0);
    const std::string s = scheme ? scheme : "";
    const std::string h = host ? host : "";
    if (!h.empty() && (s == "https" || (s == "http" && h == "127.0.0.1"))) result = Status();
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(handle);
  return result;
}

StatusOr<std::shared_ptr<StoreRequest>> StoreRequest::get(const std::string& url, HttpExecutor executor,
                                                          Completion completion, Options options) {
  // Whatever method or body the caller left in options is overwritten here, so options prepared
  // for a POST still give a plain GET.
  options.method = "GET";
  options.body.reset();
  return send(url, std::move(executor), std::move(completion), std::move(options));
}

StatusOr<std::shared_ptr<StoreRequest>> StoreRequest::send(const std::string& url, HttpExecutor executor,
                                                           Completion completion, Options options) {
  Status allowed = checkStoreURL(url);
  if (!allowed.ok()) return allowed;
  std::shared_ptr<StoreRequest> request(new StoreRequest());
  HttpRequestSpec spec;
  spec.url = url;
  spec.method = options.method;
  spec.body = std::move(options.body);
  if (options.authenticated) {
    auto account = StoreAccountStore::defaultStore().activeAccount();
    if (!account) return Status(StatusCode::kPermissionDenied, "not signed in to the store");
    spec.headers.push_back({StoreAccountStore::kTokenHeader, account->token});
  }
  spec.timeoutSeconds = options.timeoutSeconds;
  if (!options.userAgent.empty()) spec.headers.push_back({"User-Agent", options.userAgent});
  for (auto& field : options.headers) spec.headers.push_back(std::move(field));

  struct State {
    std::string body;
    long status = 0;
    bool overflow = false;
    Completion completion;
    // The request keeps itself until it completes or is cancelled.
    std::shared_ptr<StoreRequest> keep;
  };
  auto state = std::make_shared<State>();
  state->completion = std::move(completion);
  const size_t maxBytes = options.maxBytes;
  HttpTransferEvents events;
  // The status is told as it arrives: what the answer says by its status holds
  // whatever becomes of its body.
  events.onHead = [state, onStatus = std::move(options.onStatus)](const HttpResponseHead& head) {
    state->status = head.status;
    if (onStatus && state->completion) onStatus(head.status);
  };
  events.onData = [state, maxBytes](std::string_view bytes) {
    if (state->overflow) return;
    // Tested before appending, so the kept body never passes maxBytes. With maxBytes 10 and 8
    // bytes held, a chunk of 2 fits and a chunk of 3 sets overflow; later chunks are then dropped,
    // and onComplete reports the error.
    if (state->body.size() + bytes.size() > maxBytes) {
      state->overflow = true;
      state->body.clear();
      return;
    }
    state->body.append(bytes);
  };
  events.onComplete = [state, url](const HttpCompletion& done) {
    Completion completion = std::move(state->completion);
    // Moved to a local, the hold lasts until the completion has returned, and State no longer
    // refers to the request.
    auto keep = std::move(state->keep);
    if (!completion) return;
    if (!done.status.ok()) return completion(done.status);
    // Overflow is judged before the status, so a 404 with an oversized body is reported as too
    // large; an onStatus callback has already been told the 404.
    if (state->overflow) return completion(resourceExhaustedError("the answer of " + url + " is too large"));
    if (state->status < 200 || state->status > 299)
      return completion(unavailableError("status " + std::to_string(state->status) + " from " + url));
    completion(std::move(state->body));
  };
  // The hold is in place before the transfer starts: a request that fails at
  // once can complete on the reactor before start() has returned here.
  state->keep = request;
  request->keep_ = &state->keep;
  auto transfer = HttpTransfer::start(HttpSession::shared(), std::move(spec), std::move(executor), std::move(events));
  if (!transfer.ok()) {
    state->keep = nullptr;
    return transfer.status();
  }
  request->transfer_ = std::move(*transfer);
  return request;
}

StatusOr<std::string> StoreRequest::fetchAndWait(const std::string& url, Options options) {
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<StatusOr<std::string>> body;
  };
  auto outcome = std::make_shared<Outcome>();
  // The transport's event only hands the outcome over.
  auto request = get(
      url, [](std::function<void()> f) { f(); },
      [outcome](StatusOr<std::string> body) {
        std::lock_guard<std::mutex> g(outcome->mutex);
        outcome->body = std::move(body);
        outcome->done.notify_all();
      },
      std::move(options));
  if (!request.ok()) return request.status();
  std::unique_lock<std::mutex> g(outcome->mutex);
  // The predicate covers a completion that came before this wait: body is already set, so the wait
  // returns at once instead of missing the notification.
  outcome->done.wait(g, [&] { return outcome->body.has_value(); });
  return std::move(*outcome->body);
}

void StoreRequest::cancel() {
  // No completion follows: take the request's hold on itself first, while the
  // transfer's events still keep the state that holds it (cancelling the
  // transfer lets go of that state).
  std::shared_ptr<StoreRequest> self = keep_ ? std::exchange(*keep_, nullptr) : nullptr;
  // Cleared because it points into the state that the transfer is about to let go of; a second
  // cancel() then finds null and takes no hold. self keeps this object alive until the function
  // ends.
  keep_ = nullptr;
  if (transfer_) transfer_->cancel();
}

}  // namespace plat
