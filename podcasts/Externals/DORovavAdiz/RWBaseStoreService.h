// RWBaseStoreService: the base of store requests. performRequest() runs one
// GET of the address the subclass's createURL() gives (a store address, see
// plat::StoreRequest) as an operation on the service's queue, and hands the
// body, or nothing on failure, to the handler on that queue's thread.
//
// The store bag the in-house services read their addresses from is handed
// over by the application when it has loaded (setStoreBag).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/value/Value.h"

namespace plat {
class OperationQueue;
}

class RWBaseStoreService : public std::enable_shared_from_this<RWBaseStoreService> {
 public:
  using Handler = std::function<void(std::optional<std::string> body)>;
  // The handle a request answers; its owner may ignore it.
  using Handle = std::shared_ptr<void>;

  virtual ~RWBaseStoreService() = default;

  void setQueue(std::shared_ptr<plat::OperationQueue> queue) { queue_ = std::move(queue); }
  const std::shared_ptr<plat::OperationQueue>& queue() const { return queue_; }
  // Without a URL from createURL() the handler gets nothing at once.
  Handle performRequest(Handler handler);

  // The request's address; nothing when there is none.
  virtual std::optional<std::string> createURL() = 0;

  static void setStoreBag(plat::ValueRef bag);
  static plat::ValueRef storeBag();
  // The user agent of store requests (empty: the transport's own).
  static void setUserAgent(std::string userAgent);
  static std::string userAgent();
  // The queue used when none is set: two requests at a time.
  static std::shared_ptr<plat::OperationQueue> defaultQueue();

 private:
  std::shared_ptr<plat::OperationQueue> queue_;
};
