#include "podcasts/Source/Classes/Utility/BWSingleton.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace {

struct Registry {
  std::recursive_mutex mutex;
  std::map<std::string, BWSingleton*> instances;
};

// Made once, when the base is first used; never destroyed, like its
// instances.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

}  // namespace

BWSingleton::~BWSingleton() = default;

std::string BWSingleton::className(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

BWSingleton& BWSingleton::instanceFor(const std::type_info& type, const std::function<BWSingleton*()>& make) {
  const std::string name = className(type);
  Registry& r = registry();
  {
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto it = r.instances.find(name);
    if (it != r.instances.end()) return *it->second;
  }
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  auto it = r.instances.find(name);
  if (it != r.instances.end()) return *it->second;
  // Initialised under the lock: a racing first call waits for this one.
  BWSingleton* made = make();
  r.instances.emplace(name, made);
  return *made;
}
