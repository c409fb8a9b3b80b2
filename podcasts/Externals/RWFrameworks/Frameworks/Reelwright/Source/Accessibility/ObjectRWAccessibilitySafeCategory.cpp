/*
 * Reads properties of toolkit objects by name, attaches values to them and searches the
 * accessibility tree around them. rwaxValueForKey is the base: key paths, boolean reads and the
 * climb through containers all go through it. The two searches share one walker in each direction,
 * with the test passed in as a predicate, and both walkers are bounded, so a cycle ends in nullptr
 * rather than a hang.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Accessibility/ObjectRWAccessibilitySafeCategory.h"

#include <cctype>
#include <vector>

#include "platform/app/ClassRegistry.h"
#include "platform/ui/View.h"

using plat::ui::AnyValue;
using plat::ui::MethodTable;

namespace {

constexpr const char* kIdentificationKey = "RWAXIdentification";

// The prefix keeps storage apart from the identification, even when a caller's key is the
// identification key itself.
std::string storageSlot(const std::string& key) { return "RWAXStorage." + std::to_string(std::hash<std::string>{}(key)); }

std::string capitalized(const std::string& key) {
  std::string k = key;
  // The cast matters: toupper is undefined for negative char values. "played" becomes "Played".
  if (!k.empty()) k[0] = char(std::toupper(static_cast<unsigned char>(k[0])));
  return k;
}

}  // namespace

std::optional<std::string> ObjectRWAccessibilitySafeCategory::rwaxIdentification(Object& self) {
  AnyValue v = self.associatedValue(kIdentificationKey);
  if (v.value && v.value->is(plat::Kind::String)) return v.value->str();
  return std::nullopt;
}

void ObjectRWAccessibilitySafeCategory::rwaxSetIdentification(Object& self, std::optional<std::string> identification) {
  // nullopt stores an empty value, which the getter then reads as no identification.
  self.setAssociatedValue(kIdentificationKey, identification ? AnyValue(plat::Value::string(*identification)) : AnyValue{});
}

void ObjectRWAccessibilitySafeCategory::rwaxStorageSetRetainedValue(Object& self, AnyValue value, const std::string& key) {
  self.setAssociatedValue(storageSlot(key), std::move(value));
}

AnyValue ObjectRWAccessibilitySafeCategory::rwaxStorageValueForKey(Object& self, const std::string& key) {
  return self.associatedValue(storageSlot(key));
}

AnyValue ObjectRWAccessibilitySafeCategory::rwaxValueForKey(Object& self, const std::string& key) {
  // Without this an empty key would go on to look up the names "is" and "_".
  if (key.empty()) return {};
  const std::string cls = self.className();
  // Methods come before storage cells and the exact name before the "is" form: "played" tries
  // "played", then "isPlayed".
  for (const std::string& name : {key, "is" + capitalized(key)}) {
    // Only operations without arguments are read by name (the receiver and the selector).
    auto m = MethodTable::find(cls, name);
    // A setter such as "setTitle:" has three argument types and is passed over. A match is really
    // invoked, so reading a key can have side effects.
    if (m && m->impl && m->argumentTypes.size() <= 2) return m->impl(&self, {});
  }
  // For "count" the order is "_count", "_isCount", "count", "isCount"; a cell without a getter is
  // skipped.
  for (const std::string& name : {"_" + key, "_is" + capitalized(key), key, "is" + capitalized(key)})
    if (auto cell = MethodTable::findCell(cls, name); cell && cell->get) return cell->get(self);
  return {};
}

AnyValue ObjectRWAccessibilitySafeCategory::rwaxValueForKeyPath(Object& self, const std::string& keyPath) {
  // Needs an object owned by a shared_ptr, so a receiver on the stack cannot be used with key
  // paths.
  AnyValue current(self.shared_from_this());
  size_t start = 0;
  // The <= lets an empty path, or the end after a trailing dot, run one round with an empty key,
  // which reads as nothing on an object.
  while (start <= keyPath.size()) {
    const size_t dot = keyPath.find('.', start);
    const std::string key = keyPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (current.object) {
      current = rwaxValueForKey(*current.object, key);
    } else if (current.value && current.value->is(plat::Kind::Dictionary)) {
      current = AnyValue(current.value->entry(key));
    } else {
      // A string, a number or an empty result cannot be stepped into, so "title.length" on a
      // string title answers nothing.
      return {};
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return current;
}

bool ObjectRWAccessibilitySafeCategory::rwaxBoolForKey(Object& self, const std::string& key) {
  AnyValue v = rwaxValueForKey(self, key);
  if (!v.value) return false;
  // A boolean property reads as a number in the key-value world; text never counts.
  if (v.value->is(plat::Kind::Boolean)) return v.value->boolValue();
  if (!v.value->is(plat::Kind::Number)) return false;
  double n = 0;
  // A number that cannot be converted counts as false; any other nonzero one, negative included,
  // as true.
  return v.value->numberAs(n) && n != 0;
}

std::optional<MethodTable::Cell> ObjectRWAccessibilitySafeCategory::rwaxIvarForKey(Object& self, const std::string& name) {
  // The name is passed on as given: ask for "_count" here, where rwaxValueForKey also accepts
  // "count".
  return MethodTable::findCell(self.className(), name);
}

ObjectRWAccessibilitySafeCategory::ObjectRef ObjectRWAccessibilitySafeCategory::_rwaxFindAncestor(
    Object& self, const Predicate& predicate) {
  // Starting at the container leaves the receiver itself untested.
  ObjectRef current = rwaxValueForKey(self, "accessibilityContainer").object;
  for (size_t steps = 0; current && steps < 10000; ++steps) {
    if (predicate(current)) return current;
    current = rwaxValueForKey(*current, "accessibilityContainer").object;
  }
  return nullptr;
}

ObjectRWAccessibilitySafeCategory::ObjectRef ObjectRWAccessibilitySafeCategory::rwaxElementIsAncestor(
    Object& self, const ObjectRef& element) {
  // Compares by identity and answers the element itself, or nullptr when it is not among the
  // containers.
  return _rwaxFindAncestor(self, [&](const ObjectRef& o) { return o == element; });
}

ObjectRWAccessibilitySafeCategory::ObjectRef ObjectRWAccessibilitySafeCategory::rwaxAncestorIsKindOf(
    Object& self, const std::string& className) {
  return _rwaxFindAncestor(self, [&](const ObjectRef& o) { return plat::app::ClassRegistry::isKindOf(o->className(), className); });
}

ObjectRWAccessibilitySafeCategory::ObjectRef ObjectRWAccessibilitySafeCategory::_accessibilityFindDescendant(
    const ObjectRef& self, const Predicate& predicate) {
  // An explicit stack instead of recursion, so a deep tree does not use up the call stack.
  std::vector<ObjectRef> stack{self};
  size_t visited = 0;
  // Counts popped entries, null ones included.
  while (!stack.empty() && visited++ < 1000000) {
    ObjectRef top = stack.back();
    stack.pop_back();
    if (!top) continue;
    // Tested before its children are pushed, which gives pre-order. The starting object can itself
    // be the answer, unlike in the ancestor search.
    if (predicate(top)) return top;
    const int64_t n = top->accessibilityElementCount();
    // An object that reports at least one element is searched through its elements alone; a count
    // of 0, a negative one or the not-found value falls back to subviews.
    if (n >= 1 && n != plat::ui::kAccessibilityNotFound) {
      // Pushed from last to first so that index 0 is popped first: three elements go on as 2, 1,
      // 0.
      for (int64_t i = n - 1; i >= 0; --i)
        if (ObjectRef e = top->accessibilityElementAtIndex(i)) stack.push_back(e);
    } else if (auto* view = dynamic_cast<plat::ui::View*>(top.get())) {
      const auto& subs = view->subviews();
      for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back(*it);
    }
  }
  return nullptr;
}

ObjectRWAccessibilitySafeCategory::ObjectRef ObjectRWAccessibilitySafeCategory::rwaxDescendentOfType(
    const ObjectRef& self, const std::string& className) {
  return _accessibilityFindDescendant(
      self, [&](const ObjectRef& o) { return plat::app::ClassRegistry::isKindOf(o->className(), className); });
}

ObjectRWAccessibilitySafeCategory::ObjectRef ObjectRWAccessibilitySafeCategory::rwaxUnignoredDescendant(
    const ObjectRef& self) {
  // The first accessibility element in pre-order, which may be the starting object.
  return _accessibilityFindDescendant(self, [](const ObjectRef& o) { return o->isAccessibilityElement(); });
}
