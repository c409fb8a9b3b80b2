/*
 * Keeps one process-wide list of weak references to registered controllers and fans each baseband
 * message out to them. Registration stores the callback under the object's own mutex and then adds
 * the object to the list. Delivery copies the list under the list's mutex and queues one
 * main-queue task per entry, which looks the object up again when it runs.
 */
#include "platform/telephony/BasebandController.h"

#include <algorithm>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/telephony/TelephonyServer.h"

namespace plat::telephony {
namespace {
// Reached from the server's queue and any client thread for the process's
// lifetime: never destroyed.
struct Registry {
  std::mutex mutex;
  std::vector<std::weak_ptr<BasebandController>> references;
};
Registry& registry() {
  static Registry& r = *new Registry();
  return r;
}
}  // namespace

std::shared_ptr<BasebandController> BasebandController::create() {
  if (!TelephonyServer::shared().isRunning()) return nullptr;
  return std::shared_ptr<BasebandController>(new BasebandController());
}

BasebandController::~BasebandController() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // This object's weak references have already expired when its destructor runs, so the sweep
  // removes its own entry without comparing pointers.
  std::erase_if(r.references, [](const std::weak_ptr<BasebandController>& w) { return w.expired(); });
}

bool BasebandController::registerForMessages(Callback callback) {
  if (!callback) return false;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fRegistered) return false;
    fRegistered = true;
    fCallback = std::move(callback);
  }
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.references.push_back(weak_from_this());
  return true;
}

void BasebandController::deliver(uint32_t messageType, int64_t argument) {
  std::vector<std::weak_ptr<BasebandController>> targets;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    targets = r.references;
  }
  for (const std::weak_ptr<BasebandController>& weak : targets) {
    SerialQueue::main()->async([weak, messageType, argument] {
      std::shared_ptr<BasebandController> self = weak.lock();
      if (!self) return;
      Callback callback;
      {
        std::lock_guard<std::mutex> lock(self->fMutex);
        // Copied so that the callback runs without fMutex held and may call back into this object;
        // self keeps the object alive meanwhile.
        callback = self->fCallback;
      }
      if (callback) callback(messageType, argument);
    });
  }
}

}  // namespace plat::telephony
