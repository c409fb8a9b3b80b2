// BWResultsObject: one row of a results controller: a library object, a
// plain value, or a placeholder row.
//
// Library objects are equal when they are the same object; values by value
// (two distinct but equal values are the same row); placeholders are fresh
// unique identifiers, equal to nothing but themselves. A default-made one is
// absent.
#pragma once

#include <cstddef>
#include <string>

#include "platform/objectgraph/ManagedObject.h"
#include "platform/value/Value.h"

class BWResultsObject {
 public:
  BWResultsObject() = default;
  BWResultsObject(std::nullptr_t) {}                                                       // NOLINT
  BWResultsObject(plat::objectgraph::ObjectRef object) : object_(std::move(object)) {}     // NOLINT
  BWResultsObject(plat::ValueRef value) : value_(std::move(value)) {}                      // NOLINT
  // A new unique identifier.
  static BWResultsObject placeholder();

  explicit operator bool() const { return object_ || value_; }
  const plat::objectgraph::ObjectRef& managedObject() const { return object_; }
  const plat::ValueRef& value() const { return value_; }
  bool isPlaceholder() const { return placeholder_; }

  friend bool operator==(const BWResultsObject& a, const BWResultsObject& b);
  friend bool operator!=(const BWResultsObject& a, const BWResultsObject& b) { return !(a == b); }
  size_t hash() const;
  std::string description() const;

 private:
  plat::objectgraph::ObjectRef object_;
  plat::ValueRef value_;
  bool placeholder_ = false;
};
