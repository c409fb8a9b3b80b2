#include "platform/companionsync/Facilities.h"

#include <map>
#include <mutex>
#include <optional>

namespace plat::companionsync {
namespace {

struct Loaded {
  int loads = 0;
  std::optional<Component> component;  // set once loaded
};

struct Table {
  std::mutex mutex;
  std::map<std::string, Component> installed;  // what tests provide
  std::map<std::string, Loaded> loaded;
};

// Immortal: facilities are looked up from silo threads that may outlive exit.
Table& table() {
  static Table& t = *new Table();
  return t;
}

// The component, loaded on the first call. This platform ships none; only
// what a test installed is found.
const Component& component(const std::string& name) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  Loaded& entry = t.loaded[name];
  if (!entry.component) {
    ++entry.loads;
    auto it = t.installed.find(name);
    entry.component = it != t.installed.end() ? it->second : Component{};
  }
  return *entry.component;
}

}  // namespace

const StoreMaker* syncStore() {
  const Component& c = component("store");
  return c.syncStore ? &c.syncStore : nullptr;
}

bool hasSyncObject() { return component("store").syncObject; }

const CoordinatorMaker* syncCoordinator() {
  const Component& c = component("pairing");
  return c.syncCoordinator ? &c.syncCoordinator : nullptr;
}

const ObserverMaker* progressObserver() {
  const Component& c = component("pairing");
  return c.progressObserver ? &c.progressObserver : nullptr;
}

paireddevice::Registry* registry() { return component("registry").registry; }

int loadCount(const std::string& name) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.loaded.find(name);
  return it == t.loaded.end() ? 0 : it->second.loads;
}

void installComponentForTesting(const std::string& name, Component component) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.installed[name] = component;
  Loaded& entry = t.loaded[name];
  // Replaces in place: pointers handed out stay valid (to the new facility).
  if (entry.component) *entry.component = std::move(component);
}

}  // namespace plat::companionsync
