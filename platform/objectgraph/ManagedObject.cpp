#include "platform/objectgraph/ManagedObject.h"

#include "platform/objectgraph/ObjectContext.h"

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
  for (auto it = lists_.begin(); it != lists_.end();) {
    if (keepChanged && changed_.count(it->first)) ++it;
    else it = lists_.erase(it);
  }
  fault_ = false;
  gone_ = false;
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

void ManagedObject::setToOne(const std::string& key, const ObjectRef& target) {
  fireFault().ignoreError();
  size_t i = toOneIndex(key);
  if (i == SIZE_MAX) return;
  ObjectID id = target ? target->objectID() : ObjectID();
  if (toOnes_[i] == id) return;
  toOnes_[i] = id;
  markChanged(key);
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
  if (!ctx || !r || ctx->model().storageOf(*entity_, *r) != RelationshipStorage::kJoinTableOwner) return;
  std::vector<ObjectID> ids;
  for (const auto& t : targets)
    if (t) ids.push_back(t->objectID());
  auto it = lists_.find(key);
  if (it != lists_.end() && it->second == ids) return;
  lists_[key] = std::move(ids);
  markChanged(key);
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
