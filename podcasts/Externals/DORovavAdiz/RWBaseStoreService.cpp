#include "podcasts/Externals/DORovavAdiz/RWBaseStoreService.h"

#include <mutex>

#include "platform/operations/OperationQueue.h"
#include "platform/store/StoreRequest.h"
#include "platform/syslog/Syslog.h"
#include "platform/urlsession/URLSessionTask.h"

namespace {

std::mutex& globalsMutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}
plat::ValueRef& bagSlot() {
  static plat::ValueRef& bag = *new plat::ValueRef;
  return bag;
}
std::string& userAgentSlot() {
  static std::string& agent = *new std::string;
  return agent;
}

// One GET, waited for on the operation's own thread (the queue bounds how
// many run at once).
class StoreRequestOperation : public plat::Operation {
 public:
  StoreRequestOperation(std::string url, RWBaseStoreService::Handler handler)
      : url_(std::move(url)), handler_(std::move(handler)) {}

  void main() override {
    plat::StoreRequest::Options options;
    options.userAgent = RWBaseStoreService::userAgent();
    long status = 0;
    options.onStatus = [&status](long s) { status = s; };
    auto body = plat::StoreRequest::fetchAndWait(url_, options);
    if (!body.ok()) {
      // The answer is dropped; say so once. The query's values stay out of
      // the record (the library link carries a feed URL there), and so does
      // the error's text, which names the whole address.
      std::string line = "A store request to " + plat::URLSessionTask::redactedURL(url_) + " failed: " +
                         std::string(plat::statusCodeName(body.status().code()));
      if (status != 0) line += " (HTTP status " + std::to_string(status) + ")";
      plat::syslog::write(plat::syslog::kWarning, line);
    }
    handler_(body.ok() ? std::optional<std::string>(std::move(*body)) : std::nullopt);
  }

 private:
  std::string url_;
  RWBaseStoreService::Handler handler_;
};

}  // namespace

RWBaseStoreService::Handle RWBaseStoreService::performRequest(Handler handler) {
  std::optional<std::string> url = createURL();
  if (!url) {
    handler(std::nullopt);
    return nullptr;
  }
  // The service lives until its answer has been handled.
  auto self = shared_from_this();
  auto operation = std::make_shared<StoreRequestOperation>(
      *url, [self, handler = std::move(handler)](std::optional<std::string> body) { handler(std::move(body)); });
  (queue_ ? queue_ : defaultQueue())->addOperation(operation);
  return operation;
}

void RWBaseStoreService::setStoreBag(plat::ValueRef bag) {
  std::lock_guard<std::mutex> g(globalsMutex());
  bagSlot() = std::move(bag);
}

plat::ValueRef RWBaseStoreService::storeBag() {
  std::lock_guard<std::mutex> g(globalsMutex());
  return bagSlot();
}

void RWBaseStoreService::setUserAgent(std::string userAgent) {
  std::lock_guard<std::mutex> g(globalsMutex());
  userAgentSlot() = std::move(userAgent);
}

std::string RWBaseStoreService::userAgent() {
  std::lock_guard<std::mutex> g(globalsMutex());
  return userAgentSlot();
}

std::shared_ptr<plat::OperationQueue> RWBaseStoreService::defaultQueue() {
  static std::shared_ptr<plat::OperationQueue>& queue = *new std::shared_ptr<plat::OperationQueue>([] {
    auto q = plat::OperationQueue::create("com.zarvo.podcasts.store");
    q->setMaxConcurrentOperationCount(2);
    return q;
  }());
  return queue;
}
