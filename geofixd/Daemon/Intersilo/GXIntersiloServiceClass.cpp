/*
 * Finds a service class's record by name in one process-wide map and carries out the shared step
 * of the fatal heartbeat chain. The map holds addresses, not copies, so a registered record has to
 * live as long as lookups may return it. Writers hold the lock exclusively, while lookups share
 * it.
 */
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string_view>

#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

// A name given as two parts, compared as their concatenation.
struct SplitName {
  std::string_view head;
  std::string_view tail;
};

// For "GXSplitProbeA" against "GXSplitProbe" + "Adapter" the heads are equal, then "A" sorts
// before "Adapter", so the result is negative, as it would be for the joined string.
int compare(std::string_view name, const SplitName& split) {
  // Equal on the head means `name` holds at least the head.
  if (int c = name.substr(0, split.head.size()).compare(split.head)) return c;
  return name.substr(split.head.size()).compare(split.tail);
}

// is_transparent lets find take a SplitName as it is. The mixed comparisons must give the same
// order as the plain one, or a search would take a wrong branch and miss an entry.
struct NameLess {
  using is_transparent = void;
  bool operator()(const std::string& a, const std::string& b) const { return a < b; }
  bool operator()(const std::string& a, const SplitName& b) const { return compare(a, b) < 0; }
  bool operator()(const SplitName& a, const std::string& b) const { return compare(b, a) > 0; }
};

struct Registry {
  std::shared_mutex lock;
  std::map<std::string, const GXIntersiloServiceClass*, NameLess> classes;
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
  return classNamed(std::string_view(name), std::string_view());
}

const GXIntersiloServiceClass* GXIntersiloServiceClass::classNamed(std::string_view name, std::string_view suffix) {
  std::shared_lock<std::shared_mutex> hold(registry().lock);
  auto& classes = registry().classes;
  auto it = classes.find(SplitName{name, suffix});
  return it == classes.end() ? nullptr : it->second;
}

std::string GXIntersiloServiceClass::plainName(const std::type_info& type) {
  // Descriptions carry the class name (the fatal heartbeat chain sorts by
  // them), never the mangled one.
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                    std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // A template's arguments may hold "::" too, and cutting at the last one would turn
  // "a::Box<b::Item>" into "Item>". Such names stay whole, while "a::Probe" becomes "Probe".
  if (name.find('<') == std::string::npos) {
    std::string::size_type scope = name.rfind("::");
    if (scope != std::string::npos) name.erase(0, scope + 2);
  }
  return name;
}

// Only finds or makes the record; the caller registers it afterwards, since registerClass takes
// this same non-recursive lock.
const GXIntersiloServiceClass& GXIntersiloServiceClass::renamed(const GXIntersiloServiceClass& cls,
                                                                const char* name) {
  std::unique_lock<std::shared_mutex> hold(registry().lock);
  auto it = registry().classes.find(std::string(name));
  if (it != registry().classes.end() && it->second->create == cls.create && it->second->getSilo == cls.getSilo)
    return *it->second;
  auto* copy = new GXIntersiloServiceClass(cls);  // the registry keeps it until exit
  copy->name = name;
  return *copy;
}

void GXIntersiloServiceClass::passDown(ServiceList& rest) {
  GXASSERT(!rest.empty());
  // This copy keeps the service alive once its entry is popped. With {A, B}, B's step gets {A} and
  // passes A's step an empty list, on which a further passDown stops.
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
