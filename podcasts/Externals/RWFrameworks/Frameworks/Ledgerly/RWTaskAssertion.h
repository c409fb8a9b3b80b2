// RWTaskAssertion: a background task with an expiration handler, held from
// creation until invalidate() or destruction. On expiry the handler runs
// once and the assertion invalidates itself 0.1 s later on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class RWProcessAssertion;

class RWTaskAssertion : public std::enable_shared_from_this<RWTaskAssertion> {
 public:
  static std::shared_ptr<RWTaskAssertion> newBackgroundTaskWithExpirationHandler(std::function<void()> handler,
                                                                                 std::string debugInfo);
  ~RWTaskAssertion();

  void performExpirationHandler();
  void invalidate();
  bool isHeld() const;
  std::shared_ptr<RWProcessAssertion> processAssertion() const;
  const std::string& debugInfo() const { return debugInfo_; }
  std::string description() const;

 private:
  RWTaskAssertion(std::function<void()> handler, std::string debugInfo);

  mutable std::mutex mutex_;
  std::function<void()> expireHandler_;
  const std::string debugInfo_;
  std::shared_ptr<RWProcessAssertion> processAssertion_;
};
