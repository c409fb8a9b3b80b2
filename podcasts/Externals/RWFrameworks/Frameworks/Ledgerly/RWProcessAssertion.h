// RWProcessAssertion: keeps the process from being suspended while it is
// held (a platform process assertion named "com.zarvo.ledgerly-<process>
// [-<debug description>]", flags 1, reason 4), and calls its expiration block
// when the background time runs out. Here that is only when the control
// socket expires the application's background tasks (the application's
// background task taken for the purpose), or when the held platform
// assertion is invalidated. Replacing the platform assertion keeps the old
// one half a second longer (on the main queue), so the process is never
// without one. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/SerialQueue.h"

class HBSProcessAssertion_RW;

class RWProcessAssertion : public std::enable_shared_from_this<RWProcessAssertion> {
 public:
  static constexpr uint32_t kFlags = 1;
  static constexpr uint32_t kReason = 4;

  static std::shared_ptr<RWProcessAssertion> create(std::function<void()> expirationBlock,
                                                    const std::string& debugDescription);
  ~RWProcessAssertion();

  uint64_t identifier() const { return identifier_; }
  const std::string& name() const { return name_; }
  std::string description() const;

  std::shared_ptr<HBSProcessAssertion_RW> bkProcessAssertion() const;
  void setBkProcessAssertion(std::shared_ptr<HBSProcessAssertion_RW> assertion);
  void invalidate() { setBkProcessAssertion(nullptr); }
  void expireBackgroundTask();

 private:
  RWProcessAssertion(std::function<void()> expirationBlock, const std::string& debugDescription);
  void onQueueSetBkProcessAssertion(std::shared_ptr<HBSProcessAssertion_RW> assertion);

  const uint64_t identifier_;
  const std::function<void()> expirationBlock_;
  const std::string name_;
  std::shared_ptr<plat::SerialQueue> queue_;
  std::shared_ptr<HBSProcessAssertion_RW> bkProcessAssertion_;
  uint64_t expirationObserver_ = 0;
};
