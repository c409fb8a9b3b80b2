// plat::objectgraph::ManagedObject: one object of a context.
//
// An object is a fault until something reads it: then its row is read (from
// its coordinator's row cache or the store). Attribute values are plat::Value
// of the attribute's kind (integers keep their width, dates are dates,
// booleans booleans); NULL is a null ValueRef. Writers mark the object
// updated only when a value really changes, so unchanged data produces no
// change notifications.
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
  bool isUpdated() const { return !inserted_ && !deleted_ && !changed_.empty(); }
  // Keys changed since the last save (every set key for an inserted object).
  const std::set<std::string>& changedKeys() const { return changed_; }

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
  // Replaces the objects of a many-to-many or ordered relationship.
  void setToMany(const std::string& key, const std::vector<ObjectRef>& targets);

  PredicateValue valueForKeyPath(const std::vector<std::string>& path) const override;
  ObjectID selfID() const override { return id_; }

 private:
  friend class ObjectContext;
  void fill(const StoreRow& row, bool keepChanged);
  void markChanged(const std::string& key);
  size_t toOneIndex(const std::string& key) const;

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
  std::set<std::string> changed_;
};

}  // namespace plat::objectgraph
