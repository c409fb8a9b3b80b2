// plat::objectgraph::ManagedObject: one object of a context.
//
// An object is a fault until something reads it: then its row is read (from
// its coordinator's row cache or the store). Attribute values are plat::Value
// of the attribute's kind (integers keep their width, dates are dates,
// booleans booleans); NULL is a null ValueRef. Writers mark the object
// updated only when a value really changes, so unchanged data produces no
// change notifications.
//
// Relationships with an inverse are kept in step on both sides: setting a
// to-one, replacing or changing a to-many also changes the other side of
// every object it reaches (a to-one target's previous partner lets go of it),
// and each object so touched counts as updated, so its save writes both
// sides and merges refresh both.
//
// Use an object only on its context's queue; it keeps its context weakly.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/objectgraph/ObjectID.h"
#include "platform/objectgraph/ObjectModel.h"
#include "platform/objectgraph/Predicate.h"
#include "platform/objectgraph/SaveNotification.h"
#include "platform/status/Status.h"

namespace plat::objectgraph {

struct StoreRow;

class ManagedObject : public PredicateSubject, public std::enable_shared_from_this<ManagedObject> {
 public:
  ManagedObject(std::weak_ptr<ObjectContext> context, const EntityDescription& entity, ObjectID id);

  const ObjectID& objectID() const { return id_; }
  const EntityDescription& entity() const { return *entity_; }
  const std::string& entityName() const { return entity_->name(); }
  std::shared_ptr<ObjectContext> context() const { return context_.lock(); }

  bool isFault() const { return fault_; }
  bool isInserted() const { return inserted_; }
  bool isDeleted() const { return deleted_; }
  bool isUpdated() const { return !inserted_ && !deleted_ && changedCount_ > 0; }
  // Keys changed since the last save (every set key for an inserted object).
  const std::set<std::string>& changedKeys() const;

  // Reads the row now; NotFound when the store no longer has it.
  Status fireFault();

  ValueRef value(const std::string& key);
  void setValue(const std::string& key, ValueRef value);
  std::string stringValue(const std::string& key);  // empty when NULL
  int64_t integerValue(const std::string& key);     // 0 when NULL

  ObjectRef toOne(const std::string& key);
  ObjectID toOneID(const std::string& key);
  void setToOne(const std::string& key, const ObjectRef& target);
  // A to-many relationship's objects (seeing the context's unsaved changes
  // for relationships kept by the destination's key).
  std::vector<ObjectRef> toMany(const std::string& key);
  // Replaces the objects of a to-many relationship (in this order, for an
  // ordered one; a target given twice counts once).
  void setToMany(const std::string& key, const std::vector<ObjectRef>& targets);
  // Adds one object at the end / takes one out.
  void addToMany(const std::string& key, const ObjectRef& target);
  void removeFromMany(const std::string& key, const ObjectRef& target);

  PredicateValue valueForKeyPath(const std::vector<std::string>& path) const override;
  ObjectID selfID() const override { return id_; }

 private:
  friend class ObjectContext;
  void fill(StoreRow&& row, bool keepChanged);
  // Forgets the to-many lists read from the store (changed ones stay).
  void dropUnchangedLists();
  // Changes by property number (see EntityDescription::propertyIndex).
  bool isChanged(size_t property) const {
    if (property < 64) return (changedLow_ >> property) & 1;
    size_t w = property / 64 - 1;
    return w < changedHigh_.size() && ((changedHigh_[w] >> (property % 64)) & 1);
  }
  bool isChanged(const std::string& key) const;
  void setChangedBit(size_t property);
  void clearChanged();
  void markChanged(size_t property);
  size_t toOneIndex(const std::string& key) const;
  // The relationship of the destination that points back, or null.
  const RelationshipDescription* inverseOf(const RelationshipDescription& r) const;
  // Takes `other` out of this object's relationship `r`, changing nothing
  // on the other side. `deleting`: `other` is being deleted, so a list not
  // read yet stays unread (the store drops the deleted row's links).
  void unlinkInverse(const RelationshipDescription& r, const ObjectID& other, bool deleting);
  // Puts `other` into this object's relationship `r`; when `r` is a to-one
  // that held another object, that one lets go of this one (through
  // `otherSide`, its relationship to this entity).
  void linkInverse(const RelationshipDescription& r, ManagedObject& other, const RelationshipDescription& otherSide);

  std::weak_ptr<ObjectContext> context_;
  const EntityDescription* entity_;
  ObjectID id_;
  bool fault_ = true;
  bool gone_ = false;
  bool inserted_ = false;
  bool deleted_ = false;
  std::vector<ValueRef> values_;
  std::vector<ObjectID> toOnes_;
  std::map<std::string, std::vector<ObjectID>> lists_;
  // Changed properties as bits: the first 64 inline, more only for
  // entities that have them.
  uint64_t changedLow_ = 0;
  std::vector<uint64_t> changedHigh_;
  size_t changedCount_ = 0;
  mutable std::set<std::string> changedNames_;
};

}  // namespace plat::objectgraph
