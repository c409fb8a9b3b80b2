// Object(RWAccessibilitySafeCategory): the toolbox of every accessibility
// override, on any toolkit object.
//
// Safe categories have no fields, so state lives in values attached to the
// object: its identification and storage values (a slot per key hash: two
// keys of equal hash share one). By-name reads never raise: they answer
// only the parameterless operations and properties a class registers in its
// method table (a key, or "is" + Key), then its storage cells ("_key",
// "_isKey", "key", "isKey"), and nothing for any other key. rwaxIvarForKey
// answers a registered storage cell, never an address. The searches walk
// accessibility containers up and elements (or subviews) down. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/MethodTable.h"
#include "platform/ui/Responder.h"

class ObjectRWAccessibilitySafeCategory {
 public:
  using Object = plat::ui::Responder;
  using ObjectRef = std::shared_ptr<plat::ui::Responder>;
  using Predicate = std::function<bool(const ObjectRef&)>;

  static std::optional<std::string> rwaxIdentification(Object& self);
  static void rwaxSetIdentification(Object& self, std::optional<std::string> identification);
  static void rwaxStorageSetRetainedValue(Object& self, plat::ui::AnyValue value, const std::string& key);
  static plat::ui::AnyValue rwaxStorageValueForKey(Object& self, const std::string& key);

  static plat::ui::AnyValue rwaxValueForKey(Object& self, const std::string& key);
  static plat::ui::AnyValue rwaxValueForKeyPath(Object& self, const std::string& keyPath);
  static bool rwaxBoolForKey(Object& self, const std::string& key);
  static std::optional<plat::ui::MethodTable::Cell> rwaxIvarForKey(Object& self, const std::string& name);

  static ObjectRef _rwaxFindAncestor(Object& self, const Predicate& predicate);
  static ObjectRef rwaxElementIsAncestor(Object& self, const ObjectRef& element);
  static ObjectRef rwaxAncestorIsKindOf(Object& self, const std::string& className);
  static ObjectRef _accessibilityFindDescendant(const ObjectRef& self, const Predicate& predicate);
  static ObjectRef rwaxDescendentOfType(const ObjectRef& self, const std::string& className);
  static ObjectRef rwaxUnignoredDescendant(const ObjectRef& self);
};
