// plat::objectgraph::ObjectModel: the description of an object graph that a
// store keeps, read from a model plist of ours.
//
// A model file is a property list:
//   { "name": "BWLibrary", "version": 24,
//     "entities": [ { "name": "BWPodcast",
//                     "attributes": [ { "name": "title", "type": "string",
//                                       "default": "..." (optional) } ],
//                     "relationships": [ { "name": "episodes", "destination": "BWEpisode",
//                                          "toMany": true, "ordered": false,
//                                          "inverse": "podcast", "deleteRule": "cascade" } ],
//                     "indexes": [ [ "uuid" ] ] } ] }
// Attribute types: integer16, integer32, integer64, double, boolean, date,
// string, binary. Delete rules: nullify (the default), cascade, deny, none.
//
// Every name is checked on reading: entity and property names are plain
// identifiers ([A-Za-z_][A-Za-z0-9_]*, not starting with "Z_"), since they
// become table and column names; destinations and inverses must exist and
// point back at each other. A model is immutable once read and may be shared
// across threads.
//
// Each entity has a version hash over what its table looks like (attribute
// names and types, relationship names, destinations and kinds). Stores record
// the hashes; a store opens with a model whose hashes match.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::objectgraph {

enum class AttributeType { kInteger16, kInteger32, kInteger64, kDouble, kBoolean, kDate, kString, kBinary };
enum class DeleteRule { kNullify, kCascade, kDeny, kNoAction };

struct AttributeDescription {
  std::string name;
  AttributeType type = AttributeType::kString;
  ValueRef defaultValue;  // null: no default
};

struct RelationshipDescription {
  std::string name;
  std::string destination;
  std::string inverse;  // empty: none
  bool toMany = false;
  bool ordered = false;
  DeleteRule deleteRule = DeleteRule::kNullify;
};

// How a relationship is kept in the store.
enum class RelationshipStorage {
  kForeignKey,       // to-one: a key column on this entity's table
  kInverseKey,       // to-many whose inverse is to-one: the destination's key column
  kJoinTableOwner,   // to-many kept in the join table this side names
  kJoinTableMirror,  // to-many whose to-many inverse owns the join table
};

class EntityDescription {
 public:
  const std::string& name() const { return name_; }
  const std::vector<AttributeDescription>& attributes() const { return attributes_; }
  const std::vector<RelationshipDescription>& relationships() const { return relationships_; }
  const std::vector<std::vector<std::string>>& indexes() const { return indexes_; }
  const std::string& versionHash() const { return versionHash_; }

  const AttributeDescription* attribute(const std::string& name) const;
  const RelationshipDescription* relationship(const std::string& name) const;
  bool hasAttribute(const std::string& name) const { return attribute(name) != nullptr; }

  // Properties by number: the attributes in their order, then the
  // relationships in theirs. kNoProperty for a name the entity lacks.
  static constexpr size_t kNoProperty = SIZE_MAX;
  size_t propertyCount() const { return attributes_.size() + relationships_.size(); }
  size_t attributeIndex(const std::string& name) const;
  size_t relationshipIndex(const std::string& name) const;
  size_t propertyIndex(const std::string& name) const;
  const std::string& propertyName(size_t property) const;
  // Per relationship (by its index): its place among the to-one
  // relationships (kNoProperty for a to-many), its inverse (or null) and how
  // the store keeps it.
  size_t toOneCount() const { return toOneCount_; }
  size_t toOneSlot(size_t relationship) const { return toOneSlot_[relationship]; }
  const RelationshipDescription* inverseOf(size_t relationship) const { return inverse_[relationship]; }
  const EntityDescription* destinationOf(size_t relationship) const { return destination_[relationship]; }
  RelationshipStorage storageOf(size_t relationship) const { return storage_[relationship]; }

 private:
  friend class ObjectModel;
  std::string name_;
  std::vector<AttributeDescription> attributes_;
  std::vector<RelationshipDescription> relationships_;
  std::vector<std::vector<std::string>> indexes_;
  std::unordered_map<std::string, size_t> attributeIndex_;
  std::unordered_map<std::string, size_t> relationshipIndex_;
  std::string versionHash_;
  size_t toOneCount_ = 0;
  std::vector<size_t> toOneSlot_;
  std::vector<const RelationshipDescription*> inverse_;
  std::vector<const EntityDescription*> destination_;
  std::vector<RelationshipStorage> storage_;
};

class ObjectModel {
 public:
  // Reads a model from its plist file / from a decoded plist value.
  static StatusOr<std::shared_ptr<const ObjectModel>> readFile(const std::string& path);
  static StatusOr<std::shared_ptr<const ObjectModel>> fromValue(const Value& root);
  static StatusOr<std::shared_ptr<const ObjectModel>> fromBytes(const void* bytes, size_t length);

  const std::string& name() const { return name_; }
  int64_t version() const { return version_; }
  const std::vector<std::shared_ptr<const EntityDescription>>& entities() const { return entities_; }
  const EntityDescription* entity(const std::string& name) const;

  // Entity name -> version hash, what a store records.
  std::map<std::string, std::string> versionHashes() const;

  // The storage of a relationship of `entity` (which must be of this model).
  RelationshipStorage storageOf(const EntityDescription& entity, const RelationshipDescription& r) const;
  // The join table of a join-table relationship, named after its owning side:
  // "Z_<Entity>_<relationship>".
  std::string joinTableOf(const EntityDescription& entity, const RelationshipDescription& r) const;

 private:
  std::string name_;
  int64_t version_ = 0;
  std::vector<std::shared_ptr<const EntityDescription>> entities_;
  std::unordered_map<std::string, size_t> entityIndex_;
};

// "string", "integer64", ... and the SQL column type of an attribute type.
const char* attributeTypeName(AttributeType type);
const char* sqlColumnType(AttributeType type);

// Whether `name` may be an entity or property name.
bool isValidModelName(const std::string& name);

}  // namespace plat::objectgraph
