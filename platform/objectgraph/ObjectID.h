// plat::objectgraph::ObjectID: the identity of one object of a store.
//
// An id is temporary from insertion until the first save of its context
// (isTemporary(); a process-unique number), then permanent: the store's uuid,
// the entity and the row's primary key, with the URI form
// "x-objectgraph://<store uuid>/<Entity>/p<key>". A null id (default made)
// names nothing. Ids are small values that own no memory: copy, compare and
// hash them freely, from any thread. Each (store uuid, entity) pair they name
// is kept once for the life of the process (a few dozen bytes per entity of
// each store opened).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace plat::objectgraph {

class ObjectID {
 public:
  ObjectID() = default;
  static ObjectID permanent(std::string storeUuid, std::string entity, int64_t primaryKey);
  static ObjectID temporary(std::string entity);
  // The permanent id of another row of this id's store and entity.
  ObjectID withPrimaryKey(int64_t primaryKey) const;

  bool isNull() const { return !key_; }
  bool isTemporary() const { return key_ && primaryKey_ == 0; }
  const std::string& entityName() const;
  const std::string& storeUuid() const;
  int64_t primaryKey() const { return primaryKey_; }

  // The URI form; temporary ids give "x-objectgraph-temp://<Entity>/t<n>".
  std::string uriRepresentation() const;
  // Parses a permanent id's URI form (no check against any store).
  static std::optional<ObjectID> fromURI(const std::string& uri);

  friend bool operator==(const ObjectID& a, const ObjectID& b) {
    return a.key_ == b.key_ && a.primaryKey_ == b.primaryKey_ && a.temporaryNumber_ == b.temporaryNumber_;
  }
  friend bool operator!=(const ObjectID& a, const ObjectID& b) { return !(a == b); }
  friend bool operator<(const ObjectID& a, const ObjectID& b);
  size_t hash() const;

  struct Key;  // one (store uuid, entity) pair

 private:
  static const Key* intern(const std::string& storeUuid, const std::string& entity);

  const Key* key_ = nullptr;
  int64_t primaryKey_ = 0;
  uint64_t temporaryNumber_ = 0;
};

}  // namespace plat::objectgraph

template <>
struct std::hash<plat::objectgraph::ObjectID> {
  size_t operator()(const plat::objectgraph::ObjectID& id) const { return id.hash(); }
};
