// plat::objectgraph::ObjectID: the identity of one object of a store.
//
// An id is temporary from insertion until the first save of its context
// (isTemporary(); a process-unique number), then permanent: the store's uuid,
// the entity and the row's primary key, with the URI form
// "x-objectgraph://<store uuid>/<Entity>/p<key>". A null id (default made)
// names nothing. Ids are small values: copy, compare and hash them freely,
// from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plat::objectgraph {

class ObjectID {
 public:
  ObjectID() = default;
  static ObjectID permanent(std::string storeUuid, std::string entity, int64_t primaryKey);
  static ObjectID temporary(std::string entity);

  bool isNull() const { return !data_; }
  bool isTemporary() const { return data_ && data_->primaryKey == 0; }
  const std::string& entityName() const;
  const std::string& storeUuid() const;
  int64_t primaryKey() const { return data_ ? data_->primaryKey : 0; }

  // The URI form; temporary ids give "x-objectgraph-temp://<Entity>/t<n>".
  std::string uriRepresentation() const;
  // Parses a permanent id's URI form (no check against any store).
  static std::optional<ObjectID> fromURI(const std::string& uri);

  friend bool operator==(const ObjectID& a, const ObjectID& b);
  friend bool operator!=(const ObjectID& a, const ObjectID& b) { return !(a == b); }
  friend bool operator<(const ObjectID& a, const ObjectID& b);
  size_t hash() const;

 private:
  struct Data {
    std::string storeUuid;
    std::string entity;
    int64_t primaryKey = 0;
    uint64_t temporaryNumber = 0;
  };
  std::shared_ptr<const Data> data_;
};

}  // namespace plat::objectgraph

template <>
struct std::hash<plat::objectgraph::ObjectID> {
  size_t operator()(const plat::objectgraph::ObjectID& id) const { return id.hash(); }
};
