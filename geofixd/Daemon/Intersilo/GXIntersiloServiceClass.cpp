#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"

#include <map>

#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

std::map<std::string, const GXIntersiloServiceClass*>& registry() {
  static auto* classes = new std::map<std::string, const GXIntersiloServiceClass*>;
  return *classes;
}

}  // namespace

bool GXIntersiloServiceClass::registerClass(const GXIntersiloServiceClass& cls) {
  registry()[cls.name] = &cls;
  return true;
}

const GXIntersiloServiceClass* GXIntersiloServiceClass::classNamed(const std::string& name) {
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second;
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
