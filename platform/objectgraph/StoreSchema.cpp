/*
 * Creates, reads back and migrates the tables of a store file over a raw SQLite connection. A
 * fresh file goes through create; for an existing one readMetadata yields the StoreMetadata that
 * migrate compares, entity hash by entity hash, with the wanted model. Both finish with
 * writeMetadata, so the recorded hashes describe tables that are already in place. The methods
 * share no state but the file itself and begin no transaction: a failing step returns at once and
 * leaves the earlier ones to the caller's rollback.
 */
#include "platform/objectgraph/StoreSchema.h"

#include <sys/random.h>

#include <cstdint>
#include <random>
#include <set>

#include "platform/objectgraph/internal/Sqlite.h"

namespace plat::objectgraph {

using internal::exec;
using internal::quoted;
using internal::Statement;

namespace {

// The model's n-th index of the entity, by its place in the model's list.
std::string modelIndexName(const EntityDescription& e, int n) { return "Z_" + e.name() + "_I" + std::to_string(n); }

// `how` is the statement's text up to the index name, so one loop serves both new tables and
// addIndexes. Names depend on position alone: an entity BWEpisode with indexes on uuid and
// podcastUuid gets Z_BWEpisode_I0 and Z_BWEpisode_I1. lacksIndexes counts the same way, so the
// numbering must change in both or in neither.
Status createModelIndexes(sqlite3* db, const EntityDescription& e, const char* how) {
  int n = 0;
  for (const auto& index : e.indexes()) {
    std::string cols;
    for (const auto& c : index) cols += (cols.empty() ? "" : ", ") + quoted(c);
    if (Status s = exec(db, std::string(how) + quoted(modelIndexName(e, n++)) + " ON " + quoted(e.name()) + " (" + cols + ")");
        !s.ok())
      return s;
  }
  return Status();
}

// A to-many relationship adds no column here; one that owns a join table gets it from
// createJoinTable.
Status createEntityTable(sqlite3* db, const ObjectModel& model, const EntityDescription& e) {
  std::string sql = "CREATE TABLE " + quoted(e.name()) + " (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT";
  for (const auto& a : e.attributes()) sql += ", " + quoted(a.name) + " " + sqlColumnType(a.type);
  for (const auto& r : e.relationships())
    if (!r.toMany) sql += ", " + quoted(r.name) + " INTEGER";
  sql += ")";
  if (Status s = exec(db, sql); !s.ok()) return s;
  // Each to-one column gets an index, such as Z_BWEpisode_podcast_INDEX, so that the rows pointing
  // at an object can be found without a scan of the table.
  for (const auto& r : e.relationships()) {
    if (!r.toMany) {
      if (Status s = exec(db, "CREATE INDEX " + quoted("Z_" + e.name() + "_" + r.name + "_INDEX") + " ON " +
                                  quoted(e.name()) + " (" + quoted(r.name) + ")");
          !s.ok())
        return s;
    }
  }
  (void)model;
  return createModelIndexes(db, e, "CREATE INDEX ");
}

// Only the side that storageOf calls the owner contributes, so a relationship declared from both
// entities yields its table once.
std::set<std::string> joinTables(const ObjectModel& model) {
  std::set<std::string> out;
  for (const auto& e : model.entities())
    for (const auto& r : e->relationships())
      if (r.toMany && model.storageOf(*e, r) == RelationshipStorage::kJoinTableOwner) out.insert(model.joinTableOf(*e, r));
  return out;
}

Status createJoinTable(sqlite3* db, const std::string& name) {
  if (Status s = exec(db, "CREATE TABLE " + quoted(name) + " (Z_SOURCE INTEGER NOT NULL, Z_TARGET INTEGER NOT NULL, Z_POSITION INTEGER NOT NULL)");
      !s.ok())
    return s;
  // With Z_POSITION second, the targets of one source come out of the index already in order; the
  // index on Z_TARGET serves the lookup from the other side.
  if (Status s = exec(db, "CREATE INDEX " + quoted(name + "_SOURCE") + " ON " + quoted(name) + " (Z_SOURCE, Z_POSITION)"); !s.ok())
    return s;
  return exec(db, "CREATE INDEX " + quoted(name + "_TARGET") + " ON " + quoted(name) + " (Z_TARGET)");
}

// Replaces the whole table rather than updating keys, so hashes of entities that left the model do
// not linger. Between the DELETE and the last insert the file has incomplete metadata, which is
// why this belongs inside a transaction.
Status writeMetadata(sqlite3* db, const StoreMetadata& m) {
  if (Status s = exec(db, "DELETE FROM Z_METADATA"); !s.ok()) return s;
  Statement st;
  if (Status s = st.prepare(db, "INSERT INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES (?, ?)"); !s.ok()) return s;
  auto put = [&](const std::string& k, const std::string& v) -> Status {
    // SQLite refuses to bind to a statement that has been stepped and not reset, and `put` reuses
    // one statement for all rows. On the first call the reset does nothing.
    sqlite3_reset(st.get());
    if (Status s = st.bindAll({PredicateValue{k}, PredicateValue{v}}); !s.ok()) return s;
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_DONE) return internal::sqliteStatus(db, rc, "writing store metadata");
    return Status();
  };
  if (Status s = put("uuid", m.uuid); !s.ok()) return s;
  if (Status s = put("model", m.modelName); !s.ok()) return s;
  if (Status s = put("version", std::to_string(m.version)); !s.ok()) return s;
  for (const auto& [entity, hash] : m.entityHashes)
    if (Status s = put("hash:" + entity, hash); !s.ok()) return s;
  return Status();
}

StatusOr<std::map<std::string, std::string>> tableColumns(sqlite3* db, const std::string& table) {
  Statement st;
  if (Status s = st.prepare(db, "SELECT name, type FROM pragma_table_info(?)"); !s.ok()) return s;
  if (Status s = st.bind(1, PredicateValue{table}); !s.ok()) return s;
  std::map<std::string, std::string> out;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    out[reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0))] =
        reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
  }
  if (rc != SQLITE_DONE) return internal::sqliteStatus(db, rc, "reading table columns");
  return out;
}

