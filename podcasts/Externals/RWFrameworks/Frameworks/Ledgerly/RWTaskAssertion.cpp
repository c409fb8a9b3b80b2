/*
 * Ties an expiration handler to a held process assertion and gives both up together. The factory
 * builds the task first, then a process assertion whose expiration block leads back to the task,
 * and stores it under the mutex. Expiry runs the handler and schedules invalidate() on the main
 * queue; invalidate() empties both fields, so a later expiry finds nothing to do.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWTaskAssertion.h"

#include <chrono>
#include <cstdio>

#include "platform/dispatch/SerialQueue.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWProcessAssertion.h"

std::shared_ptr<RWTaskAssertion> RWTaskAssertion::newBackgroundTaskWithExpirationHandler(
    std::function<void()> handler, std::string debugInfo) {
  std::shared_ptr<RWTaskAssertion> self(new RWTaskAssertion(std::move(handler), std::move(debugInfo)));
  // Weak, because the task owns the process assertion, which holds this block: a strong capture
  // would be a cycle, and the destructor would never run.
  std::weak_ptr<RWTaskAssertion> weak = self;
  auto process = RWProcessAssertion::create(
      [weak] {
        if (auto strong = weak.lock()) strong->performExpirationHandler();
      },
      self->debugInfo_);
  std::lock_guard lock(self->mutex_);
  self->processAssertion_ = std::move(process);
  return self;
}

RWTaskAssertion::RWTaskAssertion(std::function<void()> handler, std::string debugInfo)
    : expireHandler_(std::move(handler)), debugInfo_(std::move(debugInfo)) {}

RWTaskAssertion::~RWTaskAssertion() { invalidate(); }

void RWTaskAssertion::performExpirationHandler() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    if (!expireHandler_ || !processAssertion_) return;
    // Copied so that it runs with the mutex free: the handler may call invalidate() or isHeld(),
    // which lock the same non-recursive mutex.
    handler = expireHandler_;
  }
  handler();
  std::weak_ptr<RWTaskAssertion> weak = weak_from_this();
  plat::SerialQueue::main()->after(std::chrono::milliseconds(100), [weak] {
    if (auto strong = weak.lock()) strong->invalidate();
  });
}

void RWTaskAssertion::invalidate() {
  std::shared_ptr<RWProcessAssertion> process;
  {
    std::lock_guard lock(mutex_);
    // Moved out so that the process assertion is invalidated after the lock is released; a second
    // call finds null and does nothing.
    process = std::move(processAssertion_);
    expireHandler_ = nullptr;
  }
  if (process) process->invalidate();
}

bool RWTaskAssertion::isHeld() const {
  std::lock_guard lock(mutex_);
  return processAssertion_ != nullptr;
}

std::shared_ptr<RWProcessAssertion> RWTaskAssertion::processAssertion() const {
  std::lock_guard lock(mutex_);
  return processAssertion_;
}

std::string RWTaskAssertion::description() const {
  auto process = processAssertion();
  char buf[64];
  std::snprintf(buf, sizeof buf, "<RWTaskAssertion:%p; held=", static_cast<const void*>(this));
  return std::string(buf) + (process ? "YES" : "NO ") + "; info='" + debugInfo_ +
         "', underlying assertion = " + (process ? process->description() : "(null)") + ">";
}
