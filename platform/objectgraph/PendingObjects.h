// plat::objectgraph::PendingObjects: one kind of a context's unsaved objects
// (inserted, updated or deleted) by id, with a count per entity, so that the
// question every fetch asks first ("any unsaved change of this entity?") does
// not walk all of them: an import with thousands of updated episodes asks it
// of other entities once per looked-up row.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/objectgraph/ManagedObject.h"
#include "platform/objectgraph/ObjectID.h"

namespace plat::objectgraph {

class PendingObjects {
 public:
  using Map = std::unordered_map<ObjectID, ObjectRef>;

  Map::const_iterator begin() const { return objects_.begin(); }
  Map::const_iterator end() const { return objects_.end(); }
  Map::const_iterator find(const ObjectID& id) const { return objects_.find(id); }
  size_t count(const ObjectID& id) const { return objects_.count(id); }
  size_t size() const { return objects_.size(); }
  bool empty() const { return objects_.empty(); }
  bool holds(const std::string& entity) const { return counts_.count(entity) != 0; }

  // Adds the object, or replaces the one held under its id.
  void put(const ObjectID& id, ObjectRef object) {
    if (objects_.insert_or_assign(id, std::move(object)).second) ++counts_[id.entityName()];
  }
  // Adds the object unless one is held under its id.
  void add(const ObjectID& id, ObjectRef object) {
    if (objects_.emplace(id, std::move(object)).second) ++counts_[id.entityName()];
  }
  void erase(const ObjectID& id) {
    auto it = objects_.find(id);
    if (it == objects_.end()) return;
    auto c = counts_.find(id.entityName());
    if (c != counts_.end() && --c->second == 0) counts_.erase(c);
    objects_.erase(it);
  }
  void clear() {
    objects_.clear();
    counts_.clear();
  }

 private:
  Map objects_;
  std::unordered_map<std::string, size_t> counts_;
};

}  // namespace plat::objectgraph
