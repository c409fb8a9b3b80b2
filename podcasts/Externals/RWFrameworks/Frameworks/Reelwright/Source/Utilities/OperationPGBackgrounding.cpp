#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/OperationPGBackgrounding.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/app/Application.h"

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<const plat::Operation*, uint64_t> tasks;
};

Registry& backgroundTaskRegistry() {
  static Registry* registry = new Registry;  // never destroyed: tasks may end during exit
  return *registry;
}

}  // namespace

void OperationPGBackgrounding::startBackgroundTask(plat::Operation& operation) {
  plat::app::Application* app = plat::app::Application::shared();
  if (!app) return;
  plat::Operation* op = &operation;
  // The handler holds a shared operation until its task ends: an expiry
  // already on its way when the operation ends would else cancel a freed one.
  std::shared_ptr<plat::Operation> held = operation.weak_from_this().lock();
  uint64_t task = app->beginBackgroundTask("operation", [op, held] {
    op->cancel();
    endBackgroundTask(*op);
  });
  if (task == 0) return;
  Registry& r = backgroundTaskRegistry();
  std::lock_guard lock(r.mutex);
  r.tasks[op] = task;
}

void OperationPGBackgrounding::endBackgroundTask(plat::Operation& operation) {
  uint64_t task = 0;
  {
    Registry& r = backgroundTaskRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.tasks.find(&operation);
    if (it == r.tasks.end()) return;
    task = it->second;
    r.tasks.erase(it);
  }
  if (plat::app::Application* app = plat::app::Application::shared(); task != 0 && app) app->endBackgroundTask(task);
}

uint64_t OperationPGBackgrounding::backgroundTaskFor(const plat::Operation& operation) {
  Registry& r = backgroundTaskRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.tasks.find(&operation);
  return it == r.tasks.end() ? 0 : it->second;
}
