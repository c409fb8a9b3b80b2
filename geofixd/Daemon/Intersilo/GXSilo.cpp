#include "geofixd/Daemon/Intersilo/GXSilo.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloAssert.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "platform/dispatch/SerialQueue.h"

#include <utility>
#include <vector>

namespace {

// A publication holds one task for each of a few silos: the first task of a
// silo is kept inline, and the vectors keep their room from one batch to the
// next, so a batch allocates nothing once the thread has run a few.
struct HeldSilo {
  std::shared_ptr<GXSilo> silo;
  std::function<void()> first;
  std::vector<std::function<void()>> more;
};

struct HeldTasks {
  int depth = 0;
  std::vector<HeldSilo> bySilo;
  std::vector<HeldSilo> spare;  // empty; its room is reused by the next release
};

thread_local HeldTasks tHeld;

}  // namespace

GXSilo::AsyncBatch::AsyncBatch() { ++tHeld.depth; }

GXSilo::AsyncBatch::~AsyncBatch() {
  if (--tHeld.depth == 0) releaseHeld(false);
}

bool GXSilo::AsyncBatch::hold(GXSilo& silo, std::function<void()>& block) {
  if (tHeld.depth == 0) return false;
  for (HeldSilo& held : tHeld.bySilo) {
    if (held.silo.get() == &silo) {
      held.more.push_back(std::move(block));
      return true;
    }
  }
  std::shared_ptr<GXSilo> keep = silo.weak_from_this().lock();
  if (!keep) return false;
  HeldSilo& held = tHeld.bySilo.emplace_back();
  held.silo = std::move(keep);
  held.first = std::move(block);
  return true;
}

std::function<void()>* GXSilo::AsyncBatch::lastHeld(const std::weak_ptr<GXSilo>& silo) {
  if (tHeld.depth == 0) return nullptr;
  for (HeldSilo& held : tHeld.bySilo) {
    // The same control block: the held reference keeps it, so no other silo has it.
    if (!held.silo.owner_before(silo) && !silo.owner_before(held.silo))
      return held.more.empty() ? &held.first : &held.more.back();
  }
  return nullptr;
}

void GXSilo::AsyncBatch::release() {
  releaseHeld(true);
  plat::SerialQueue::queueHandedOver();
}

void GXSilo::AsyncBatch::releaseHeld(bool atOnce) {
  if (tHeld.bySilo.empty()) return;
  std::vector<HeldSilo> held;
  held.swap(tHeld.spare);
  held.swap(tHeld.bySilo);
  // Queued for real, not held again.
  const int depth = std::exchange(tHeld.depth, 0);
  for (HeldSilo& entry : held) {
    std::function<void()> block;
    if (entry.more.empty()) {
      block = std::move(entry.first);
    } else {
      std::vector<std::function<void()>> tasks;
      tasks.reserve(entry.more.size() + 1);
      tasks.push_back(std::move(entry.first));
      for (auto& task : entry.more) tasks.push_back(std::move(task));
      entry.more.clear();
      block = [tasks = std::move(tasks)]() mutable {
        // Each task's callback is dropped once it has run, as a silo does.
        for (auto& task : tasks) std::exchange(task, nullptr)();
      };
    }
    std::shared_ptr<GXSilo> silo = std::move(entry.silo);
    if (atOnce) {
      silo->async(std::move(block));
    } else {
      silo->asyncAfterCurrentTask(std::move(block));
    }
  }
  tHeld.depth = depth;
  held.clear();
  if (held.capacity() > tHeld.spare.capacity()) held.swap(tHeld.spare);
}

std::string GXSilo::debugDescription() const { return "GXSilo: " + identifier_; }

void GXSilo::assertInside() const { GXABSTRACT_AT(34); }
void GXSilo::assertOutside() const { GXABSTRACT_AT(39); }
bool GXSilo::isInside() const { GXABSTRACT_AT(34); }
std::shared_ptr<GXTimer> GXSilo::newTimer() { GXABSTRACT_AT(44); }
void GXSilo::async(std::function<void()>) { GXABSTRACT_AT(50); }
void GXSilo::sync(const std::function<void()>&) { GXABSTRACT_AT(55); }
// Queuing is always a correct answer; running in place is only quicker.
void GXSilo::runHereOrAsync(std::function<void()> block) { async(std::move(block)); }
void GXSilo::asyncAfterCurrentTask(std::function<void()> block) { async(std::move(block)); }
void GXSilo::afterIntervalAsync(double, std::function<void()>) { GXABSTRACT_AT(60); }

namespace {
thread_local const char* tNeverWaits = nullptr;
}  // namespace

void GXSilo::markThreadNeverWaits(const char* name) { tNeverWaits = name; }
const char* GXSilo::threadNeverWaits() { return tNeverWaits; }

std::shared_ptr<GXSilo> GXSilo::main() {
  // Made once, thread-safe, never destroyed.
  static std::shared_ptr<GXSilo>* silo = new std::shared_ptr<GXSilo>(GXDispatchSilo::createMain());
  return *silo;
}
