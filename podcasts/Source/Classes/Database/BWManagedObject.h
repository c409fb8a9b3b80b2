// BWManagedObject: the typed face of one library object.
//
// The library's entity classes (BWPodcast, BWEpisode, BWPlaylist, ...) are
// light handles over a plat::objectgraph object: copy them freely, test them
// for null, use them only on their context's queue. Every writer goes through
// the object's setValue, which stores (and announces the key) only when the
// value differs, so unchanged data produces no change notifications.
//
// Dates are read and written as seconds since 2001-01-01 00:00:00 UTC; a
// missing date reads as 0 (never), and 0 is stored as a date of 0.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objectgraph/ObjectContext.h"

class BWManagedObject {
 public:
  using ObjectRef = plat::objectgraph::ObjectRef;
  using ObjectID = plat::objectgraph::ObjectID;
  using Context = plat::objectgraph::ObjectContext;

  BWManagedObject() = default;
  explicit BWManagedObject(ObjectRef object) : object_(std::move(object)) {}

  explicit operator bool() const { return object_ != nullptr; }
  const ObjectRef& object() const { return object_; }
  ObjectID objectID() const { return object_ ? object_->objectID() : ObjectID(); }
  // The object's context (null for a null handle or a context that is gone).
  std::shared_ptr<Context> context() const { return object_ ? object_->context() : nullptr; }
  bool isDeleted() const { return object_ && object_->isDeleted(); }
  friend bool operator==(const BWManagedObject& a, const BWManagedObject& b) { return a.object_ == b.object_; }
  friend bool operator!=(const BWManagedObject& a, const BWManagedObject& b) { return a.object_ != b.object_; }

  std::string uuid() const { return string("uuid"); }

  // Typed reads; a missing value gives the neutral answer.
  plat::ValueRef value(const std::string& key) const;
  bool isNull(const std::string& key) const;
  std::string string(const std::string& key) const;
  std::optional<std::string> optionalString(const std::string& key) const;
  bool boolean(const std::string& key) const;
  int64_t int64(const std::string& key) const;
  double real(const std::string& key) const;
  double date(const std::string& key) const;

  // Typed writes (through the object's change check).
  void setValue(const std::string& key, plat::ValueRef value) const;
  void setString(const std::string& key, const std::optional<std::string>& text) const;
  void setBoolean(const std::string& key, bool b) const;
  void setInt64(const std::string& key, int64_t n) const;
  void setInt32(const std::string& key, int32_t n) const;
  void setReal(const std::string& key, double d) const;
  void setDate(const std::string& key, double seconds) const;

  // A new object of the entity; a store failure is logged and raised.
  static ObjectRef insertObject(Context& ctx, const std::string& entity);
  // The object for the id; null for a null id and for an object the store no
  // longer has (another context deleted it). Any other store error is logged
  // and raised when `raise`, else logged and answered with null.
  static ObjectRef existingObject(Context& ctx, const ObjectID& id, bool raise = true);

  // The bit `index` of the 64-bit "flags" attribute; the writer stores only
  // when the bit changes.
  bool stateForFlag(int index) const;
  void setFlag(int index, bool state) const;

 protected:
  ObjectRef object_;
};

// Handles of one entity class over a list of objects.
template <typename T>
std::vector<T> bwWrap(const std::vector<plat::objectgraph::ObjectRef>& objects) {
  std::vector<T> out;
  out.reserve(objects.size());
  for (const auto& o : objects)
    if (o) out.emplace_back(o);
  return out;
}

template <typename T>
std::vector<plat::objectgraph::ObjectRef> bwUnwrap(const std::vector<T>& handles) {
  std::vector<plat::objectgraph::ObjectRef> out;
  out.reserve(handles.size());
  for (const auto& h : handles)
    if (h) out.push_back(h.object());
  return out;
}
