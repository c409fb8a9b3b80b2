/*
 * Holds one object's lazily read values, its record of changes and its relationship edits.
 * Attribute and to-one accessors fire the fault first; the context then reads the row and hands it
 * back through fill. A write stores the new value and goes through markChanged, which sets a bit
 * and reports the object to the context. Relationship writes change this side first, then have the
 * objects at the other end edit theirs through unlinkInverse and linkInverse. Bits use one
 * numbering, attributes first and relationships after them. The sort helpers order objects by
 * descriptors and settle ties by id.
 */
#include "platform/objectgraph/ManagedObject.h"

#include <algorithm>
#include <unordered_set>

#include "platform/objectgraph/ObjectContext.h"

namespace plat::objectgraph {

namespace {
// Pointer subtraction gives the position, so r must be an element of e's own relationship vector;
// a copy of the description would give a meaningless number.
size_t indexOf(const EntityDescription& e, const RelationshipDescription& r) {
  return static_cast<size_t>(&r - e.relationships().data());
}
}  // namespace

// The value vectors get their size here and keep it. toOnes_ has slots for to-one relationships
// alone, so it is indexed by toOneSlot, not by relationship index. The entity is kept as a bare
// pointer and must outlive the object.
ManagedObject::ManagedObject(std::weak_ptr<ObjectContext> context, const EntityDescription& entity, ObjectID id)
    : context_(std::move(context)),
      entity_(&entity),
      id_(std::move(id)),
      values_(entity.attributes().size()),
      toOnes_(entity.toOneCount()) {}

// Callers test for SIZE_MAX, the answer for a key that names no relationship.
size_t ManagedObject::toOneIndex(const std::string& key) const {
  size_t r = entity_->relationshipIndex(key);
  return r == EntityDescription::kNoProperty ? SIZE_MAX : entity_->toOneSlot(r);
}

// Rebuilt from the bits on each call into one shared set, so a reference kept from an earlier call
// sees its contents change.
const std::set<std::string>& ManagedObject::changedKeys() const {
  changedNames_.clear();
  for (size_t i = 0, n = entity_->propertyCount(); i < n; ++i)
    if (isChanged(i)) changedNames_.insert(entity_->propertyName(i));
  return changedNames_;
}

bool ManagedObject::isChanged(const std::string& key) const {
  size_t i = entity_->propertyIndex(key);
  return i != EntityDescription::kNoProperty && isChanged(i);
}

// Properties 0 to 63 live in changedLow_ and the rest in changedHigh_, which grows on demand.
// Property 130 goes to word 130 / 64 - 1 = 1, bit 130 % 64 = 2. The early return keeps
// changedCount_ a count of distinct properties, which isUpdated and fill rely on.
void ManagedObject::setChangedBit(size_t property) {
  if (isChanged(property)) return;
  if (property < 64) {
    changedLow_ |= uint64_t{1} << property;
  } else {
    size_t w = property / 64 - 1;
    if (changedHigh_.size() <= w) changedHigh_.resize(w + 1);
    changedHigh_[w] |= uint64_t{1} << (property % 64);
  }
  ++changedCount_;
}

void ManagedObject::clearChanged() {
  changedLow_ = 0;
  changedHigh_.clear();
  changedCount_ = 0;
}

// A deleted object still gets its bit but is not reported, so it cannot turn up among the updated
// objects as well.
void ManagedObject::markChanged(size_t property) {
  setChangedBit(property);
  if (deleted_) return;
  if (auto ctx = context_.lock()) ctx->noteChanged(shared_from_this());
}

// Takes the values out of a store row. With keepChanged, properties changed in memory win over the
// row; without it the row overwrites them, though the changed bits themselves stay as they are.
void ManagedObject::fill(StoreRow&& row, bool keepChanged) {
  auto ctx = context_.lock();
  // With nothing changed there is nothing to protect, so the per-property tests are skipped and
  // the lists are cleared in one go.
  keepChanged = keepChanged && changedCount_ > 0;
  for (size_t i = 0; i < values_.size() && i < row.attributes.size(); ++i) {
    if (keepChanged && isChanged(i)) continue;
    values_[i] = std::move(row.attributes[i]);
  }
  const size_t attributes = values_.size();
  const auto& rels = entity_->relationships();
  for (size_t r = 0; r < rels.size(); ++r) {
    size_t t = entity_->toOneSlot(r);
    if (t == EntityDescription::kNoProperty || t >= row.toOnes.size()) continue;
    // Relationship bits follow the attribute bits: with 5 attributes, relationship 2 is property
    // 7.
    if (keepChanged && isChanged(attributes + r)) continue;
    // A zero key means no target. Ids come from the coordinator, so a context that is gone also
    // leaves the slot null.
    toOnes_[t] = row.toOnes[t] && ctx ? ctx->coordinator()->idFor(*entity_->destinationOf(r), row.toOnes[t]) : ObjectID();
  }
  if (keepChanged) dropUnchangedLists();
  else lists_.clear();
  // Both flags fall together: a row that was found again also ends an earlier "gone" state.
  fault_ = false;
  gone_ = false;
}

// lists_ is keyed by relationship name, so the lookup goes through the isChanged overload that
// takes a name. A dropped list is read again at its next use.
void ManagedObject::dropUnchangedLists() {
  for (auto it = lists_.begin(); it != lists_.end();) {
    if (isChanged(it->first)) ++it;
    else it = lists_.erase(it);
  }
}

Status ManagedObject::fireFault() {
  // A row found missing leaves fault_ false and gone_ true, so later reads get NotFound without
  // asking the store again.
  if (!fault_) return gone_ ? notFoundError("the object's row is gone") : Status();
  auto ctx = context_.lock();
  if (!ctx) return failedPreconditionError("the object's context is gone");
  return ctx->fulfill(*this);
}

// A failed read is not reported here: the slot is returned as it stands, which is null if nothing
// has filled it. Callers that must tell a NULL from a failed read call fireFault themselves.
ValueRef ManagedObject::value(const std::string& key) {
  fireFault().ignoreError();
  size_t i = entity_->attributeIndex(key);
  return i == EntityDescription::kNoProperty ? nullptr : values_[i];
}

void ManagedObject::setValue(const std::string& key, ValueRef value) {
  // Read first, so the comparison below is with the stored value and not with an empty slot.
  fireFault().ignoreError();
  size_t i = entity_->attributeIndex(key);
  if (i == EntityDescription::kNoProperty) return;
  const ValueRef& old = values_[i];
  // Two nulls or two equal values count as no change: no bit is set and no notification follows.
  if ((!old && !value) || (old && value && old->equals(*value))) return;
  values_[i] = std::move(value);
  markChanged(i);
}

std::string ManagedObject::stringValue(const std::string& key) {
  ValueRef v = value(key);
  return v && v->is(Kind::String) ? v->str() : std::string();
}

// Booleans answer 1 or 0. The others go through numberAs into n, which starts at 0 for the null
// case.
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

// Stricter than toOneID: the id may be set and the answer still null, because the target is
// deleted, its row cannot be read or the context is gone. A target returned from here has had its
// row read.
ObjectRef ManagedObject::toOne(const std::string& key) {
  ObjectID id = toOneID(key);
  auto ctx = context_.lock();
  if (id.isNull() || !ctx) return nullptr;
  ObjectRef target = ctx->objectWithID(id);
  if (target && (target->isDeleted() || !target->fireFault().ok())) return nullptr;
  return target;
}

const RelationshipDescription* ManagedObject::inverseOf(const RelationshipDescription& r) const {
  return entity_->inverseOf(indexOf(*entity_, r));
}

// Moving A from X to Y stores Y in A, has X drop A, then has Y take A. If Y's inverse is a to-one
// that held B, linkInverse also makes B let go of Y.
void ManagedObject::setToOne(const std::string& key, const ObjectRef& target) {
  fireFault().ignoreError();
  size_t r = entity_->relationshipIndex(key);
  if (r == EntityDescription::kNoProperty || entity_->toOneSlot(r) == EntityDescription::kNoProperty) return;
  size_t i = entity_->toOneSlot(r);
  ObjectID id = target ? target->objectID() : ObjectID();
  ObjectID old = toOnes_[i];
  if (old == id) return;
  // This side is written before the others are called. They edit only their own side, so the calls
  // do not come back here.
  toOnes_[i] = id;
  markChanged(values_.size() + r);
  const RelationshipDescription* inverse = entity_->inverseOf(r);
  auto ctx = context_.lock();
  if (!inverse || !ctx) return;
  if (ObjectRef before = ctx->objectWithID(old); before && !before->isDeleted()) before->unlinkInverse(*inverse, id_, false);
  if (target && !target->isDeleted()) target->linkInverse(*inverse, *this, entity_->relationships()[r]);
}

// Edits this object's side alone. A deleted object is left as it was, since its links go with it.
void ManagedObject::unlinkInverse(const RelationshipDescription& r, const ObjectID& other, bool deleting) {
  auto ctx = context_.lock();
  if (!ctx || deleted_) return;
  fireFault().ignoreError();
  size_t ri = indexOf(*entity_, r);
  size_t property = values_.size() + ri;
  if (!r.toMany) {
    size_t i = entity_->toOneSlot(ri);
    // The slot may already name another object; only a link to `other` is cleared, so a newer link
    // survives.
    if (toOnes_[i] != other) return;
    toOnes_[i] = ObjectID();
    markChanged(property);
    return;
  }
  if (entity_->storageOf(ri) == RelationshipStorage::kInverseKey || (deleting && !lists_.count(r.name))) {
    // Nothing to edit here: the other side's key (or the store, for a
    // deleted row) holds the link. The change still counts.
    markChanged(property);
    return;
  }
  // loadedList hands out a pointer into lists_, so the erase below edits the kept list itself,
  // which save later reads.
  auto list = ctx->loadedList(*this, r);
  if (!list.ok()) return;
  auto it = std::find((*list)->begin(), (*list)->end(), other);
  if (it == (*list)->end()) return;
  (*list)->erase(it);
  markChanged(property);
}

// The counterpart of unlinkInverse. A link that is already there returns early without marking a
// change.
void ManagedObject::linkInverse(const RelationshipDescription& r, ManagedObject& other, const RelationshipDescription& otherSide) {
  auto ctx = context_.lock();
  if (!ctx || deleted_) return;
  fireFault().ignoreError();
  size_t ri = indexOf(*entity_, r);
  size_t property = values_.size() + ri;
  if (!r.toMany) {
    size_t i = entity_->toOneSlot(ri);
    ObjectID before = toOnes_[i];
    if (before == other.objectID()) return;
    // The partner displaced from a to-one must drop its own link, or two objects would name this
    // one. The test against `other` keeps the object being linked from losing the link its caller
    // has just set.
    if (ObjectRef partner = ctx->objectWithID(before); partner && partner.get() != &other && !partner->isDeleted())
      partner->unlinkInverse(otherSide, id_, false);
    toOnes_[i] = other.objectID();
    markChanged(property);
    return;
  }
  // The link is stored as the key on `other`, which the caller has set; this side only records
  // that it changed.
  if (entity_->storageOf(ri) == RelationshipStorage::kInverseKey) {
    markChanged(property);
    return;
  }
  auto list = ctx->loadedList(*this, r);
  if (!list.ok()) return;
  if (std::find((*list)->begin(), (*list)->end(), other.objectID()) != (*list)->end()) return;
  (*list)->push_back(other.objectID());
  markChanged(property);
}

// An unknown key, a to-one key, a context that is gone and a failed read give an empty vector
// alike.
std::vector<ObjectRef> ManagedObject::toMany(const std::string& key) {
  auto ctx = context_.lock();
  const RelationshipDescription* r = entity_->relationship(key);
  if (!ctx || !r || !r->toMany) return {};
  auto related = ctx->relatedObjects(*this, *r);
  return related.ok() ? *related : std::vector<ObjectRef>();
}

void ManagedObject::setToMany(const std::string& key, const std::vector<ObjectRef>& targets) {
  auto ctx = context_.lock();
  size_t ri = entity_->relationshipIndex(key);
  if (!ctx || ri == EntityDescription::kNoProperty) return;
  const RelationshipDescription& r = entity_->relationships()[ri];
  if (!r.toMany) return;
  std::vector<ObjectRef> wanted;
  std::unordered_set<ObjectID> wantedIDs;
  // Nulls, objects of another entity, deleted objects and repeats are dropped. insert().second is
  // true the first time an id is seen, so the caller's order is kept.
  for (const auto& t : targets)
    if (t && t->entityName() == r.destination && !t->isDeleted() && wantedIDs.insert(t->objectID()).second) wanted.push_back(t);
  // Read before anything changes: the differences below are taken against these members.
  std::vector<ObjectRef> had = toMany(key);
  std::unordered_set<ObjectID> hadIDs;
  for (const auto& o : had) hadIDs.insert(o->objectID());
  if (entity_->storageOf(ri) == RelationshipStorage::kInverseKey) {
    // Members found by their key have no order of their own, so [A, B] against [B, A] is no
    // change. The list branch below compares vectors, where the same swap is a change.
    if (hadIDs == wantedIDs) return;
  } else {
    auto list = ctx->loadedList(*this, r);
    if (!list.ok()) return;
    std::vector<ObjectID> ids;
    for (const auto& t : wanted) ids.push_back(t->objectID());
    // Deleted members still in the list leave with the rewrite.
    if (**list == ids) return;
    **list = std::move(ids);
  }
  markChanged(values_.size() + ri);
  const RelationshipDescription* inverse = entity_->inverseOf(ri);
  if (!inverse) return;
  // Going from {A, B} to {B, C}, A is unlinked, C is linked and B is not touched or marked. For
  // members that hold the key, these calls make the edit that gets saved.
  for (const auto& o : had)
    if (!wantedIDs.count(o->objectID())) o->unlinkInverse(*inverse, id_, false);
  for (const auto& o : wanted)
    if (!hadIDs.count(o->objectID())) o->linkInverse(*inverse, *this, r);
}

// Rewrites the whole membership through setToMany, so its filters and its updates of the other
// side apply here too. Membership is tested by pointer, so target should be this context's own
// object.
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

// Walks one key per call and recurses into a to-one target with the rest of the path. An attribute
// must come last, and a to-many answers only "@count". Unknown keys, null targets and other shapes
// give an empty value, not an error.
PredicateValue ManagedObject::valueForKeyPath(const std::vector<std::string>& path) const {
  // Reading may fire faults and load lists, which changes the object although the interface is
  // const.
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

namespace plat::objectgraph {

namespace {

// Temporary ids sort after permanent ones, so unsaved objects come last among ties.
int compareIDsForSort(const ObjectID& x, const ObjectID& y) {
  if (x.isTemporary() != y.isTemporary()) return x.isTemporary() ? 1 : -1;
  if (x == y) return 0;
  return x < y ? -1 : 1;
}

}  // namespace

// Folds ASCII letters alone, so "ABC" sorts as "abc" while other bytes, including those of
// multibyte characters, compare as they are.
static PredicateValue sortKey(const ValueRef& value, const SortDescriptor& sd) {
  if (sd.caseInsensitive && value && value->is(Kind::String)) {
    std::string folded = value->str();
    for (char& ch : folded)
      if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return PredicateValue::fromValue(Value::string(folded));
  }
  return PredicateValue::fromValue(value);
}

int compareForSort(ManagedObject& a, ManagedObject& b, const std::vector<SortDescriptor>& descriptors) {
  for (const auto& sd : descriptors) {
    int c = comparePredicateValues(sortKey(a.value(sd.key), sd), sortKey(b.value(sd.key), sd));
    if (c != 0) return sd.ascending ? c : -c;
  }
  // The id decides when the descriptors tie, and ignores their direction.
  return compareIDsForSort(a.objectID(), b.objectID());
}

void sortForDescriptors(std::vector<std::shared_ptr<ManagedObject>>& objects,
                        const std::vector<SortDescriptor>& descriptors) {
  // No descriptors still orders: every object ties, so by key.
  if (objects.size() < 2) return;
  struct Keyed {
    std::vector<PredicateValue> keys;
    std::shared_ptr<ManagedObject> object;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(objects.size());
  // Keys are worked out once per object and before the sort: value() can fire a fault, which
  // should not happen inside a comparison. The objects are moved out here, leaving null entries
  // until the last loop puts them back.
  for (auto& o : objects) {
    Keyed k;
    k.keys.reserve(descriptors.size());
    for (const auto& sd : descriptors) k.keys.push_back(sortKey(o->value(sd.key), sd));
    k.object = std::move(o);
    keyed.push_back(std::move(k));
  }
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    for (size_t i = 0; i < descriptors.size(); ++i) {
      const int c = comparePredicateValues(a.keys[i], b.keys[i]);
      if (c != 0) return descriptors[i].ascending ? c < 0 : c > 0;
    }
    // std::sort does not keep equal elements in order; the id makes the result the same for the
    // same objects.
    return compareIDsForSort(a.object->objectID(), b.object->objectID()) < 0;
  });
  for (size_t i = 0; i < objects.size(); ++i) objects[i] = std::move(keyed[i].object);
}

}  // namespace plat::objectgraph
