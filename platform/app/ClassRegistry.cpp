/*
 * Keeps three process-wide tables under one mutex: factories for applications, factories for
 * delegates, and the parent name of each registered class. Registration adds to a table, the make
 * functions look up a factory and run it, and the hierarchy queries follow parent names. The
 * tables are independent, so registering a factory does not make classExists() true.
 */
#include "platform/app/ClassRegistry.h"

#include <map>
#include <mutex>

#include "platform/app/Application.h"
#include "platform/app/ApplicationDelegate.h"

namespace plat::app {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, ClassRegistry::ApplicationFactory> applications;
  std::map<std::string, ClassRegistry::DelegateFactory> delegates;
  std::map<std::string, std::string> parents;
};

// Made on first use: registrars run during static initialisation.
Registry& registry() {
  // Never deleted, so the tables can still be used while other statics are being destroyed.
  static auto* r = new Registry;
  return *r;
}

}  // namespace

bool ClassRegistry::registerApplicationClass(const std::string& name, ApplicationFactory factory) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  // emplace leaves an existing entry alone and reports false in second, so the first factory
  // registered under a name wins.
  return registry().applications.emplace(name, std::move(factory)).second;
}

bool ClassRegistry::registerDelegateClass(const std::string& name, DelegateFactory factory) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  return registry().delegates.emplace(name, std::move(factory)).second;
}

StatusOr<std::unique_ptr<Application>> ClassRegistry::makeApplication(const std::string& name) {
  ApplicationFactory factory;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = registry().applications.find(name);
    if (it == registry().applications.end()) return notFoundError("no application class \"" + name + "\"");
    // Copied so that the factory runs after the lock is released: a constructor that calls the
    // registry would otherwise lock a std::mutex its own thread already holds.
    factory = it->second;
  }
  std::unique_ptr<Application> app = factory();
  app->setClassNames(name);
  return app;
}

StatusOr<std::shared_ptr<ApplicationDelegate>> ClassRegistry::makeDelegate(const std::string& name) {
  DelegateFactory factory;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = registry().delegates.find(name);
    if (it == registry().delegates.end()) return notFoundError("no delegate class \"" + name + "\"");
    factory = it->second;
  }
  return factory();
}

std::vector<std::string> ClassRegistry::delegateClassNames() {
  std::lock_guard<std::mutex> lock(registry().mutex);
  std::vector<std::string> names;
  // The map is sorted by key, so the names come out in alphabetical order, not in order of
  // registration.
  for (const auto& [name, factory] : registry().delegates) names.push_back(name);
  return names;
}

// The parent need not be registered yet, so classes can be added in any order.
bool ClassRegistry::registerClass(const std::string& name, const std::string& parent) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  return registry().parents.emplace(name, parent).second;
}

bool ClassRegistry::classExists(const std::string& name) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  return registry().parents.count(name) != 0;
}

std::optional<std::string> ClassRegistry::superclassName(const std::string& name) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  auto it = registry().parents.find(name);
  if (it == registry().parents.end()) return std::nullopt;
  return it->second;
}

// Climbs from name through its parents. With B under A and A a root, isKindOf("B", "A") compares
// B, moves to A and matches on the second step.
bool ClassRegistry::isKindOf(const std::string& name, const std::string& ancestor) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  // Bounded by the table's size, so a cycle made by mistake cannot hang.
  std::string current = name;
  for (size_t steps = 0; steps <= registry().parents.size(); ++steps) {
    // Compared before the lookup, so a name is a kind of itself even when it is not registered,
    // and a parent known only by name still matches.
    if (current == ancestor) return true;
    auto it = registry().parents.find(current);
    if (it == registry().parents.end() || it->second.empty()) return false;
    current = it->second;
  }
  // Reached when the parents form a cycle: with X under Y and Y under X, a search for Z compares
  // X, Y, X and then stops.
  return false;
}

}  // namespace plat::app
