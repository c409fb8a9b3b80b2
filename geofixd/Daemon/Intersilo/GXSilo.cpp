#include "geofixd/Daemon/Intersilo/GXSilo.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloAssert.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "platform/dispatch/SerialQueue.h"

#include <utility>
#include <vector>

namespace {

struct HeldTasks {
  int depth = 0;
  std::vector<std::pair<std::shared_ptr<GXSilo>, std::vector<std::function<void()>>>> bySilo;
};

thread_local HeldTasks tHeld;

}  // namespace

GXSilo::AsyncBatch::AsyncBatch() { ++tHeld.depth; }

GXSilo::AsyncBatch::~AsyncBatch() {
  if (--tHeld.depth == 0) releaseHeld(false);
}

bool GXSilo::AsyncBatch::hold(GXSilo& silo, std::function<void()>& block) {
  if (tHeld.depth == 0) return false;
  for (auto& [held, tasks] : tHeld.bySilo) {
    if (held.get() == &silo) {
      tasks.push_back(std::move(block));
      return true;
    }
  }
  std::shared_ptr<GXSilo> keep = silo.weak_from_this().lock();
  if (!keep) return false;
  tHeld.bySilo.emplace_back(std::move(keep), std::vector<std::function<void()>>());
  tHeld.bySilo.back().second.push_back(std::move(block));
  return true;
}

std::function<void()>* GXSilo::AsyncBatch::lastHeld(GXSilo& silo) {
  if (tHeld.depth == 0) return nullptr;
  for (auto& [held, tasks] : tHeld.bySilo) {
    if (held.get() == &silo) return tasks.empty() ? nullptr : &tasks.back();
  }
  return nullptr;
}

void GXSilo::AsyncBatch::release() {
  releaseHeld(true);
  plat::SerialQueue::queueHandedOver();
}

void GXSilo::AsyncBatch::releaseHeld(bool atOnce) {
  if (tHeld.bySilo.empty()) return;
  auto held = std::move(tHeld.bySilo);
  tHeld.bySilo.clear();
  // Queued for real, not held again.
  const int depth = std::exchange(tHeld.depth, 0);
  for (auto& [silo, tasks] : held) {
    std::function<void()> block;
    if (tasks.size() == 1) {
      block = std::move(tasks.front());
    } else {
      block = [tasks = std::move(tasks)]() mutable {
        // Each task's callback is dropped once it has run, as a silo does.
        for (auto& task : tasks) std::exchange(task, nullptr)();
      };
    }
    if (atOnce) {
      silo->async(std::move(block));
    } else {
      silo->asyncAfterCurrentTask(std::move(block));
    }
  }
  tHeld.depth = depth;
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

std::shared_ptr<GXSilo> GXSilo::main() {
  // Made once, thread-safe, never destroyed.
  static std::shared_ptr<GXSilo>* silo = new std::shared_ptr<GXSilo>(GXDispatchSilo::createMain());
  return *silo;
}
