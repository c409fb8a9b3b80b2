/*
 * Holds one platform process assertion for the life of the object, with a nonzero handle_ meaning
 * it is still held. The constructor acquires it and reports the outcome; invalidate(), also called
 * by the destructor, gives it up once.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/HBSProcessAssertion_RW.h"

#include "platform/apps/AppLauncher.h"

HBSProcessAssertion_RW::HBSProcessAssertion_RW(int pid, uint32_t flags, uint32_t reason, std::string name,
                                               const std::function<void(bool)>& acquired)
    : flags_(flags), reason_(reason), name_(std::move(name)) {
  // Uses name_ because the parameter was already moved from.
  handle_ = plat::apps::acquireProcessAssertion(pid, flags, reason, name_);
  if (acquired) acquired(isValid());
}

HBSProcessAssertion_RW::~HBSProcessAssertion_RW() { invalidate(); }

void HBSProcessAssertion_RW::setInvalidationHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  invalidationHandler_ = std::move(handler);
}

HBSProcessAssertion_RW::Handler HBSProcessAssertion_RW::invalidationHandler() const {
  std::lock_guard lock(mutex_);
  return invalidationHandler_;
}

void HBSProcessAssertion_RW::invalidate() {
  Handler handler;
  uint64_t handle = 0;
  {
    // Taking and zeroing the handle under the lock makes repeated or simultaneous calls release it
    // once. The handler runs after unlocking, so it can call isValid(), which already returns
    // false.
    std::lock_guard lock(mutex_);
    handle = handle_;
    handle_ = 0;
    if (handle) handler = invalidationHandler_;
  }
  if (!handle) return;
  if (handler) handler();
  plat::apps::releaseProcessAssertion(handle);
}

bool HBSProcessAssertion_RW::isValid() const {
  std::lock_guard lock(mutex_);
  return handle_ != 0;
}

std::string HBSProcessAssertion_RW::NameForReason(uint32_t reason) {
  switch (reason) {
    case 4: return "finishTask";
    default: return "reason " + std::to_string(reason);
  }
}
