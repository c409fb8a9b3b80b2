// plat::objectgraph::StoreCoordinator: one SQLite connection to a store file,
// with the model it was opened with and a cache of the rows it has read.
//
// Opening: a missing or empty file becomes a new store (unless read-only); a
// store whose entity hashes match the model opens; one that differs opens
// only with `migrate` (inferred migration, one transaction) and is otherwise
// kFailedPrecondition, as is a store of a later version of the model, which
// is never migrated back. A file that is not a database, or is damaged, is
// kDataLoss (see isStoreDamaged). Read-only opening (the compatibility test)
// reads the file as immutable: it sets no journal mode and writes nothing,
// and does not see what a log left by a crash holds.
//
// Saves run in BEGIN IMMEDIATE ... COMMIT: all of a change set or none. Each
// connection waits up to ten seconds for another's write to end.
//
// Thread-safety: every operation takes the coordinator's lock, so contexts on
// different queues may share one coordinator; each context usually has its
// own.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/objectgraph/FetchRequest.h"
#include "platform/objectgraph/ObjectID.h"
#include "platform/objectgraph/ObjectModel.h"
#include "platform/objectgraph/StoreSchema.h"
#include "platform/status/StatusOr.h"

struct sqlite3;
struct sqlite3_stmt;

namespace plat::objectgraph {

struct StoreOptions {
  bool readOnly = false;
  bool migrate = false;
  std::string journalMode = "WAL";  // empty: leave the file's mode alone
};

// One row of an entity's table.
struct StoreRow {
  int64_t primaryKey = 0;
  std::vector<ValueRef> attributes;  // in the entity's attribute order; null is NULL
  std::vector<int64_t> toOnes;       // in the order of the entity's to-one relationships; 0 is none
};

// One result of a dictionary fetch: plain values, and the object ids of
// "objectID" expressions and to-one properties.
struct DictionaryRow {
  ValueRef values;
  std::map<std::string, ObjectID> ids;
};

// One value of a value fetch as the store holds it (see fetchValues).
struct StoredValue {
  bool isNull = true;  // also text that is not UTF-8, which reads as NULL
  int64_t integer = 0;  // integer and boolean attributes, integer functions
  double real = 0;      // double and date attributes, other functions
  std::string bytes;    // string and binary attributes
  ObjectID id;          // "objectID" expressions and to-one properties
};

// The results of a value fetch: `columns` values a row (0 without rows), row
// after row, in the order of the request's properties and then its expressions. Values stay in
// place as rows are added (no copying as they grow).
struct StoredRows {
  size_t columns = 0;
  std::deque<StoredValue> values;
  size_t rows() const { return columns ? values.size() / columns : 0; }
  const StoredValue& at(size_t row, size_t column) const { return values[row * columns + column]; }
};

// What a save writes of one row. Properties go by their number in their
// entity (the index in attributes() or relationships()). Attributes and
// to-ones hold changed keys only (all set ones for inserts); a null ValueRef
// or null ObjectID clears the column.
struct RowChange {
  ObjectID id;
  const EntityDescription* entity = nullptr;  // null: the id's entity of the model
  std::vector<std::pair<size_t, ValueRef>> attributes;
  std::vector<std::pair<size_t, ObjectID>> toOnes;
  std::vector<std::pair<size_t, std::vector<ObjectID>>> toManyLists;  // join-table lists, replaced whole
};

struct ChangeSet {
  std::vector<RowChange> inserted;
  std::vector<RowChange> updated;
  std::vector<ObjectID> deleted;
};

// Whether a store failure means the file is not a sound database.
bool isStoreDamaged(const Status& status);

class StoreCoordinator {
 public:
  static StatusOr<std::shared_ptr<StoreCoordinator>> open(std::shared_ptr<const ObjectModel> model, std::string path,
                                                          StoreOptions options = {});
  // The metadata of a store file, read-only; NotFound without a file.
  static StatusOr<StoreMetadata> readMetadata(const std::string& path);
  // Tests: how long connections opened from now on wait for another's lock
  // before they report the store busy (kUnavailable); nullopt restores the
  // ten seconds.
  static void setBusyTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout);

  ~StoreCoordinator();
  StoreCoordinator(const StoreCoordinator&) = delete;
  StoreCoordinator& operator=(const StoreCoordinator&) = delete;

  const ObjectModel& model() const { return *model_; }
  const std::shared_ptr<const ObjectModel>& modelRef() const { return model_; }
  const std::string& storeUuid() const { return metadata_.uuid; }
  const std::string& path() const { return path_; }

  ObjectID idFor(const std::string& entity, int64_t primaryKey) const;
  ObjectID idFor(const EntityDescription& entity, int64_t primaryKey) const;
  // The id of a URI of this store and one of its entities; nullopt otherwise.
  std::optional<ObjectID> objectIDForURI(const std::string& uri) const;

