#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

struct Registry {
  std::shared_mutex lock;
  std::map<std::string, const GXIntersiloServiceClass*> classes;
};

Registry& registry() {
  static Registry& r = *new Registry;  // read by silo work until the process ends
  return r;
}

}  // namespace

bool GXIntersiloServiceClass::registerClass(const GXIntersiloServiceClass& cls) {
  std::unique_lock<std::shared_mutex> hold(registry().lock);
  registry().classes[cls.name] = &cls;
  return true;
}

const GXIntersiloServiceClass* GXIntersiloServiceClass::classNamed(const std::string& name) {
  std::shared_lock<std::shared_mutex> hold(registry().lock);
  auto& classes = registry().classes;
  auto it = classes.find(name);
  return it == classes.end() ? nullptr : it->second;
}

void GXIntersiloServiceClass::passDown(ServiceList& rest) {
  GXASSERT(!rest.empty());
  std::shared_ptr<GXIntersiloServiceProtocol> next = rest.back();
  rest.pop_back();
  const GXIntersiloServiceClass* cls = next ? next->serviceClass() : nullptr;
  GXASSERT(cls != nullptr && cls->becameFatallyBlocked != nullptr);
  cls->becameFatallyBlocked(rest);
}

void GXIntersiloServiceClass::chainReturned() {
  // The chain ends the process; returning here is a broken invariant.
  GXASSERT(false);
  __builtin_unreachable();
}
