#include "platform/objectgraph/ManagedObject.h"

#include "platform/objectgraph/ObjectContext.h"

#include <algorithm>
#include <unordered_set>

namespace plat::objectgraph {

namespace {
size_t countToOnes(const EntityDescription& e) {
  size_t n = 0;
  for (const auto& r : e.relationships()) n += r.toMany ? 0 : 1;
  return n;
}
}  // namespace

ManagedObject::ManagedObject(std::weak_ptr<ObjectContext> context, const EntityDescription& entity, ObjectID id)
    : context_(std::move(context)),
      entity_(&entity),
      id_(std::move(id)),
      values_(entity.attributes().size()),
      toOnes_(countToOnes(entity)) {}

size_t ManagedObject::toOneIndex(const std::string& key) const {
  size_t i = 0;
  for (const auto& r : entity_->relationships()) {
    if (r.toMany) continue;
    if (r.name == key) return i;
    ++i;
  }
  return SIZE_MAX;
}

void ManagedObject::fill(const StoreRow& row, bool keepChanged) {
  auto ctx = context_.lock();
  for (size_t i = 0; i < values_.size() && i < row.attributes.size(); ++i) {
    if (keepChanged && changed_.count(entity_->attributes()[i].name)) continue;
    values_[i] = row.attributes[i];
  }
  size_t t = 0;
  for (const auto& r : entity_->relationships()) {
    if (r.toMany) continue;
    if (t < row.toOnes.size() && !(keepChanged && changed_.count(r.name))) {
      toOnes_[t] = row.toOnes[t] && ctx ? ctx->coordinator()->idFor(r.destination, row.toOnes[t]) : ObjectID();
    }
    ++t;
  }
  if (keepChanged) dropUnchangedLists();
  else lists_.clear();
  fault_ = false;
  gone_ = false;
}

void ManagedObject::dropUnchangedLists() {
  for (auto it = lists_.begin(); it != lists_.end();) {
    if (changed_.count(it->first)) ++it;
    else it = lists_.erase(it);
  }
}

Status ManagedObject::fireFault() {
  if (!fault_) return gone_ ? notFoundError("the object's row is gone") : Status();
  auto ctx = context_.lock();
  if (!ctx) return failedPreconditionError("the object's context is gone");
  return ctx->fulfill(*this);
}

void ManagedObject::markChanged(const std::string& key) {
  changed_.insert(key);
  if (auto ctx = context_.lock()) ctx->noteChanged(shared_from_this());
}

ValueRef ManagedObject::value(const std::string& key) {
  fireFault().ignoreError();
  auto it = std::find_if(entity_->attributes().begin(), entity_->attributes().end(),
                         [&](const AttributeDescription& a) { return a.name == key; });
  if (it == entity_->attributes().end()) return nullptr;
  return values_[static_cast<size_t>(it - entity_->attributes().begin())];
}

void ManagedObject::setValue(const std::string& key, ValueRef value) {
  fireFault().ignoreError();
  const auto& attrs = entity_->attributes();
  for (size_t i = 0; i < attrs.size(); ++i) {
    if (attrs[i].name != key) continue;
    const ValueRef& old = values_[i];
    if ((!old && !value) || (old && value && old->equals(*value))) return;
    values_[i] = std::move(value);
    markChanged(key);
    return;
  }
}

std::string ManagedObject::stringValue(const std::string& key) {
  ValueRef v = value(key);
  return v && v->is(Kind::String) ? v->str() : std::string();
}

int64_t ManagedObject::integerValue(const std::string& key) {
  ValueRef v = value(key);
  int64_t n = 0;
  if (v && v->is(Kind::Boolean)) return v->boolValue();
  if (v) v->numberAs(n);
  return n;
}

ObjectID ManagedObject::toOneID(const std::string& key) {
  fireFault().ignoreError();
  size_t i = toOneIndex(key);
  return i == SIZE_MAX ? ObjectID() : toOnes_[i];
}

ObjectRef ManagedObject::toOne(const std::string& key) {
  ObjectID id = toOneID(key);
  auto ctx = context_.lock();
  if (id.isNull() || !ctx) return nullptr;
  ObjectRef target = ctx->objectWithID(id);
  if (target && (target->isDeleted() || !target->fireFault().ok())) return nullptr;
  return target;
}

const RelationshipDescription* ManagedObject::inverseOf(const RelationshipDescription& r) const {
  if (r.inverse.empty()) return nullptr;
  auto ctx = context_.lock();
  const EntityDescription* dest = ctx ? ctx->model().entity(r.destination) : nullptr;
  return dest ? dest->relationship(r.inverse) : nullptr;
}

void ManagedObject::setToOne(const std::string& key, const ObjectRef& target) {
  fireFault().ignoreError();
  size_t i = toOneIndex(key);
  if (i == SIZE_MAX) return;
  ObjectID id = target ? target->objectID() : ObjectID();
  ObjectID old = toOnes_[i];
  if (old == id) return;
  toOnes_[i] = id;
  markChanged(key);
  const RelationshipDescription& r = *entity_->relationship(key);
  const RelationshipDescription* inverse = inverseOf(r);
  auto ctx = context_.lock();
  if (!inverse || !ctx) return;
  if (ObjectRef before = ctx->objectWithID(old); before && !before->isDeleted()) before->unlinkInverse(*inverse, id_, false);
  if (target && !target->isDeleted()) target->linkInverse(*inverse, *this, r);
}

void ManagedObject::unlinkInverse(const RelationshipDescription& r, const ObjectID& other, bool deleting) {
  auto ctx = context_.lock();
  if (!ctx || deleted_) return;
  fireFault().ignoreError();
  if (!r.toMany) {
    size_t i = toOneIndex(r.name);
    if (toOnes_[i] != other) return;
    toOnes_[i] = ObjectID();
    markChanged(r.name);
    return;
  }
  if (ctx->model().storageOf(*entity_, r) == RelationshipStorage::kInverseKey || (deleting && !lists_.count(r.name))) {
    // Nothing to edit here: the other side's key (or the store, for a
    // deleted row) holds the link. The change still counts.
    markChanged(r.name);
    return;
  }
  auto list = ctx->loadedList(*this, r);
  if (!list.ok()) return;
  auto it = std::find((*list)->begin(), (*list)->end(), other);
  if (it == (*list)->end()) return;
  (*list)->erase(it);
  markChanged(r.name);
}

void ManagedObject::linkInverse(const RelationshipDescription& r, ManagedObject& other, const RelationshipDescription& otherSide) {
  auto ctx = context_.lock();
  if (!ctx || deleted_) return;
  fireFault().ignoreError();
  if (!r.toMany) {
    size_t i = toOneIndex(r.name);
    ObjectID before = toOnes_[i];
    if (before == other.objectID()) return;
    if (ObjectRef partner = ctx->objectWithID(before); partner && partner.get() != &other && !partner->isDeleted())
      partner->unlinkInverse(otherSide, id_, false);
    toOnes_[i] = other.objectID();
    markChanged(r.name);
    return;
  }
  if (ctx->model().storageOf(*entity_, r) == RelationshipStorage::kInverseKey) {
    markChanged(r.name);
    return;
  }
  auto list = ctx->loadedList(*this, r);
  if (!list.ok()) return;
  if (std::find((*list)->begin(), (*list)->end(), other.objectID()) != (*list)->end()) return;
  (*list)->push_back(other.objectID());
  markChanged(r.name);
}

std::vector<ObjectRef> ManagedObject::toMany(const std::string& key) {
  auto ctx = context_.lock();
  const RelationshipDescription* r = entity_->relationship(key);
  if (!ctx || !r || !r->toMany) return {};
  auto related = ctx->relatedObjects(*this, *r);
  return related.ok() ? *related : std::vector<ObjectRef>();
}

void ManagedObject::setToMany(const std::string& key, const std::vector<ObjectRef>& targets) {
  auto ctx = context_.lock();
  const RelationshipDescription* r = entity_->relationship(key);
  if (!ctx || !r || !r->toMany) return;
  std::vector<ObjectRef> wanted;
  std::unordered_set<ObjectID> wantedIDs;
  for (const auto& t : targets)
    if (t && t->entityName() == r->destination && !t->isDeleted() && wantedIDs.insert(t->objectID()).second) wanted.push_back(t);
  std::vector<ObjectRef> had = toMany(key);
  std::unordered_set<ObjectID> hadIDs;
  for (const auto& o : had) hadIDs.insert(o->objectID());
  bool keptAsKey = ctx->model().storageOf(*entity_, *r) == RelationshipStorage::kInverseKey;
  if (keptAsKey) {
    if (hadIDs == wantedIDs) return;
    markChanged(key);
  } else {
    auto list = ctx->loadedList(*this, *r);
    if (!list.ok()) return;
    std::vector<ObjectID> ids;
    for (const auto& t : wanted) ids.push_back(t->objectID());
    // Deleted members still in the list leave with the rewrite.
    if (**list == ids) return;
    **list = std::move(ids);
    markChanged(key);
  }
  const RelationshipDescription* inverse = inverseOf(*r);
  if (!inverse) return;
  for (const auto& o : had)
    if (!wantedIDs.count(o->objectID())) o->unlinkInverse(*inverse, id_, false);
  for (const auto& o : wanted)
    if (!hadIDs.count(o->objectID())) o->linkInverse(*inverse, *this, *r);
}

void ManagedObject::addToMany(const std::string& key, const ObjectRef& target) {
  if (!target) return;
  std::vector<ObjectRef> now = toMany(key);
  if (std::find(now.begin(), now.end(), target) != now.end()) return;
  now.push_back(target);
  setToMany(key, now);
}

void ManagedObject::removeFromMany(const std::string& key, const ObjectRef& target) {
  if (!target) return;
  std::vector<ObjectRef> now = toMany(key);
  auto it = std::find(now.begin(), now.end(), target);
  if (it == now.end()) return;
  now.erase(it);
  setToMany(key, now);
}

PredicateValue ManagedObject::valueForKeyPath(const std::vector<std::string>& path) const {
  auto* self = const_cast<ManagedObject*>(this);
  if (path.empty()) return PredicateValue{};
  const std::string& key = path[0];
  if (entity_->attribute(key)) return path.size() == 1 ? PredicateValue::fromValue(self->value(key)) : PredicateValue{};
  const RelationshipDescription* r = entity_->relationship(key);
  if (!r) return PredicateValue{};
  if (!r->toMany) {
    if (path.size() == 1) {
      ObjectID id = self->toOneID(key);
      return id.isNull() ? PredicateValue{} : PredicateValue{id};
    }
    ObjectRef target = self->toOne(key);
    if (!target) return PredicateValue{};
    return target->valueForKeyPath(std::vector<std::string>(path.begin() + 1, path.end()));
  }
  if (path.size() == 2 && path[1] == "@count") return PredicateValue{static_cast<int64_t>(self->toMany(key).size())};
  return PredicateValue{};
}

}  // namespace plat::objectgraph
