// plat::objectgraph::StoreSchema: the tables of a store file and their
// inferred migration.
//
// Layout: a table per entity named after it (Z_PK INTEGER PRIMARY KEY
// AUTOINCREMENT, so keys are never reused; a column per attribute and per
// to-one relationship, named after it), a join table "Z_<Entity>_<name>"
// (Z_SOURCE, Z_TARGET, Z_POSITION) per many-to-many or ordered relationship,
// an index per model index, and Z_METADATA (Z_KEY, Z_VALUE): "uuid", "model"
// (the model's name), "version" and "hash:<Entity>" per entity.
//
// Migration is inferred: entities added or removed, attributes and to-one
// relationships added or removed, join tables added or removed, model indexes
// added. A column
// whose type changed cannot be inferred. The whole migration runs in one
// transaction of the caller's; on failure nothing has changed.
#pragma once

#include <map>
#include <string>

#include "platform/objectgraph/ObjectModel.h"
#include "platform/status/StatusOr.h"

struct sqlite3;

namespace plat::objectgraph {

struct StoreMetadata {
  std::string uuid;
  std::string modelName;
  int64_t version = 0;
  std::map<std::string, std::string> entityHashes;
};

class StoreSchema {
 public:
  // Whether the file holds any table at all (an empty file is a new store).
  static StatusOr<bool> isEmpty(sqlite3* db);
  // NotFound when the file has tables but no metadata (not a store of ours).
  static StatusOr<StoreMetadata> readMetadata(sqlite3* db);
  // Creates every table of `model` and the metadata with a new uuid.
  static StatusOr<StoreMetadata> create(sqlite3* db, const ObjectModel& model);
  // Brings the tables from `old` to `model`, keeping rows.
  static StatusOr<StoreMetadata> migrate(sqlite3* db, const StoreMetadata& old, const ObjectModel& model);
  // Indexes are no part of an entity's hash: a model may add some to a store
  // that matches it. Whether the file lacks any of the model's, and making
  // them (in a transaction of the caller's).
  static StatusOr<bool> lacksIndexes(sqlite3* db, const ObjectModel& model);
  static Status addIndexes(sqlite3* db, const ObjectModel& model);
  static bool matches(const StoreMetadata& metadata, const ObjectModel& model) {
    return metadata.entityHashes == model.versionHashes();
  }
  static std::string newUuid();
};

}  // namespace plat::objectgraph