  StatusOr<std::vector<StoreRow>> fetchRows(const FetchRequest& request);
  StatusOr<std::vector<int64_t>> fetchKeys(const FetchRequest& request);
  StatusOr<uint64_t> count(const FetchRequest& request);
  StatusOr<std::vector<DictionaryRow>> fetchDictionaries(const FetchRequest& request);
  // A dictionary request's results without a dictionary (and a Value) per
  // row and property: for reads of many rows, whose values are mostly
  // compared, not kept.
  StatusOr<StoredRows> fetchValues(const FetchRequest& request);
  // The value a dictionary fetch gives for a stored value of an attribute.
  static ValueRef valueOf(AttributeType type, const StoredValue& stored);
  // A row by key, from the cache when it holds it; nullopt when gone.
  StatusOr<std::optional<StoreRow>> row(const EntityDescription& entity, int64_t primaryKey);
  // The keys a to-many relationship of a row holds, in its order.
  StatusOr<std::vector<int64_t>> relatedKeys(const EntityDescription& entity, const RelationshipDescription& r,
                                             int64_t primaryKey);

  // Writes a change set in one transaction; answers each inserted temporary
  // id's permanent id.
  StatusOr<std::unordered_map<ObjectID, ObjectID>> save(const ChangeSet& changes);
  // Forgets cached rows (another connection changed them).
  void forgetRows(const std::vector<ObjectID>& ids);
  // Writes what the write-ahead log holds into the file and empties the log,
  // so that the file alone is the store, as a read-only opening reads it.
  // Other connections stay open; while one reads or writes, this waits as
  // for a lock, then reports the store busy (kUnavailable). A store not in
  // WAL mode has nothing to write.
  Status checkpoint();

  // The whole store file, its log ("-wal") or its index ("-shm"), read
  // through this connection's own handles (the index from its shared
  // memory). Another descriptor of the store file or its index, once closed,
  // would drop every POSIX lock the process holds on them: another process
  // could then take the log away from under the open store, or start the
  // index afresh. A file that is not there gives NotFound.
  enum class StoreFile { kStore, kLog, kIndex };
  StatusOr<std::string> readFile(StoreFile file);

  // Statements this connection has started (for tests and benchmarks).
  uint64_t statementsRun() const { return statements_.load(); }

 private:
  StoreCoordinator() = default;
  Status openFile(const StoreOptions& options);
  // A matching store written when the model had fewer indexes gets the rest.
  void addLackingIndexes();
  StatusOr<sqlite3_stmt*> cached(const std::string& sql);
  // A statement cached under a short key; its SQL is made only when missing.
  template <typename MakeSql>
  StatusOr<sqlite3_stmt*> cachedBy(const std::string& key, const MakeSql& makeSql);
  StatusOr<sqlite3_stmt*> prepareInto(const std::string& key, const std::string& sql);
  StatusOr<const EntityDescription*> entityOf(const FetchRequest& request) const;
  Status whereClause(const FetchRequest& request, const EntityDescription& entity, std::string& sql,
                     std::vector<PredicateValue>& bindings) const;
  Status orderClause(const FetchRequest& request, const EntityDescription& entity, std::string& sql) const;
  StoreRow readRow(sqlite3_stmt* st, const EntityDescription& entity) const;
  // The columns and statement of a dictionary request, bound and ready to
  // step. Call with the lock held.
  struct DictionaryColumn;
  StatusOr<sqlite3_stmt*> dictionaryStatement(const FetchRequest& request, const EntityDescription& entity,
                                              std::vector<DictionaryColumn>& columns);
  // Steps through a dictionary request's rows, under the lock:
  // onRow(statement, columns) for each.
  template <typename OnRow>
  Status stepDictionaryRows(const FetchRequest& request, const char* what, const OnRow& onRow);
  // A cached SELECT of `columns` with the request's filter, order and limit,
  // bound and ready to step. Call with the lock held.
  StatusOr<sqlite3_stmt*> selectStatement(const FetchRequest& request, const EntityDescription& entity,
                                          const std::string& columns);
  // Steps to the end, then resets the statement.
  template <typename OnRow>
  Status stepAll(sqlite3_stmt* st, const std::string& what, const OnRow& onRow);
  Status saveLocked(const ChangeSet& changes, std::unordered_map<ObjectID, ObjectID>& permanent);

  std::shared_ptr<const ObjectModel> model_;
  std::string path_;
  StoreMetadata metadata_;
  sqlite3* db_ = nullptr;
  std::recursive_mutex mutex_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_cache_;
  struct RowKeyHash {
    size_t operator()(const std::pair<const EntityDescription*, int64_t>& k) const {
      return std::hash<const void*>()(k.first) ^ (std::hash<int64_t>()(k.second) * 0x9e3779b97f4a7c15ull);
    }
  };
  std::unordered_map<std::pair<const EntityDescription*, int64_t>, StoreRow, RowKeyHash> rows_;
  std::pair<const EntityDescription*, int64_t> rowKey(const ObjectID& id) const {
    return {model_->entity(id.entityName()), id.primaryKey()};
  }
  std::unordered_map<std::string, std::string> selectLists_;  // per entity, made at opening
  std::unordered_map<std::string, ObjectID> prototypes_;      // an id per entity, made at opening
  std::unordered_map<const EntityDescription*, ObjectID> entityPrototypes_;
  std::atomic<uint64_t> statements_{0};
};

}  // namespace plat::objectgraph
