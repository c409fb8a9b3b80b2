/*
 * Turns a property list into a checked, read-only object model and answers questions about its
 * entities, properties and relationship storage. The file and byte readers both decode and then
 * hand over to fromValue, which stops at the first error and returns no partial model. It reads
 * the entities one by one, then checks links between them, then derives slots, pointers and
 * storage kinds, and last hashes each entity. That order matters, because each pass relies on what
 * the earlier ones have filled in or proved.
 */
#include "platform/objectgraph/ObjectModel.h"

#include <cstdint>
#include <cstdio>

#include "platform/plist/Plist.h"

namespace plat::objectgraph {

namespace {

struct TypeName {
  const char* name;
  AttributeType type;
  const char* sql;
};

// Serves lookups both ways: model text to type when reading, and type to name or SQL column type
// afterwards. The names also go into the version hashes, so renaming one changes the hash of every
// entity that has an attribute of that type.
constexpr TypeName kTypes[] = {
    {"integer16", AttributeType::kInteger16, "INTEGER"}, {"integer32", AttributeType::kInteger32, "INTEGER"},
    {"integer64", AttributeType::kInteger64, "INTEGER"}, {"double", AttributeType::kDouble, "REAL"},
    {"boolean", AttributeType::kBoolean, "INTEGER"},     {"date", AttributeType::kDate, "REAL"},
    {"string", AttributeType::kString, "TEXT"},          {"binary", AttributeType::kBinary, "BLOB"},
};

// The 64-bit FNV-1a hash as 16 hex digits, zero-padded so that the length is fixed. The
// multiplication wraps modulo 2^64, which is well defined for unsigned numbers. The buffer has one
// more byte for the terminator.
std::string fnv1a(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// A missing entry and one of another kind both come back empty, so callers can't tell them apart.
// Where a value is required, the caller's own check of the result has to refuse the empty string.
std::string stringEntry(const Value& dict, const char* key) {
  ValueRef v = dict.entry(key);
  return v && v->is(Kind::String) ? v->str() : std::string();
}

// Only a real boolean counts: a number 1 reads as false, just as a missing entry does.
bool boolEntry(const Value& dict, const char* key) {
  ValueRef v = dict.entry(key);
  return v && v->is(Kind::Boolean) && v->boolValue();
}

// The default value as the attribute's own kind, or an error.
StatusOr<ValueRef> typedDefault(AttributeType type, const ValueRef& v) {
  auto bad = [&] { return invalidArgumentError("default value does not fit the attribute type"); };
  switch (type) {
    case AttributeType::kInteger16:
    case AttributeType::kInteger32:
    case AttributeType::kInteger64: {
      int64_t n = 0;
      // A boolean default becomes 0 or 1, which fits every integer width.
      if (v->is(Kind::Boolean)) n = v->boolValue();
      else if (!v->is(Kind::Number) || !v->numberAs(n)) return bad();
      // Beyond the attribute's width it would come out as another number.
      if (type == AttributeType::kInteger16) {
        // For example, 40000 is above 32767 and is refused here, while an integer32 attribute
        // takes it.
        if (n < INT16_MIN || n > INT16_MAX) return bad();
        return Value::int16(static_cast<int16_t>(n));
      }
      if (type == AttributeType::kInteger32) {
        if (n < INT32_MIN || n > INT32_MAX) return bad();
        return Value::int32(static_cast<int32_t>(n));
      }
      return Value::int64(n);
    }
    case AttributeType::kDouble:
    case AttributeType::kDate: {
      double d = 0;
      // Dates and numbers are interchangeable here: a date gives its numeric value to a double
      // attribute, and a number becomes a date for a date attribute.
      if (v->is(Kind::Date)) d = v->dateValue();
      else if (!v->is(Kind::Number) || !v->numberAs(d)) return bad();
      return type == AttributeType::kDate ? Value::date(d) : Value::float64(d);
    }
    case AttributeType::kBoolean: {
      if (v->is(Kind::Boolean)) return v;
      int64_t n = 0;
      if (!v->is(Kind::Number) || !v->numberAs(n)) return bad();
      // Any nonzero integer counts as true, so a default of 2 is stored as true.
      return Value::boolean(n != 0);
    }
    case AttributeType::kString:
      if (!v->is(Kind::String)) return bad();
      return v;
    case AttributeType::kBinary:
      if (!v->is(Kind::Data)) return bad();
      return v;
  }
  // Reached only when type holds a value that none of the cases names.
  return bad();
}

}  // namespace

const char* attributeTypeName(AttributeType type) {
  for (const auto& t : kTypes)
    if (t.type == type) return t.name;
  return "?";
}

const char* sqlColumnType(AttributeType type) {
  for (const auto& t : kTypes)
    if (t.type == type) return t.sql;
  return "BLOB";
}

// Accepts 1 to 128 ASCII letters, digits and underscores, not starting with a digit: "a1" passes
// and "1a" does not. The ranges are spelled out so that the locale has no say. Object id parsing
// applies the same rule to its entity part.
bool isValidModelName(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  // joinTableOf builds its table names with this prefix, so no entity may take a name that starts
  // with it.
  if (name.rfind("Z_", 0) == 0) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    if (!(alpha || (digit && i > 0))) return false;
  }
  return true;
}

// The result points into the attributes_ vector, so it holds only as long as the entity lives and
// the vector does not grow.
const AttributeDescription* EntityDescription::attribute(const std::string& name) const {
  auto it = attributeIndex_.find(name);
  return it == attributeIndex_.end() ? nullptr : &attributes_[it->second];
}

const RelationshipDescription* EntityDescription::relationship(const std::string& name) const {
  auto it = relationshipIndex_.find(name);
  return it == relationshipIndex_.end() ? nullptr : &relationships_[it->second];
}

size_t EntityDescription::attributeIndex(const std::string& name) const {
  auto it = attributeIndex_.find(name);
  return it == attributeIndex_.end() ? kNoProperty : it->second;
}

size_t EntityDescription::relationshipIndex(const std::string& name) const {
  auto it = relationshipIndex_.find(name);
  return it == relationshipIndex_.end() ? kNoProperty : it->second;
}

// Numbers attributes and relationships in one range, attributes first: with 3 attributes, the
// relationship at index 1 is property 4. Adding an attribute therefore shifts the number of every
// relationship.
size_t EntityDescription::propertyIndex(const std::string& name) const {
  if (size_t a = attributeIndex(name); a != kNoProperty) return a;
  size_t r = relationshipIndex(name);
  return r == kNoProperty ? kNoProperty : attributes_.size() + r;
}

// Reverses propertyIndex. The argument must be a valid property number; kNoProperty is not checked
// for and would index outside relationships_.
const std::string& EntityDescription::propertyName(size_t property) const {
  return property < attributes_.size() ? attributes_[property].name : relationships_[property - attributes_.size()].name;
}

const EntityDescription* ObjectModel::entity(const std::string& name) const {
  auto it = entityIndex_.find(name);
  return it == entityIndex_.end() ? nullptr : entities_[it->second].get();
}

std::map<std::string, std::string> ObjectModel::versionHashes() const {
  std::map<std::string, std::string> out;
  for (const auto& e : entities_) out[e->name()] = e->versionHash();
  return out;
}

// Decides where a relationship's links are kept, giving matching answers for its two sides. A
// to-many side whose inverse is to-one normally uses the inverse's key, but an ordered one gets a
// join table instead. A to-many relationship without an inverse owns its own table.
RelationshipStorage ObjectModel::storageOf(const EntityDescription& entity, const RelationshipDescription& r) const {
  if (!r.toMany) return RelationshipStorage::kForeignKey;
  const EntityDescription* dest = this->entity(r.destination);
  const RelationshipDescription* inverse = dest && !r.inverse.empty() ? dest->relationship(r.inverse) : nullptr;
  if (inverse && !inverse->toMany && !r.ordered) return RelationshipStorage::kInverseKey;
  if (inverse && inverse->toMany) {
    // The ordered side keeps the positions, so it owns the table.
    if (r.ordered != inverse->ordered) return r.ordered ? RelationshipStorage::kJoinTableOwner : RelationshipStorage::kJoinTableMirror;
    // With equal ordering flags, the side whose "Entity.relationship" text sorts first owns the
    // table. For Person.groups and Group.members, "Group.members" is smaller, so Person.groups is
    // the mirror. A relationship that is its own inverse compares equal and stays the owner.
    std::string mine = entity.name() + "." + r.name;
    std::string theirs = dest->name() + "." + inverse->name;
    if (theirs < mine) return RelationshipStorage::kJoinTableMirror;
  }
  return RelationshipStorage::kJoinTableOwner;
}

// Both sides must arrive at the same table, so a mirror builds the name from the owner's entity
// and relationship: Person.groups and Group.members both give "Z_Group_members". The name means
// something only for the two join table kinds, and the storage kind is not checked here.
std::string ObjectModel::joinTableOf(const EntityDescription& entity, const RelationshipDescription& r) const {
  if (storageOf(entity, r) == RelationshipStorage::kJoinTableMirror) {
    return "Z_" + r.destination + "_" + r.inverse;
  }
  return "Z_" + entity.name() + "_" + r.name;
}

StatusOr<std::shared_ptr<const ObjectModel>> ObjectModel::readFile(const std::string& path) {
  plist::Error err;
  ValueRef root = plist::readFile(path, &err);
  if (!root) return invalidArgumentError("cannot read model " + path + ": " + err.description);
  auto model = fromValue(*root);
  if (!model.ok()) return model.status().withContext(path);
  return model;
}

StatusOr<std::shared_ptr<const ObjectModel>> ObjectModel::fromBytes(const void* bytes, size_t length) {
  plist::Error err;
  ValueRef root = plist::decode(bytes, length, &err);
  if (!root) return invalidArgumentError("model is not a property list: " + err.description);
  return fromValue(*root);
}

StatusOr<std::shared_ptr<const ObjectModel>> ObjectModel::fromValue(const Value& root) {
  if (!root.is(Kind::Dictionary)) return invalidArgumentError("model root is not a dictionary");
  auto model = std::make_shared<ObjectModel>();
  model->name_ = stringEntry(root, "name");
  // A missing version, or one that is not a number, leaves the member's initial value; a number
  // that does not convert is an error.
  if (ValueRef v = root.entry("version"); v && v->is(Kind::Number)) {
    if (!v->numberAs(model->version_)) return invalidArgumentError("model version is not an integer");
  }
  ValueRef entities = root.entry("entities");
  if (!entities || !entities->is(Kind::Array)) return invalidArgumentError("model has no entity list");
  for (const ValueRef& ev : entities->elements()) {
    if (!ev->is(Kind::Dictionary)) return invalidArgumentError("entity is not a dictionary");
    auto e = std::make_shared<EntityDescription>();
    e->name_ = stringEntry(*ev, "name");
    if (!isValidModelName(e->name_)) return invalidArgumentError("bad entity name \"" + e->name_ + "\"");
    if (model->entityIndex_.count(e->name_)) return invalidArgumentError("entity " + e->name_ + " twice");
    // Attributes and relationships share one set of names, because propertyIndex looks a name up
    // in both.
    auto propertyTaken = [&](const std::string& n) { return e->attributeIndex_.count(n) || e->relationshipIndex_.count(n); };
    if (ValueRef attrs = ev->entry("attributes")) {
      if (!attrs->is(Kind::Array)) return invalidArgumentError(e->name_ + ": attributes is not a list");
      for (const ValueRef& av : attrs->elements()) {
        if (!av->is(Kind::Dictionary)) return invalidArgumentError(e->name_ + ": attribute is not a dictionary");
        AttributeDescription a;
        a.name = stringEntry(*av, "name");
        if (!isValidModelName(a.name) || propertyTaken(a.name))
          return invalidArgumentError(e->name_ + ": bad or repeated attribute \"" + a.name + "\"");
        std::string type = stringEntry(*av, "type");
        bool known = false;
        for (const auto& t : kTypes)
          if (type == t.name) a.type = t.type, known = true;
        if (!known) return invalidArgumentError(e->name_ + "." + a.name + ": unknown type \"" + type + "\"");
        // Without this entry the attribute keeps its initial defaultValue. With it, the value is
        // converted once here, so later readers find it in the attribute's own kind.
        if (ValueRef d = av->entry("default")) {
          auto typed = typedDefault(a.type, d);
          if (!typed.ok()) return typed.status().withContext(e->name_ + "." + a.name);
          a.defaultValue = *typed;
        }
        // The index is recorded before the push, while size() is still the position the attribute
        // will get and before a.name is moved away.
        e->attributeIndex_[a.name] = e->attributes_.size();
        e->attributes_.push_back(std::move(a));
      }
    }
    if (ValueRef rels = ev->entry("relationships")) {
      if (!rels->is(Kind::Array)) return invalidArgumentError(e->name_ + ": relationships is not a list");
      for (const ValueRef& rv : rels->elements()) {
        if (!rv->is(Kind::Dictionary)) return invalidArgumentError(e->name_ + ": relationship is not a dictionary");
        RelationshipDescription r;
        r.name = stringEntry(*rv, "name");
        if (!isValidModelName(r.name) || propertyTaken(r.name))
          return invalidArgumentError(e->name_ + ": bad or repeated relationship \"" + r.name + "\"");
        r.destination = stringEntry(*rv, "destination");
        r.inverse = stringEntry(*rv, "inverse");
        r.toMany = boolEntry(*rv, "toMany");
        // Ordering has no meaning for a single target, so the flag is dropped on to-one
        // relationships.
        r.ordered = boolEntry(*rv, "ordered") && r.toMany;
        std::string rule = stringEntry(*rv, "deleteRule");
        // No rule means nullify. An entry that is not a string reads as empty and ends up here as
        // well.
        if (rule.empty() || rule == "nullify") r.deleteRule = DeleteRule::kNullify;
        else if (rule == "cascade") r.deleteRule = DeleteRule::kCascade;
        else if (rule == "deny") r.deleteRule = DeleteRule::kDeny;
        else if (rule == "none") r.deleteRule = DeleteRule::kNoAction;
        else return invalidArgumentError(e->name_ + "." + r.name + ": unknown delete rule \"" + rule + "\"");
        e->relationshipIndex_[r.name] = e->relationships_.size();
        e->relationships_.push_back(std::move(r));
      }
    }
    // Has to follow the attributes and relationships, since each column name is looked up among
    // them. A to-one relationship qualifies because it is stored as a foreign key; a to-many one
    // has no column in this entity to index.
    if (ValueRef idx = ev->entry("indexes")) {
      if (!idx->is(Kind::Array)) return invalidArgumentError(e->name_ + ": indexes is not a list");
      for (const ValueRef& iv : idx->elements()) {
        if (!iv->is(Kind::Array) || iv->size() == 0) return invalidArgumentError(e->name_ + ": bad index");
        std::vector<std::string> cols;
        for (const ValueRef& c : iv->elements()) {
          if (!c->is(Kind::String) || !(e->attribute(c->str()) ||
                                        (e->relationship(c->str()) && !e->relationship(c->str())->toMany)))
            return invalidArgumentError(e->name_ + ": index names an unknown column");
          cols.push_back(c->str());
        }
        e->indexes_.push_back(std::move(cols));
      }
    }
    model->entityIndex_[e->name_] = model->entities_.size();
    model->entities_.push_back(std::move(e));
  }
  // Destinations and inverses, then the hashes (which name the storage kinds).
  for (const auto& e : model->entities_) {
    // Waits until all entities are read, so that a relationship may name an entity listed later,
    // or its own.
    for (const auto& r : e->relationships()) {
      const EntityDescription* dest = model->entity(r.destination);
      if (!dest) return invalidArgumentError(e->name() + "." + r.name + ": unknown destination \"" + r.destination + "\"");
      if (!r.inverse.empty()) {
        const RelationshipDescription* inv = dest->relationship(r.inverse);
        // The link must agree in both directions: if Person.groups names Group.members as its
        // inverse, then Group.members must have destination Person and inverse groups. storageOf
        // depends on this to give the two sides matching roles.
        if (!inv || inv->destination != e->name() || inv->inverse != r.name)
          return invalidArgumentError(e->name() + "." + r.name + ": inverse does not point back");
      }
    }
  }
  for (const auto& e : model->entities_) {
    // The entities were created non-const above, so writing through this cast is defined, and the
    // model has not been handed out yet.
    auto& m = const_cast<EntityDescription&>(*e);
    for (const auto& r : e->relationships()) {
      // Each relationship adds one entry to all four lists, which keeps them parallel to
      // relationships(). To-one relationships take consecutive slots in declaration order; a
      // to-many one gets kNoProperty and uses up no slot.
      m.toOneSlot_.push_back(r.toMany ? EntityDescription::kNoProperty : m.toOneCount_++);
      const EntityDescription* dest = model->entity(r.destination);
      // A raw pointer into the destination's relationships_ vector, valid because no relationship
      // is added after the reading pass. dest can't be null here, as the check above has already
      // refused unknown destinations.
      m.inverse_.push_back(r.inverse.empty() ? nullptr : dest->relationship(r.inverse));
      m.destination_.push_back(dest);
      m.storage_.push_back(model->storageOf(*e, r));
    }
  }
  for (const auto& e : model->entities_) {
    // Collects the text to hash; a Person with one string attribute called name gives
    // "Person|a:name:string". Declaration order counts, so moving a property changes the hash.
    // Default values, delete rules and indexes are left out, and changing them keeps it.
    std::string text = e->name();
    for (const auto& a : e->attributes()) text += "|a:" + a.name + ":" + attributeTypeName(a.type);
    for (const auto& r : e->relationships()) {
      // The storage kind goes in as its enum number, so renumbering RelationshipStorage would
      // change the hashes of entities that have relationships.
      text += "|r:" + r.name + ":" + r.destination + std::string(":") + std::to_string(static_cast<int>(model->storageOf(*e, r)));
      // A mirror's table is named after the other entity's relationship, so including it lets a
      // rename on that side change this hash too.
      if (r.toMany && model->storageOf(*e, r) != RelationshipStorage::kInverseKey) text += ":" + model->joinTableOf(*e, r);
    }
    const_cast<EntityDescription&>(*e).versionHash_ = fnv1a(text);
  }
  return std::shared_ptr<const ObjectModel>(std::move(model));
}

}  // namespace plat::objectgraph