// The names of the file's schema objects of a type ("table", "index").
StatusOr<std::set<std::string>> existingNames(sqlite3* db, const std::string& type) {
  Statement st;
  if (Status s = st.prepare(db, "SELECT name FROM sqlite_master WHERE type = ?"); !s.ok()) return s;
  if (Status s = st.bind(1, PredicateValue{type}); !s.ok()) return s;
  std::set<std::string> out;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) out.insert(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
  if (rc != SQLITE_DONE) return internal::sqliteStatus(db, rc, "listing the " + type + "s");
  return out;
}

// The result includes sqlite_sequence, which SQLite creates by itself for AUTOINCREMENT keys;
// migrate has to skip it.
StatusOr<std::set<std::string>> existingTables(sqlite3* db) { return existingNames(db, "table"); }

}  // namespace

std::string StoreSchema::newUuid() {
  unsigned char b[16];
  // One draw from the kernel's source. std::random_device spins on the CPU's
  // seed instruction for each 32-bit result, and a byte per result made uuids
  // most of the time of an import that creates thousands of episodes.
  if (::getentropy(b, sizeof b) != 0) {
    std::random_device rd;
    // The fallback splits each 32-bit draw into four bytes, lowest first, so four draws fill the
    // array.
    for (size_t i = 0; i < sizeof b; i += 4) {
      const uint32_t r = rd();
      for (size_t k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
    }
  }
  // These two bytes carry the marks of a random (version 4) UUID: the high half of byte 6 becomes
  // 4 and the top two bits of byte 8 become 10. A drawn 0xE7 turns into 0x47 in the first place
  // and 0xA7 in the second.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 grouping, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

StatusOr<bool> StoreSchema::isEmpty(sqlite3* db) {
  Statement st;
  if (Status s = st.prepare(db, "SELECT count(*) FROM sqlite_master"); !s.ok()) return s;
  int rc = sqlite3_step(st.get());
  // count(*) yields a row even for an empty schema, so anything but SQLITE_ROW is a failure to
  // read the file.
  if (rc != SQLITE_ROW) return internal::sqliteStatus(db, rc, "reading the store schema");
  return sqlite3_column_int64(st.get(), 0) == 0;
}

StatusOr<StoreMetadata> StoreSchema::readMetadata(sqlite3* db) {
  auto tables = existingTables(db);
  if (!tables.ok()) return tables.status();
  // Checked first so that a foreign database is reported as not found, instead of as a failure to
  // prepare the SELECT below.
  if (!tables->count("Z_METADATA")) return notFoundError("the file is a database but not an object store");
  Statement st;
  if (Status s = st.prepare(db, "SELECT Z_KEY, Z_VALUE FROM Z_METADATA"); !s.ok()) return s;
  StoreMetadata m;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    const unsigned char* k = sqlite3_column_text(st.get(), 0);
    const unsigned char* v = sqlite3_column_text(st.get(), 1);
    // A std::string cannot be built from a null pointer, so a row with a NULL key or value is
    // passed over. Unknown keys are ignored too.
    if (!k || !v) continue;
    std::string key = reinterpret_cast<const char*>(k), value = reinterpret_cast<const char*>(v);
    if (key == "uuid") m.uuid = value;
    else if (key == "model") m.modelName = value;
    else if (key == "version") m.version = std::strtoll(value.c_str(), nullptr, 10);
    else if (key.rfind("hash:", 0) == 0) m.entityHashes[key.substr(5)] = value;
  }
  if (rc != SQLITE_DONE) return internal::sqliteStatus(db, rc, "reading store metadata");
  // The uuid is the one entry required here; a missing version simply stays 0.
  if (m.uuid.empty()) return dataLossError("the store metadata has no uuid");
  return m;
}

// Expects a file without these tables: the CREATE statements have no IF NOT EXISTS, so an existing
// table of the same name makes it fail.
StatusOr<StoreMetadata> StoreSchema::create(sqlite3* db, const ObjectModel& model) {
  if (Status s = exec(db, "CREATE TABLE Z_METADATA (Z_KEY TEXT PRIMARY KEY, Z_VALUE TEXT)"); !s.ok()) return s;
  for (const auto& e : model.entities())
    if (Status s = createEntityTable(db, model, *e); !s.ok()) return s;
  for (const auto& j : joinTables(model))
    if (Status s = createJoinTable(db, j); !s.ok()) return s;
  StoreMetadata m{newUuid(), model.name(), model.version(), model.versionHashes()};
  if (Status s = writeMetadata(db, m); !s.ok()) return s;
  return m;
}

// Works in a fixed order: entity tables and their columns, then join tables, then tables no longer
// wanted, then indexes, which need their columns to exist, and the metadata last. For example, a
// BWPodcast that gains the attribute author and loses legacyRank keeps its rows; author is added
// with NULL in them, and legacyRank is dropped with its indexes.
StatusOr<StoreMetadata> StoreSchema::migrate(sqlite3* db, const StoreMetadata& old, const ObjectModel& model) {
  auto tables = existingTables(db);
  if (!tables.ok()) return tables.status();
  for (const auto& e : model.entities()) {
    if (!tables->count(e->name())) {
      if (Status s = createEntityTable(db, model, *e); !s.ok()) return s;
      continue;
    }
    auto it = old.entityHashes.find(e->name());
    // An equal hash means the stored table already fits, so its columns are not even read.
    if (it != old.entityHashes.end() && it->second == e->versionHash()) continue;
    // This snapshot predates the ALTER statements below, so the dropping loop considers only
    // columns the old table had.
    auto columns = tableColumns(db, e->name());
    if (!columns.ok()) return columns.status();
    // Z_PK is neither an attribute nor a relationship; without this entry the dropping loop would
    // try to remove the primary key.
    std::set<std::string> wanted{"Z_PK"};
    for (const auto& a : e->attributes()) {
      wanted.insert(a.name);
      auto c = columns->find(a.name);
      if (c != columns->end()) {
        // The comparison is between the declared SQL types, so two attribute types that map to the
        // same column type pass without a conversion.
        if (c->second != sqlColumnType(a.type))
          return failedPreconditionError("cannot infer a migration of " + e->name() + "." + a.name + " from " + c->second +
                                         " to " + sqlColumnType(a.type));
        continue;
      }
      if (Status s = exec(db, "ALTER TABLE " + quoted(e->name()) + " ADD COLUMN " + quoted(a.name) + " " + sqlColumnType(a.type));
          !s.ok())
        return s;
      // ADD COLUMN leaves NULL in existing rows, so the default is written into every one of them.
      // Without a default they stay NULL.
      if (a.defaultValue) {
        Statement st;
        if (Status s = st.prepare(db, "UPDATE " + quoted(e->name()) + " SET " + quoted(a.name) + " = ?"); !s.ok()) return s;
        if (Status s = st.bind(1, PredicateValue::fromValue(a.defaultValue)); !s.ok()) return s;
        int rc = sqlite3_step(st.get());
        if (rc != SQLITE_DONE) return internal::sqliteStatus(db, rc, "filling a new column");
      }
    }
    for (const auto& r : e->relationships()) {
      if (r.toMany) continue;
      wanted.insert(r.name);
      if (columns->count(r.name)) continue;
      if (Status s = exec(db, "ALTER TABLE " + quoted(e->name()) + " ADD COLUMN " + quoted(r.name) + " INTEGER"); !s.ok()) return s;
    }
    for (const auto& [name, type] : *columns) {
      if (wanted.count(name)) continue;
      // Indexes on a column must go before the column can.
      Statement st;
      if (Status s = st.prepare(db, "SELECT DISTINCT il.name FROM pragma_index_list(?) il, pragma_index_info(il.name) ii WHERE ii.name = ?");
          !s.ok())
        return s;
      if (Status s = st.bindAll({PredicateValue{e->name()}, PredicateValue{name}}); !s.ok()) return s;
      // The names are collected before anything is dropped, because SQLite will not drop an index
      // while a SELECT on the same connection is still being stepped.
      std::vector<std::string> indexes;
      while (sqlite3_step(st.get()) == SQLITE_ROW) indexes.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
      for (const auto& ix : indexes)
        if (Status s = exec(db, "DROP INDEX " + quoted(ix)); !s.ok()) return s;
      if (Status s = exec(db, "ALTER TABLE " + quoted(e->name()) + " DROP COLUMN " + quoted(name)); !s.ok()) return s;
    }
  }
  std::set<std::string> joins = joinTables(model);
  for (const auto& j : joins)
    if (!tables->count(j))
      if (Status s = createJoinTable(db, j); !s.ok()) return s;
  // A table outside the model is dropped only if it starts with Z_, as join tables do, or was an
  // entity of the old model. Other tables in the file are left alone.
  for (const auto& t : *tables) {
    if (t == "Z_METADATA" || t == "sqlite_sequence" || model.entity(t) || joins.count(t)) continue;
    if (t.rfind("Z_", 0) == 0 || old.entityHashes.count(t))
      if (Status s = exec(db, "DROP TABLE " + quoted(t)); !s.ok()) return s;
  }
  // Model indexes the tables lack, an unchanged entity's too.
  if (Status s = addIndexes(db, model); !s.ok()) return s;
  // The old uuid is carried over, so the store keeps its identity, while the new hashes make
  // StoreSchema::matches true for this model.
  StoreMetadata m{old.uuid, model.name(), model.version(), model.versionHashes()};
  if (Status s = writeMetadata(db, m); !s.ok()) return s;
  return m;
}

// Compares names only and stops at the first one missing; it changes nothing in the file.
StatusOr<bool> StoreSchema::lacksIndexes(sqlite3* db, const ObjectModel& model) {
  auto present = existingNames(db, "index");
  if (!present.ok()) return present.status();
  for (const auto& e : model.entities())
    for (int n = 0; n < static_cast<int>(e->indexes().size()); ++n)
      if (!present->count(modelIndexName(*e, n))) return true;
  return false;
}

// IF NOT EXISTS lets this run over tables that have some or all of their indexes, as those migrate
// has just created do.
Status StoreSchema::addIndexes(sqlite3* db, const ObjectModel& model) {
  for (const auto& e : model.entities())
    if (Status s = createModelIndexes(db, *e, "CREATE INDEX IF NOT EXISTS "); !s.ok()) return s;
  return Status();
}

}  // namespace plat::objectgraph
