// GCC 12 at -O2 reports -Wmaybe-uninitialized inside std::variant's move of a
// PredicateValue holding a std::vector (a false positive in the standard
// library, a known GCC 12 fault, not one here).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "platform/objectgraph/StoreCoordinator.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "platform/objectgraph/TextMatch.h"
#include "platform/objectgraph/internal/Sqlite.h"

namespace plat::objectgraph {

using internal::bindBlob;
using internal::quoted;
using internal::sqliteStatus;
using internal::Statement;

namespace {

// A soft limit on rows_: the cache is emptied whole, and only before new rows go in once it holds
// more than this. A cache of 50000 rows that takes a fetch of 10000 more grows to 60000, and the
// next fetch of faults, or the next single row read from the store, starts it afresh.
constexpr size_t kRowCacheLimit = 50000;

// og_match(op, flags, text, pattern): the predicates' text operations, so SQL
// answers exactly as the in-memory back end. NULL when either operand is NULL,
// false when either is not text.
void ogMatch(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // NULL is tested before the type check, so a missing operand gives SQL's unknown and not false:
  // a NOT around the call then stays NULL and still leaves the row out, where NOT 0 would let it
  // in.
  if (sqlite3_value_type(argv[2]) == SQLITE_NULL || sqlite3_value_type(argv[3]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  if (sqlite3_value_type(argv[2]) != SQLITE_TEXT || sqlite3_value_type(argv[3]) != SQLITE_TEXT) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  auto text = [](sqlite3_value* v) {
    // The text must be asked for before its byte count: sqlite3_value_text may convert the value,
    // and sqlite3_value_bytes then reports the length of the converted form. The count is in
    // bytes, so text with a zero byte inside keeps its full length.
    const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return std::string_view(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v)));
  };
  auto op = static_cast<TextMatch::Op>(sqlite3_value_int(argv[0]));
  unsigned flags = static_cast<unsigned>(sqlite3_value_int(argv[1]));
  // A bound pattern is the same for every row: it is folded once a statement.
  std::string folded;
  const std::string* pattern = static_cast<const std::string*>(sqlite3_get_auxdata(ctx, 3));
  if (!pattern) {
    folded = TextMatch::fold(text(argv[3]), flags);
    // The local string is used for this call, not the heap copy handed to SQLite below:
    // sqlite3_set_auxdata may run the destructor at once, for instance when the pattern is no
    // constant, and a pointer to that copy would then dangle.
    pattern = &folded;
    sqlite3_set_auxdata(ctx, 3, new std::string(folded), [](void* p) { delete static_cast<std::string*>(p); });
  }
  // Both sides must be folded with the same flags before matchFolded compares them. The row's text
  // differs from call to call, so it is folded each time; only the pattern's folding is kept.
  sqlite3_result_int(ctx, TextMatch::matchFolded(op, TextMatch::fold(text(argv[2]), flags), *pattern) ? 1 : 0);
}

// The file URI of `path`. An absolute path gets the empty authority
// ("file://" before it): one that starts with two slashes would otherwise
// name a host, which SQLite refuses.
std::string fileUri(const std::string& path) {
  std::string out = path.starts_with('/') ? "file://" : "file:";
  // Read as unsigned so that the bytes of UTF-8 text, 0x80 and up, do not turn negative where char
  // is signed and get caught by the test for control characters. '%' itself is escaped too, or a
  // file really named "a%20b" would be opened as "a b".
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Read-only openings look at the header first: SQLite, given a file that is
// no database beside a log, would still make a shared-memory file for it.
// The bytes are read through the connection's own file: closing a second
// descriptor of a file would drop every POSIX lock this process holds on it,
// and another process could then remove a write-ahead log still in use here.
// Opening reads nothing yet, so the check still comes before any log.
Status checkHeader(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
    return internalError("the store file is not open");
  sqlite3_int64 size = 0;
  if (int rc = file->pMethods->xFileSize(file, &size); rc != SQLITE_OK) return sqliteStatus(nullptr, rc, "reading the store header");
  // An empty file counts as a store that is not there, not as a damaged one: the caller gets
  // not-found, while a file with other content gets the data-loss status that isStoreDamaged looks
  // for.
  if (size == 0) return notFoundError("the store file is empty");
  // The literal "SQLite format 3" has 15 characters, and its closing zero byte is the sixteenth
  // byte of the header, so the comparison covers all 16. The size is checked first because a
  // shorter file cannot fill the buffer.
  char header[16] = {};
  if (size < static_cast<sqlite3_int64>(sizeof header) || file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK ||
      std::memcmp(header, "SQLite format 3", 16) != 0)
    return dataLossError("file is not a database (26)");
  return Status();
}

// How long a connection waits for another's lock (a write, a log's
// recovery) before it reports the store busy.
constexpr int kBusyTimeoutMs = 10000;
// Read when a connection is opened, so a change reaches later openings only; connections already
// open keep the wait they were given. It is atomic because openings on other threads may read it
// while it is set.
std::atomic<int> gBusyTimeoutMs{kBusyTimeoutMs};

// A read-only opening of a store that is not there is reported as missing.
Status openReadOnly(const std::string& path, const std::string& name, int flags, sqlite3** db) {
  // SQLite usually hands back a connection even when opening fails, and this function does not
  // close it on any path. The caller owns *db whatever the status: the coordinator's destructor or
  // the Closer in readMetadata releases it.
  int rc = sqlite3_open_v2(name.c_str(), db, flags, nullptr);
  // The low byte of a result code is its primary code, so the mask also catches the extended forms
  // of "cannot open".
  if ((rc & 0xFF) == SQLITE_CANTOPEN) return notFoundError("no store at " + path);
  if (rc != SQLITE_OK) return sqliteStatus(*db, rc, "opening the store");
  // Like every other connection to the store: a metadata read at launch can
  // meet another connection's lock, which is no reason to call it unreadable.
  sqlite3_busy_timeout(*db, gBusyTimeoutMs.load());
  return checkHeader(*db);
}

// SQLite calls this as a statement starts to run. `counter` is the address of the coordinator's
// statements_, given at registration in openFile, so the coordinator has to outlive its
// connection's last statement.
int traceStatement(unsigned, void* counter, void*, void*) {
  ++*static_cast<std::atomic<uint64_t>*>(counter);
  return 0;
}

// Turns one column into a value of the attribute's declared type, whatever type SQLite stored. A
// NULL gives a null pointer. The narrow integers are cut by the cast, so a stored 70000 would read
// as 4464 in a 16-bit attribute; fitsAttribute keeps such numbers from being written by save.
ValueRef columnValue(sqlite3_stmt* st, int col, AttributeType type) {
  if (sqlite3_column_type(st, col) == SQLITE_NULL) return nullptr;
  switch (type) {
    case AttributeType::kInteger16:
      return Value::int16(static_cast<int16_t>(sqlite3_column_int64(st, col)));
    case AttributeType::kInteger32:
      return Value::int32(static_cast<int32_t>(sqlite3_column_int64(st, col)));
    case AttributeType::kInteger64:
      return Value::int64(sqlite3_column_int64(st, col));
    case AttributeType::kBoolean:
      return Value::boolean(sqlite3_column_int64(st, col) != 0);
    case AttributeType::kDouble:
      return Value::float64(sqlite3_column_double(st, col));
    case AttributeType::kDate:
      return Value::date(sqlite3_column_double(st, col));
    case AttributeType::kString: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
      // Text that is not UTF-8 (a damaged or foreign file) reads as NULL.
      return Value::string(std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, col))));
    }
    case AttributeType::kBinary: {
      const void* p = sqlite3_column_blob(st, col);
      return Value::data(p, static_cast<size_t>(sqlite3_column_bytes(st, col)));
    }
  }
  return nullptr;
}

// The pointers lead into the entity's own relationship list, so they last only as long as the
// entity does. The order is that of declaration, on which the column positions in makeSelectList
// and readRow depend.
std::vector<const RelationshipDescription*> toOnesOf(const EntityDescription& e) {
  std::vector<const RelationshipDescription*> out;
  for (const auto& r : e.relationships())
    if (!r.toMany) out.push_back(&r);
  return out;
}

// Fixes the column order that readRow counts on: the key, then the attributes, then the to-ones,
// each in declaration order. With three attributes and two to-ones the key is column 0, the
// attributes are 1 to 3 and the to-ones 4 and 5. Change the two functions together.
std::string makeSelectList(const EntityDescription& e) {
  std::string cols = "t0.Z_PK";
  for (const auto& a : e.attributes()) cols += ", t0." + quoted(a.name);
  for (const auto* r : toOnesOf(e)) cols += ", t0." + quoted(r->name);
  return cols;
}

// Rolls the open transaction back on every way out of the scope until `done` is set, which callers
// do only after COMMIT has succeeded. Create it after BEGIN has succeeded, or an early return
// would roll back a transaction that was never begun.
struct Transaction {
  sqlite3* db;
  bool done = false;
  ~Transaction() {
    if (!done) internal::exec(db, "ROLLBACK").ignoreError();
  }
};

}  // namespace

bool isStoreDamaged(const Status& status) { return status.code() == StatusCode::kDataLoss; }

// Passing no value restores the normal wait of 10000 ms.
void StoreCoordinator::setBusyTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout) {
  gBusyTimeoutMs = timeout ? static_cast<int>(timeout->count()) : kBusyTimeoutMs;
}

StatusOr<std::shared_ptr<StoreCoordinator>> StoreCoordinator::open(std::shared_ptr<const ObjectModel> model, std::string path,
                                                                    StoreOptions options) {
  if (!model) return invalidArgumentError("no model");
  std::shared_ptr<StoreCoordinator> c(new StoreCoordinator());
  c->model_ = std::move(model);
  c->path_ = std::move(path);
  // Must come before the loop below, since the ids are built from the store's uuid, which openFile
  // puts in metadata_. On failure the half-built coordinator is dropped and its destructor closes
  // the connection.
  if (Status s = c->openFile(options); !s.ok()) return s.withContext(c->path_);
  for (const auto& e : c->model_->entities()) {
    // The key 1 is only a placeholder: idFor copies a prototype and puts the wanted key in. The
    // second map is keyed by the entity's address, which stays valid because model_ holds the
    // model for the coordinator's whole life.
    ObjectID prototype = ObjectID::permanent(c->metadata_.uuid, e->name(), 1);
    c->prototypes_.emplace(e->name(), prototype);
    c->entityPrototypes_.emplace(e.get(), prototype);
  }
  return c;
}

StoreCoordinator::~StoreCoordinator() {
  // Statements are finalized before the connection is closed: sqlite3_close_v2 keeps a connection
  // alive for as long as it has unfinalized statements, so the file would otherwise stay open.
  for (auto& [sql, st] : statements_cache_) sqlite3_finalize(st);
  if (db_) sqlite3_close_v2(db_);
}

Status StoreCoordinator::openFile(const StoreOptions& options) {
  int flags = options.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // SQLite then does no locking of its own for this connection, so two threads must not use it at
  // once. The methods that touch db_ after opening hold mutex_ for this reason, and a new one has
  // to do the same.
  flags |= SQLITE_OPEN_NOMUTEX;
  std::string name = path_;
  if (options.readOnly) {
    // Read as immutable, SQLite writes nothing: no -wal or -shm file is made,
    // and companions left by a crash stay as they are. What a log left by a
    // crash still holds is not seen; a test that then fails only sends the
    // store down the migration path, whose read-write opening replays it.
    name = fileUri(path_) + "?immutable=1";
    flags |= SQLITE_OPEN_URI;
  }
  if (options.readOnly) {
    if (Status s = openReadOnly(path_, name, flags, &db_); !s.ok()) return s;
  } else if (int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr); rc != SQLITE_OK) {
    return sqliteStatus(db_, rc, "opening the store");
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, gBusyTimeoutMs.load());
  sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, traceStatement, &statements_);
  // Registered before any query can run, since predicates may call it in their SQL. Declaring it
  // deterministic lets SQLite reuse a result for equal arguments, so ogMatch must depend on
  // nothing but its four operands.
  sqlite3_create_function(db_, "og_match", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, ogMatch, nullptr, nullptr);

  for (const auto& e : model_->entities()) selectLists_[e->name()] = makeSelectList(*e);
  auto empty = StoreSchema::isEmpty(db_);
  if (!empty.ok()) return empty.status();
  if (!options.readOnly && !options.journalMode.empty()) {
    // Values for the pragma come from our own code only; refuse anything else.
    static const char* modes[] = {"WAL", "DELETE", "TRUNCATE", "PERSIST", "MEMORY", "OFF"};
    bool known = false;
    for (const char* m : modes) known = known || options.journalMode == m;
    if (!known) return invalidArgumentError("unknown journal mode " + options.journalMode);
    if (Status s = internal::exec(db_, "PRAGMA journal_mode=" + options.journalMode); !s.ok()) return s;
  }
  if (*empty) {
    if (options.readOnly) return notFoundError("no store in the file");
    // IMMEDIATE takes the write lock at the start, so a busy store is reported here and not
    // halfway through the work. If creating the schema fails, the guard rolls back and the file
    // gets no partial schema; metadata_ is set only once the commit has succeeded.
    if (Status s = internal::exec(db_, "BEGIN IMMEDIATE"); !s.ok()) return s;
    Transaction tx{db_};
    auto created = StoreSchema::create(db_, *model_);
    if (!created.ok()) return created.status();
    if (Status s = internal::exec(db_, "COMMIT"); !s.ok()) return s;
    tx.done = true;
    metadata_ = *created;
    return Status();
  }
  auto metadata = StoreSchema::readMetadata(db_);
  if (!metadata.ok()) return metadata.status();
  // A store that already matches needs no transaction. Its indexes are checked only for a writable
  // opening, and the result of that check does not affect whether the store opens.
  if (StoreSchema::matches(*metadata, *model_)) {
    metadata_ = *metadata;
    if (!options.readOnly) addLackingIndexes();
    return Status();
  }
  if (!options.migrate || options.readOnly)
    return failedPreconditionError("the store was written with a model that differs from \"" + model_->name() + "\"");
  // Inferring a way back from a later version of the model would drop what
  // that version added, with the data in it; such a store is left as it is.
  if (metadata->modelName == model_->name() && metadata->version > model_->version())
    return failedPreconditionError("the store was written with version " + std::to_string(metadata->version) + " of \"" +
                                   model_->name() + "\", newer than " + std::to_string(model_->version()));
  if (Status s = internal::exec(db_, "BEGIN IMMEDIATE"); !s.ok()) return s;
  Transaction tx{db_};
  // Migration runs in one transaction: an error in any step rolls the file back to its old schema
  // and data, and the caller sees the error with the store unchanged.
  auto migrated = StoreSchema::migrate(db_, *metadata, *model_);
  if (!migrated.ok()) return migrated.status().withContext("migrating the store");
  if (Status s = internal::exec(db_, "COMMIT"); !s.ok()) return s;
  tx.done = true;
  metadata_ = *migrated;
  return Status();
}

void StoreCoordinator::addLackingIndexes() {
  // An index only speeds the store's queries: one that cannot be made now
  // (the file busy with another writer, a full disk) leaves the store as it
  // was, and the next open tries again.
  auto lacks = StoreSchema::lacksIndexes(db_, *model_);
  if (!lacks.ok() || !*lacks) return;
  if (!internal::exec(db_, "BEGIN IMMEDIATE").ok()) return;
  Transaction tx{db_};
  if (!StoreSchema::addIndexes(db_, *model_).ok()) return;
  // A COMMIT that fails because the store is busy leaves the transaction open, so `done` takes the
  // commit's own result and the guard then rolls back. Otherwise the connection would stay inside
  // a transaction and the next BEGIN would fail.
  tx.done = internal::exec(db_, "COMMIT").ok();
}

StatusOr<StoreMetadata> StoreCoordinator::readMetadata(const std::string& path) {
  sqlite3* db = nullptr;
  // Holds the address of `db`, not its value, because the connection is opened after the guard is
  // made. If opening yields no connection, the pointer is still null, which sqlite3_close_v2
  // accepts and ignores.
  struct Closer {
    sqlite3** db;
    ~Closer() { sqlite3_close_v2(*db); }
  } closer{&db};
  // The plain path is used here, without the immutable option that openFile adds, so this
  // connection takes locks like any other and can meet a busy store; openReadOnly sets the wait
  // for that.
  if (Status s = openReadOnly(path, path, SQLITE_OPEN_READONLY, &db); !s.ok()) return s;
  return StoreSchema::readMetadata(db);
}

ObjectID StoreCoordinator::idFor(const std::string& entity, int64_t primaryKey) const {
  auto it = prototypes_.find(entity);
  // Copying a prototype spares building an id from the uuid and name for each row. A name the
  // model does not have still gets an id, built from scratch.
  if (it != prototypes_.end()) return it->second.withPrimaryKey(primaryKey);
  return ObjectID::permanent(metadata_.uuid, entity, primaryKey);
}

ObjectID StoreCoordinator::idFor(const EntityDescription& entity, int64_t primaryKey) const {
  // Looks the entity up by address, without comparing names. A description that is not the model's
  // own instance is not found and goes through its name instead.
  auto it = entityPrototypes_.find(&entity);
  if (it != entityPrototypes_.end()) return it->second.withPrimaryKey(primaryKey);
  return idFor(entity.name(), primaryKey);
}

std::optional<ObjectID> StoreCoordinator::objectIDForURI(const std::string& uri) const {
  auto id = ObjectID::fromURI(uri);
  // The URI has to name this store and an entity of this model. Whether a row with that key exists
  // is not checked, so the returned id may lead to nothing.
  if (!id || id->storeUuid() != metadata_.uuid || !model_->entity(id->entityName())) return std::nullopt;
  return id;
}

StatusOr<sqlite3_stmt*> StoreCoordinator::cached(const std::string& sql) {
  auto it = statements_cache_.find(sql);
  if (it != statements_cache_.end()) {
    // A reused statement may still hold the values of its last use. Resetting makes it ready to
    // run again, and clearing sets its parameters to NULL, which also drops pointers left by
    // bindInPlace to values that may be gone by now.
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  return prepareInto(sql, sql);
}

// Like cached(), but the SQL is built only when the key is not found. The key must therefore
// settle the SQL completely: two statements that differ in any column need different keys, or one
// would run in place of the other.
template <typename MakeSql>
StatusOr<sqlite3_stmt*> StoreCoordinator::cachedBy(const std::string& key, const MakeSql& makeSql) {
  auto it = statements_cache_.find(key);
  if (it != statements_cache_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  return prepareInto(key, makeSql());
}

StatusOr<sqlite3_stmt*> StoreCoordinator::prepareInto(const std::string& key, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) return sqliteStatus(db_, rc, "preparing a store statement");
  // The cache owns its statements, and this flush finalizes all of them, so a pointer from
  // cached() or cachedBy() is good only until the next call that may prepare one. Finish stepping
  // a statement before asking for another. The flush happens when 257 are already held, and the
  // new statement, prepared beforehand, survives it.
  if (statements_cache_.size() > 256) {
    for (auto& [k, s] : statements_cache_) sqlite3_finalize(s);
    statements_cache_.clear();
  }
  statements_cache_[key] = st;
  return st;
}

StatusOr<const EntityDescription*> StoreCoordinator::entityOf(const FetchRequest& request) const {
  const EntityDescription* e = model_->entity(request.entityName);
  if (!e) return invalidArgumentError("the model has no entity \"" + request.entityName + "\"");
  return e;
}

Status StoreCoordinator::whereClause(const FetchRequest& request, const EntityDescription& entity, std::string& sql,
                                     std::vector<PredicateValue>& bindings) const {
  if (!request.predicate) return Status();
  sql += " WHERE ";
  // writeSql adds both the text and the values, in the order of the question marks. The alias "t0"
  // must be the one used in the FROM clause of every statement built on this one.
  return request.predicate->writeSql(*model_, entity, "t0", sql, bindings);
}

Status StoreCoordinator::orderClause(const FetchRequest& request, const EntityDescription& entity, std::string& sql) const {
  if (request.sortDescriptors.empty()) return Status();
  sql += " ORDER BY ";
  bool first = true;
  for (const auto& sd : request.sortDescriptors) {
    // The key becomes part of the SQL text, so it must be an attribute of the entity; a
    // relationship or an unknown name is refused. NOCASE ignores case for ASCII letters only.
    if (!entity.attribute(sd.key)) return invalidArgumentError("cannot sort " + entity.name() + " by \"" + sd.key + "\"");
    sql += (first ? "t0." : ", t0.") + quoted(sd.key) + (sd.caseInsensitive ? " COLLATE NOCASE" : "") +
           (sd.ascending ? " ASC" : " DESC");
    first = false;
  }
  return Status();
}

StoreRow StoreCoordinator::readRow(sqlite3_stmt* st, const EntityDescription& entity) const {
  StoreRow row;
  row.primaryKey = sqlite3_column_int64(st, 0);
  int col = 1;
  row.attributes.reserve(entity.attributes().size());
  for (const auto& a : entity.attributes()) row.attributes.push_back(columnValue(st, col++, a.type));
  row.toOnes.reserve(entity.toOneCount());
  // A NULL key column reads as 0, so 0 in toOnes means that the relationship has no target.
  // saveLocked uses 0 for "no key" in the same way.
  for (size_t i = 0, n = entity.toOneCount(); i < n; ++i) row.toOnes.push_back(sqlite3_column_int64(st, col++));
  return row;
}

namespace {

// Binds the values to parameters 1, 2, 3 and so on in list order. Text and blobs are copied by
// SQLite (SQLITE_TRANSIENT), because the callers' binding lists are local and may be gone before
// the statement is stepped. A temporary id is bound as -1, since it has no key in the store yet.
Status bindCached(sqlite3* db, sqlite3_stmt* st, const std::vector<PredicateValue>& bindings) {
  for (size_t i = 0; i < bindings.size(); ++i) {
    const PredicateValue& v = bindings[i];
    int idx = static_cast<int>(i + 1);
    int rc;
    if (v.isNull()) rc = sqlite3_bind_null(st, idx);
    else if (auto* n = std::get_if<int64_t>(&v.v)) rc = sqlite3_bind_int64(st, idx, *n);
    else if (auto* d = std::get_if<double>(&v.v)) rc = sqlite3_bind_double(st, idx, *d);
    else if (auto* t = std::get_if<std::string>(&v.v)) rc = sqlite3_bind_text(st, idx, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    else if (auto* b = std::get_if<Value::Bytes>(&v.v)) rc = bindBlob(st, idx, b->data(), b->size(), SQLITE_TRANSIENT);
    else if (auto* id = std::get_if<ObjectID>(&v.v)) rc = sqlite3_bind_int64(st, idx, id->isTemporary() ? -1 : id->primaryKey());
    else return invalidArgumentError("a list cannot be bound as one value");
    if (rc != SQLITE_OK) return sqliteStatus(db, rc, "binding a store value");
  }
  return Status();
}

}  // namespace

// Binds a value without copying it; the value must live until the step.
Status bindInPlace(sqlite3* db, sqlite3_stmt* st, int idx, const Value* v) {
  int rc = SQLITE_OK;
  if (!v) {
    rc = sqlite3_bind_null(st, idx);
  } else {
    switch (v->kind()) {
      case Kind::String:
        // SQLITE_STATIC makes SQLite keep the pointer alone. The statement goes on holding it
        // after the step, so a later use must come through cached() or cachedBy(), which clear the
        // bindings first.
        rc = sqlite3_bind_text(st, idx, v->str().data(), static_cast<int>(v->str().size()), SQLITE_STATIC);
        break;
      case Kind::Data:
        rc = bindBlob(st, idx, v->bytes().data(), v->bytes().size(), SQLITE_STATIC);
        break;
      case Kind::Boolean:
        rc = sqlite3_bind_int64(st, idx, v->boolValue() ? 1 : 0);
        break;
      case Kind::Date:
        rc = sqlite3_bind_double(st, idx, v->dateValue());
        break;
      case Kind::Number:
        // Integers go in as integers and not through a double, which holds whole numbers exactly
        // only up to 2^53: 9007199254740993 would be stored as 9007199254740992.
        if (v->isFloat()) {
          double d = 0;
          v->numberAs(d);
          rc = sqlite3_bind_double(st, idx, d);
        } else {
          int64_t n = 0;
          v->numberAs(n);
          rc = sqlite3_bind_int64(st, idx, n);
        }
        break;
      default:
        return invalidArgumentError("a value of this kind cannot be stored");
    }
  }
  if (rc != SQLITE_OK) return sqliteStatus(db, rc, "binding a store value");
  return Status();
}

namespace {

// Whether a value can be stored in a column of the attribute's type and read
// back as itself. Numbers, booleans and dates stand for one another in every
// numeric attribute, as callers use them; text and data go only to their own
// kind, and an integer attribute takes nothing beyond its width (SQLite would
// keep it, but the read narrows it to another number).
bool fitsAttribute(AttributeType type, const Value* v) {
  if (!v || v->is(Kind::Null)) return true;
  const bool numeric = v->is(Kind::Number) || v->is(Kind::Boolean) || v->is(Kind::Date);
  switch (type) {
    case AttributeType::kInteger16:
    case AttributeType::kInteger32:
    case AttributeType::kInteger64: {
      if (!numeric) return false;
      if (v->is(Kind::Boolean)) return true;
      int64_t lo = INT64_MIN, hi = INT64_MAX;
      if (type == AttributeType::kInteger16) lo = INT16_MIN, hi = INT16_MAX;
      if (type == AttributeType::kInteger32) lo = INT32_MIN, hi = INT32_MAX;
      if (v->is(Kind::Number) && !v->isFloat()) {
        int64_t n = 0;
        v->numberAs(n);
        return n >= lo && n <= hi;
      }
      double d = v->is(Kind::Date) ? v->dateValue() : 0;
      if (v->is(Kind::Number)) v->numberAs(d);
      // The fraction is dropped before the range test because an integer read drops it too. For a
      // 16-bit attribute 32767.9 passes, as it reads back as 32767, and 32768.0 does not.
      d = std::trunc(d);
      // The upper bound is strict because INT64_MAX has no exact double: it rounds up to 2^63, and
      // a test with "<=" against it would admit 2^63 itself, one more than the type can hold.
      if (type == AttributeType::kInteger64) return d >= -0x1p63 && d < 0x1p63;  // false for NaN
      return d >= static_cast<double>(lo) && d <= static_cast<double>(hi);
    }
    case AttributeType::kDouble:
    case AttributeType::kDate:
    case AttributeType::kBoolean:
      return numeric;
    case AttributeType::kString:
      return v->is(Kind::String);
    case AttributeType::kBinary:
      return v->is(Kind::Data);
  }
  return false;
}

}  // namespace

// Builds, caches and binds the SELECT shared by fetchRows and fetchKeys, so both give the same
// rows in the same order. Predicate values are bound, so requests that differ only in them share
// one statement; the limit is part of the text, so each limit gets its own. Call it with mutex_
// held.
StatusOr<sqlite3_stmt*> StoreCoordinator::selectStatement(const FetchRequest& request, const EntityDescription& entity,
                                                          const std::string& columns) {
  std::string sql;
  sql.reserve(columns.size() + 96);
  sql += "SELECT ";
  sql += columns;
  sql += " FROM \"";
  sql += entity.name();
  sql += "\" t0";
  std::vector<PredicateValue> bindings;
  bindings.reserve(4);
  if (Status s = whereClause(request, entity, sql, bindings); !s.ok()) return s;
  if (Status s = orderClause(request, entity, sql); !s.ok()) return s;
  // Ties go by key, as the in-memory order breaks them (compareForSort).
  if (!request.sortDescriptors.empty()) sql += ", t0.Z_PK";
  // A limit of 0 means no limit. Without sort descriptors there is no ORDER BY, so which rows a
  // limit keeps is then up to SQLite.
  if (request.fetchLimit) sql += std::string(" LIMIT ") + std::to_string(request.fetchLimit);
  auto st = cached(sql);
  if (!st.ok()) return st.status();
  if (Status s = bindCached(db_, *st, bindings); !s.ok()) return s;
  return *st;
}

template <typename OnRow>
Status StoreCoordinator::stepAll(sqlite3_stmt* st, const std::string& what, const OnRow& onRow) {
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) onRow(st);
  Status s = rc == SQLITE_DONE ? Status() : sqliteStatus(db_, rc, what);
  // Resetting ends the read that the statement holds open; left unreset, it could keep a
  // checkpoint from finishing. The callback runs while the statement is live, so it must not
  // prepare or fetch cached statements. After an error midway it has already seen the earlier
  // rows, and callers throw those away.
  sqlite3_reset(st);
  return s;
}

StatusOr<std::vector<StoreRow>> StoreCoordinator::fetchRows(const FetchRequest& request) {
  auto entity = entityOf(request);
  if (!entity.ok()) return entity.status();
  std::lock_guard lock(mutex_);
  auto st = selectStatement(request, **entity, selectLists_.at((*entity)->name()));
  if (!st.ok()) return st.status();
  std::vector<StoreRow> rows;
  if (Status s = stepAll(*st, "fetching " + (*entity)->name(), [&](sqlite3_stmt* row) { rows.push_back(readRow(row, **entity)); });
      !s.ok())
    return s;
  // Objects fetched loaded take their rows; faults read theirs from here
  // later. Either way a cached row gets what the store holds now.
  if (!request.returnsObjectsAsFaults) {
    // Rows fetched as loaded objects refresh entries already cached but add none, so a large
    // loaded fetch does not fill the cache. An entry left as it was would make a later row()
    // return older values than this fetch did.
    if (!rows_.empty())
      for (const auto& r : rows)
        if (auto it = rows_.find({*entity, r.primaryKey}); it != rows_.end()) it->second = r;
    return rows;
  }
  if (rows_.size() > kRowCacheLimit) rows_.clear();
  for (const auto& r : rows) rows_[{*entity, r.primaryKey}] = r;
  return rows;
}

StatusOr<std::vector<int64_t>> StoreCoordinator::fetchKeys(const FetchRequest& request) {
  auto entity = entityOf(request);
  if (!entity.ok()) return entity.status();
  std::lock_guard lock(mutex_);
  // Only the key column is selected, and rows_ is left alone: a row cached earlier keeps its
  // values even if the store's have changed.
  auto st = selectStatement(request, **entity, "t0.Z_PK");
  if (!st.ok()) return st.status();
  std::vector<int64_t> keys;
  if (Status s = stepAll(*st, "fetching ids of " + (*entity)->name(),
                         [&](sqlite3_stmt* row) { keys.push_back(sqlite3_column_int64(row, 0)); });
      !s.ok())
    return s;
  return keys;
}

StatusOr<uint64_t> StoreCoordinator::count(const FetchRequest& request) {
  auto entity = entityOf(request);
  if (!entity.ok()) return entity.status();
  // The limit sits in an inner query so that it applies before counting: with 25 matches and a
  // limit of 10 the count is 10. On the outer query it would limit the single result row and the
  // count would be 25. The sort order plays no part here.
  std::string inner = "SELECT t0.Z_PK FROM " + quoted((*entity)->name()) + " t0";
  std::vector<PredicateValue> bindings;
  if (Status s = whereClause(request, **entity, inner, bindings); !s.ok()) return s;
  if (request.fetchLimit) inner += std::string(" LIMIT ") + std::to_string(request.fetchLimit);
  std::lock_guard lock(mutex_);
  auto st = cached("SELECT COUNT(*) FROM (" + inner + ")");
  if (!st.ok()) return st.status();
  if (Status s = bindCached(db_, *st, bindings); !s.ok()) return s;
  int rc = sqlite3_step(*st);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(*st);
    return sqliteStatus(db_, rc, "counting " + (*entity)->name());
  }
  uint64_t n = static_cast<uint64_t>(sqlite3_column_int64(*st, 0));
  sqlite3_reset(*st);
  return n;
}

// Describes one column of a dictionary query; its position in the vector is the column's position
// in the SELECT. `attribute` is set only for kAttribute, `destination` only for kToOne and
// kObjectID, and `function` only for kFunction. Columns are built by listing the fields in order,
// so reordering them changes what those lists mean.
struct StoreCoordinator::DictionaryColumn {
  std::string name;
  enum { kAttribute, kToOne, kObjectID, kFunction } kind;
  const AttributeDescription* attribute = nullptr;
  std::string destination;
  std::string function;
};

StatusOr<sqlite3_stmt*> StoreCoordinator::dictionaryStatement(const FetchRequest& request,
                                                              const EntityDescription& entity,
                                                              std::vector<DictionaryColumn>& columns) {
  using Column = DictionaryColumn;
  std::string select;
  // The only place that extends either list, so the SQL columns and their descriptions cannot
  // drift apart. The row readers match them by index alone.
  auto add = [&](const std::string& sqlText, Column c) {
    select += (select.empty() ? "" : ", ") + sqlText;
    columns.push_back(std::move(c));
  };
  // A request that names nothing gets every attribute, but no to-ones and no object id; those have
  // to be asked for.
  if (request.propertiesToFetch.empty() && request.expressions.empty()) {
    for (const auto& a : entity.attributes()) add("t0." + quoted(a.name), {a.name, Column::kAttribute, &a, "", ""});
  }
  for (const auto& p : request.propertiesToFetch) {
    if (const AttributeDescription* a = entity.attribute(p)) {
      add("t0." + quoted(p), {p, Column::kAttribute, a, "", ""});
    } else if (const RelationshipDescription* r = entity.relationship(p); r && !r->toMany) {
      add("t0." + quoted(p), {p, Column::kToOne, nullptr, r->destination, ""});
    } else {
      return invalidArgumentError("entity " + entity.name() + " has no property \"" + p + "\" to fetch");
    }
  }
  static const std::pair<const char*, const char*> functions[] = {
      {"max:", "MAX"}, {"min:", "MIN"}, {"sum:", "SUM"}, {"count:", "COUNT"}, {"average:", "AVG"}};
  for (const auto& x : request.expressions) {
    if (x.kind == FetchExpression::Kind::kObjectID) {
      add("t0.Z_PK", {x.name, Column::kObjectID, nullptr, entity.name(), ""});
      continue;
    }
    // Function names include the colon, so "max:" is found and "max" is refused. Only the fixed
    // SQL names from the table and attribute names known to the entity reach the SQL text.
    const char* fn = nullptr;
    for (const auto& [name, sqlName] : functions)
      if (x.function == name) fn = sqlName;
    if (!fn) return invalidArgumentError("unknown fetch function \"" + x.function + "\"");
    if (!entity.attribute(x.attribute)) return invalidArgumentError("entity " + entity.name() + " has no key \"" + x.attribute + "\"");
    add(std::string(fn) + "(t0." + quoted(x.attribute) + ")", {x.name, Column::kFunction, nullptr, "", x.function});
  }
  std::string sql = std::string("SELECT ") + (request.returnsDistinctResults ? "DISTINCT " : "") + select + " FROM " +
                    quoted(entity.name()) + " t0";
  std::vector<PredicateValue> bindings;
  if (Status s = whereClause(request, entity, sql, bindings); !s.ok()) return s;
  if (!request.propertiesToGroupBy.empty()) {
    sql += " GROUP BY ";
    bool first = true;
    for (const auto& g : request.propertiesToGroupBy) {
      const RelationshipDescription* r = entity.relationship(g);
      if (!entity.attribute(g) && !(r && !r->toMany)) return invalidArgumentError("cannot group " + entity.name() + " by \"" + g + "\"");
      sql += (first ? "t0." : ", t0.") + quoted(g);
      first = false;
    }
  }
  // The clauses follow the order SQL demands, and the predicate's question marks are the only ones
  // in the statement. Unlike selectStatement, no key is added to break ties, so rows with equal
  // sort values come in no fixed order.
  if (Status s = orderClause(request, entity, sql); !s.ok()) return s;
  if (request.fetchLimit) sql += std::string(" LIMIT ") + std::to_string(request.fetchLimit);
  auto st = cached(sql);
  if (!st.ok()) return st.status();
  if (Status s = bindCached(db_, *st, bindings); !s.ok()) return s;
  return *st;
}

template <typename OnRow>
Status StoreCoordinator::stepDictionaryRows(const FetchRequest& request, const char* what, const OnRow& onRow) {
  auto entity = entityOf(request);
  if (!entity.ok()) return entity.status();
  std::vector<DictionaryColumn> columns;
  // The lock covers preparing, binding and all the stepping, as the cached statement is shared by
  // every caller. The callbacks therefore run under mutex_ and should call only functions that do
  // not take it, such as idFor.
  std::lock_guard lock(mutex_);
  auto st = dictionaryStatement(request, **entity, columns);
  if (!st.ok()) return st.status();
  return stepAll(*st, what + (*entity)->name(), [&](sqlite3_stmt* row) { onRow(row, columns); });
}

StatusOr<std::vector<DictionaryRow>> StoreCoordinator::fetchDictionaries(const FetchRequest& request) {
  using Column = DictionaryColumn;
  std::vector<DictionaryRow> out;
  Status s = stepDictionaryRows(request, "fetching dictionaries of ", [&](sqlite3_stmt* row_,
                                                                         const std::vector<Column>& columns) {
    DictionaryRow row;
    row.values = Value::dictionary();
    for (size_t i = 0; i < columns.size(); ++i) {
      const Column& c = columns[i];
      int col = static_cast<int>(i);
      // A NULL column leaves its name out of the row altogether, so callers must take a missing
      // entry to mean no value. Text that cannot be read as UTF-8 is left out in the same way
      // below.
      if (sqlite3_column_type(row_, col) == SQLITE_NULL) continue;
      switch (c.kind) {
        case Column::kAttribute:
          if (ValueRef v = columnValue(row_, col, c.attribute->type)) row.values->setEntry(c.name, v);
          break;
        case Column::kToOne:
        case Column::kObjectID:
          row.ids[c.name] = idFor(c.destination, sqlite3_column_int64(row_, col));
          break;
        case Column::kFunction:
          // An average is read as a double; the other functions follow the type of SQLite's
          // result, so a sum of integers stays an integer. The attribute's own type is not
          // applied: the maximum of a date attribute comes out as a plain number.
          if (c.function == "average:") row.values->setEntry(c.name, Value::float64(sqlite3_column_double(row_, col)));
          else if (sqlite3_column_type(row_, col) == SQLITE_FLOAT) row.values->setEntry(c.name, Value::float64(sqlite3_column_double(row_, col)));
          else row.values->setEntry(c.name, Value::int64(sqlite3_column_int64(row_, col)));
          break;
      }
    }
    out.push_back(std::move(row));
  });
  if (!s.ok()) return s;
  return out;
}

StatusOr<StoredRows> StoreCoordinator::fetchValues(const FetchRequest& request) {
  using Column = DictionaryColumn;
  std::vector<ObjectID> prototypes;  // each id column's destination, looked up once
  StoredRows out;
  Status s = stepDictionaryRows(request, "fetching values of ", [&](sqlite3_stmt* row,
                                                                   const std::vector<Column>& columns) {
    // Done on the first row, so a result without rows leaves `columns` at 0. The id prototypes are
    // looked up here once by name, and each row then only puts in its key.
    if (out.columns == 0) {
      out.columns = columns.size();
      prototypes.resize(columns.size());
      for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].kind == Column::kToOne || columns[i].kind == Column::kObjectID)
          prototypes[i] = idFor(columns[i].destination, 1);
    }
    for (size_t i = 0; i < columns.size(); ++i) {
      const Column& c = columns[i];
      const int col = static_cast<int>(i);
      // One entry is added for every column, NULL or not, so the flat list stays a grid: column i
      // of row r is at r * columns + i. With three columns, column 1 of row 2 is entry 7. Skipping
      // the NULLs would shift everything after them.
      StoredValue& v = out.values.emplace_back();
      const int type = sqlite3_column_type(row, col);
      if (type == SQLITE_NULL) continue;
      v.isNull = false;
      switch (c.kind) {
        case Column::kAttribute:
          switch (c.attribute->type) {
            case AttributeType::kDouble:
            case AttributeType::kDate: v.real = sqlite3_column_double(row, col); break;
            case AttributeType::kString: {
              const char* p = reinterpret_cast<const char*>(sqlite3_column_text(row, col));
              std::string_view text(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(row, col)));
              if (Value::isValidUtf8(text)) v.bytes.assign(text);
              else v.isNull = true;
              break;
            }
            case AttributeType::kBinary: {
              const char* p = static_cast<const char*>(sqlite3_column_blob(row, col));
              // SQLite returns a null pointer for a blob of no bytes. The value then keeps empty
              // bytes with isNull false, which tells an empty blob from a missing one.
              if (p) v.bytes.assign(p, static_cast<size_t>(sqlite3_column_bytes(row, col)));
              break;
            }
            // Integers and booleans are kept at full width here; valueOf narrows them to the
            // attribute's type when a value is made.
            default: v.integer = sqlite3_column_int64(row, col); break;
          }
          break;
        case Column::kToOne:
        case Column::kObjectID: v.id = prototypes[i].withPrimaryKey(sqlite3_column_int64(row, col)); break;
        case Column::kFunction:
          if (c.function == "average:" || type == SQLITE_FLOAT) v.real = sqlite3_column_double(row, col);
          else v.integer = sqlite3_column_int64(row, col);
          break;
      }
    }
  });
  if (!s.ok()) return s;
  return out;
}

// Makes of a fetchValues entry the value that columnValue would make of the same column. The
// caller must pass the type of the attribute the entry came from, since that decides whether
// `integer`, `real` or `bytes` is read.
ValueRef StoreCoordinator::valueOf(AttributeType type, const StoredValue& v) {
  if (v.isNull) return nullptr;
  switch (type) {
    case AttributeType::kInteger16: return Value::int16(static_cast<int16_t>(v.integer));
    case AttributeType::kInteger32: return Value::int32(static_cast<int32_t>(v.integer));
    case AttributeType::kInteger64: return Value::int64(v.integer);
    case AttributeType::kBoolean: return Value::boolean(v.integer != 0);
    case AttributeType::kDouble: return Value::float64(v.real);
    case AttributeType::kDate: return Value::date(v.real);
    case AttributeType::kString: return Value::string(v.bytes);
    case AttributeType::kBinary: return Value::data(v.bytes.data(), v.bytes.size());
  }
  return nullptr;
}

StatusOr<std::optional<StoreRow>> StoreCoordinator::row(const EntityDescription& entity, int64_t primaryKey) {
  std::lock_guard lock(mutex_);
  // A cached row is returned without asking the store, so a change written by another connection
  // stays unseen until a fetch refreshes the entry, or forgetRows or a save drops it.
  auto it = rows_.find({&entity, primaryKey});
  if (it != rows_.end()) return std::optional<StoreRow>(it->second);
  auto st = cached("SELECT " + selectLists_.at(entity.name()) + " FROM " + quoted(entity.name()) + " t0 WHERE t0.Z_PK = ?");
  if (!st.ok()) return st.status();
  sqlite3_bind_int64(*st, 1, primaryKey);
  int rc = sqlite3_step(*st);
  // No such row is an ordinary answer, an empty optional and not an error. It is not remembered,
  // so asking again queries the store again.
  if (rc == SQLITE_DONE) {
    sqlite3_reset(*st);
    return std::optional<StoreRow>();
  }
  if (rc != SQLITE_ROW) {
    sqlite3_reset(*st);
    return sqliteStatus(db_, rc, "reading " + entity.name());
  }
  // The columns must be read before the reset, which ends the current row and makes its text and
  // blob pointers invalid.
  StoreRow r = readRow(*st, entity);
  sqlite3_reset(*st);
  if (rows_.size() > kRowCacheLimit) rows_.clear();
  rows_[{&entity, primaryKey}] = r;
  return std::optional<StoreRow>(std::move(r));
}

StatusOr<std::vector<int64_t>> StoreCoordinator::relatedKeys(const EntityDescription& entity, const RelationshipDescription& r,
                                                             int64_t primaryKey) {
  std::string sql;
  // A to-many has one of three homes. With an inverse key, the destination's rows name this one,
  // and they come back in key order. A join table is read from its owner's side in the stored list
  // order, and from the mirror side by the opposite column, in key order. A to-one is refused, as
  // its key is already in the row.
  switch (model_->storageOf(entity, r)) {
    case RelationshipStorage::kForeignKey:
      return invalidArgumentError(entity.name() + "." + r.name + " is to-one");
    case RelationshipStorage::kInverseKey:
      sql = "SELECT Z_PK FROM " + quoted(r.destination) + " WHERE " + quoted(r.inverse) + " = ? ORDER BY Z_PK";
      break;
    case RelationshipStorage::kJoinTableOwner:
      sql = "SELECT Z_TARGET FROM " + quoted(model_->joinTableOf(entity, r)) + " WHERE Z_SOURCE = ? ORDER BY Z_POSITION";
      break;
    case RelationshipStorage::kJoinTableMirror:
      sql = "SELECT Z_SOURCE FROM " + quoted(model_->joinTableOf(entity, r)) + " WHERE Z_TARGET = ? ORDER BY Z_SOURCE";
      break;
  }
  std::lock_guard lock(mutex_);
  auto st = cached(sql);
  if (!st.ok()) return st.status();
  sqlite3_bind_int64(*st, 1, primaryKey);
  std::vector<int64_t> keys;
  int rc;
  while ((rc = sqlite3_step(*st)) == SQLITE_ROW) keys.push_back(sqlite3_column_int64(*st, 0));
  sqlite3_reset(*st);
  if (rc != SQLITE_DONE) return sqliteStatus(db_, rc, "reading " + entity.name() + "." + r.name);
  return keys;
}

void StoreCoordinator::forgetRows(const std::vector<ObjectID>& ids) {
  std::lock_guard lock(mutex_);
  for (const auto& id : ids) rows_.erase(rowKey(id));
}

Status StoreCoordinator::checkpoint() {
  std::lock_guard lock(mutex_);
  // TRUNCATE copies the whole log into the store file and cuts the log to no bytes. It has to wait
  // for other readers and writers of the log, so when the busy wait runs out it reports the store
  // busy.
  int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return rc == SQLITE_OK ? Status() : sqliteStatus(db_, rc, "writing the log into the store");
}

StatusOr<std::string> StoreCoordinator::readFile(StoreFile file) {
  std::lock_guard lock(mutex_);
  if (file == StoreFile::kLog) {
    // The log carries no POSIX lock of ours (SQLite locks it through the
    // index), so a descriptor of its own may read it and close.
    std::string out;
    // The "e" in the mode closes the descriptor on exec, so a child process does not inherit it. A
    // missing log gets its own status below, since a store that keeps no log has no such file.
    FILE* f = std::fopen((path_ + "-wal").c_str(), "rbe");
    if (!f) {
      if (errno == ENOENT) return notFoundError("no log");
      return internalError(std::string("reading the log: ") + std::strerror(errno));
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return internalError("reading the log");
    return out;
  }
  // The store file is read through the connection's own handle, as in checkHeader, because closing
  // a second descriptor would drop this process's locks on it.
  sqlite3_file* handle = nullptr;
  const int pointed = sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &handle);
  if (pointed != SQLITE_OK || !handle || !handle->pMethods) return failedPreconditionError("the store file is not open");
  if (file == StoreFile::kStore) {
    sqlite3_int64 size = 0;
    if (int rc = handle->pMethods->xFileSize(handle, &size); rc != SQLITE_OK)
      return sqliteStatus(db_, rc, "sizing the store file");
    std::string out(static_cast<size_t>(size), '\0');
    // xRead takes its length as an int, so a large file could not be read in one call. A file of
    // 2.5 MiB is read in pieces of 1, 1 and 0.5 MiB. The size is taken once, so if the file
    // shrinks meanwhile the read fails rather than returning padding.
    constexpr sqlite3_int64 kChunk = 1 << 20;
    for (sqlite3_int64 at = 0; at < size; at += kChunk) {
      const int n = static_cast<int>(std::min(kChunk, size - at));
      if (int rc = handle->pMethods->xRead(handle, out.data() + at, n, at); rc != SQLITE_OK)
        return sqliteStatus(db_, rc, "reading the store file");
    }
    return out;
  }
  // The index as the process maps it, in its regions of 32 KiB, for as long
  // as the file is.
  struct stat st {};
  if (::stat((path_ + "-shm").c_str(), &st) != 0) return notFoundError("no index");
  if (handle->pMethods->iVersion < 2 || !handle->pMethods->xShmMap)
    return failedPreconditionError("the store has no index");
  constexpr int kRegion = 32768;
  std::string out;
  for (int region = 0; out.size() < static_cast<size_t>(st.st_size); ++region) {
    volatile void* mapped = nullptr;
    // The 0 tells SQLite not to extend the index, so reading it never makes it grow; a region that
    // does not exist comes back as null and ends the loop. The last piece is cut to the file's
    // size: for 40000 bytes, 32768 and then 7232.
    if (int rc = handle->pMethods->xShmMap(handle, region, kRegion, 0, &mapped); rc != SQLITE_OK)
      return sqliteStatus(db_, rc, "reading the store index");
    if (!mapped) break;
    const size_t n = std::min(static_cast<size_t>(kRegion), static_cast<size_t>(st.st_size) - out.size());
    out.append(const_cast<const char*>(static_cast<volatile char*>(mapped)), n);
  }
  return out;
}

StatusOr<std::unordered_map<ObjectID, ObjectID>> StoreCoordinator::save(const ChangeSet& changes) {
  std::lock_guard lock(mutex_);
  std::unordered_map<ObjectID, ObjectID> permanent;
  if (Status s = internal::exec(db_, "BEGIN IMMEDIATE"); !s.ok()) return s;
  // Declared after the lock, so it is destroyed first and a rollback still runs under mutex_.
  Transaction tx{db_};
  if (Status s = saveLocked(changes, permanent); !s.ok()) {
    // Rows read inside the failed transaction may not match the file.
    rows_.clear();
    return s;
  }
  if (Status s = internal::exec(db_, "COMMIT"); !s.ok()) {
    rows_.clear();
    return s;
  }
  tx.done = true;
  // Changed rows are dropped from the cache, not rewritten, so the next row() reads what was
  // really stored, including a to-one that became NULL because its target was gone. This waits for
  // the commit.
  for (const auto& c : changes.updated) rows_.erase(rowKey(c.id));
  for (const auto& id : changes.deleted) rows_.erase(rowKey(id));
  // A deletion also cleared the to-one keys naming it in other rows, which
  // the cached rows of those entities still hold.
  if (!changes.deleted.empty() && !rows_.empty()) {
    std::unordered_set<std::string> gone;
    for (const auto& id : changes.deleted) gone.insert(id.entityName());
    std::unordered_set<const EntityDescription*> stale;
    // Deleting a Folder row, for example, drops every cached row of each entity with a to-one to
    // Folder, whether or not that row named the deleted one. This costs some rereading but spares
    // a search through the cached keys.
    for (const auto& e : model_->entities())
      for (const auto& r : e->relationships())
        if (!r.toMany && gone.count(r.destination)) stale.insert(e.get());
    if (!stale.empty()) std::erase_if(rows_, [&](const auto& entry) { return stale.count(entry.first.first) != 0; });
  }
  return permanent;
}

// Works in a fixed order inside the caller's transaction: insert rows, complete the relationships
// of new rows, apply updates, then delete. Updates can thus name rows inserted in the same save,
// and a deletion clears references written just before it. `permanent` fills up as rows are
// inserted and becomes the result of save().
Status StoreCoordinator::saveLocked(const ChangeSet& changes, std::unordered_map<ObjectID, ObjectID>& permanent) {
  auto step = [&](sqlite3_stmt* st, const char* what) -> Status {
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return sqliteStatus(db_, rc, what);
    return Status();
  };
  // Gives the key to write for a target, with 0 for none. A temporary id has a key only once its
  // row has been inserted in this save, so the answer for the same id can change from 0 to a key
  // between the first pass and the second.
  auto keyOf = [&](const ObjectID& id) -> int64_t {
    if (id.isNull()) return 0;
    if (!id.isTemporary()) return id.primaryKey();
    auto it = permanent.find(id);
    return it == permanent.end() ? 0 : it->second.primaryKey();
  };
  // Checks a change against its entity: every number names a property of
  // the right kind.
  auto entityFor = [&](const RowChange& c) -> StatusOr<const EntityDescription*> {
    const EntityDescription* e = c.entity ? c.entity : model_->entity(c.id.entityName());
    // The description has to be the model's own instance, compared by address, since the numbers
    // in the change index that instance's lists. Numbers for both to-ones and lists count through
    // all relationships, not through those of one kind.
    if (!e || model_->entity(e->name()) != e) return invalidArgumentError("no entity \"" + c.id.entityName() + "\" to save");
    for (const auto& [i, v] : c.attributes) {
      if (i >= e->attributes().size()) return invalidArgumentError("entity " + e->name() + " has no such attribute");
      if (!fitsAttribute(e->attributes()[i].type, v.get()))
        return invalidArgumentError("the value of " + e->name() + "." + e->attributes()[i].name + " does not fit its type");
    }
    for (const auto& [i, t] : c.toOnes)
      if (i >= e->relationships().size() || e->relationships()[i].toMany)
        return invalidArgumentError("entity " + e->name() + " has no such to-one");
    // Only the owning side of a join table accepts a list. The mirror side and inverse-key
    // relationships are read from what the other end writes, so a list for them is refused.
    for (const auto& [i, l] : c.toManyLists)
      if (i >= e->relationships().size() || e->storageOf(i) != RelationshipStorage::kJoinTableOwner)
        return invalidArgumentError("entity " + e->name() + " keeps no such list");
    return e;
  };
  // Another coordinator may have deleted a target since this context read
  // it: a to-one is written as the key of a row the store still holds, else
  // NULL, never as a key that names nothing.
  auto existingKey = [](const RelationshipDescription& r) {
    return "(SELECT Z_PK FROM " + quoted(r.destination) + " WHERE Z_PK = ?)";
  };
  // Rows first, so to-ones between new objects can name each other's keys.
  std::unordered_map<ObjectID, size_t> order;
  order.reserve(changes.inserted.size());
  for (size_t i = 0; i < changes.inserted.size(); ++i) order[changes.inserted[i].id] = i;
  // Tells whether the target's row was inserted before this one, and so had its key in time for
  // the first pass. With A and then B inserted, B's link to A goes in at once, while A's link to B
  // waits. A link to itself also waits, as the comparison is strict.
  auto insertedBefore = [&](const ObjectID& self, const ObjectID& target) {
    auto a = order.find(self), b = order.find(target);
    return a != order.end() && b != order.end() && b->second < a->second;
  };
  permanent.reserve(changes.inserted.size());
  std::string key;
  std::vector<int64_t> keys;
  for (const auto& c : changes.inserted) {
    auto e = entityFor(c);
    if (!e.ok()) return e.status();
    const EntityDescription& entity = **e;
    // To-ones whose targets already have keys go into the row itself; the
    // rest wait for the second pass below. The statement is cached under
    // the columns it writes.
    keys.clear();
    // The leading \x01 keeps these keys apart from the SQL texts that cached() uses as keys in the
    // same map.
    key.assign("\x01insert ");
    key += entity.name();
    // A letter tells attributes from relationships, and two bytes carry the number, low byte
    // first: attribute 300 adds 'a', 0x2C, 0x01. Numbers go in as the change lists them, which is
    // also the order of the columns and of the bindings.
    auto addNumber = [&](char kind, size_t i) {
      key += kind;
      key += static_cast<char>(i & 0xFF);
      key += static_cast<char>((i >> 8) & 0xFF);
    };
    for (const auto& [i, v] : c.attributes) addNumber('a', i);
    for (const auto& [i, target] : c.toOnes) {
      int64_t k = keyOf(target);
      if (!k) continue;
      addNumber('r', i);
      keys.push_back(k);
    }
    auto st = cachedBy(key, [&] {
      std::string cols, marks;
      for (const auto& [i, v] : c.attributes) {
        cols += (cols.empty() ? "" : ", ") + quoted(entity.attributes()[i].name);
        marks += marks.empty() ? "?" : ", ?";
      }
      for (const auto& [i, target] : c.toOnes) {
        // Has to skip exactly the to-ones skipped while the key was built, or the cached SQL would
        // have a different number of parameters from the keys bound to it.
        if (!keyOf(target)) continue;
        cols += (cols.empty() ? "" : ", ") + quoted(entity.relationships()[i].name);
        marks += (marks.empty() ? "" : ", ") + existingKey(entity.relationships()[i]);
      }
      // SQL does not allow an empty column list, so a row with nothing to write yet is made from
      // its defaults. It still gets a key, which other rows can name.
      return cols.empty() ? "INSERT INTO " + quoted(entity.name()) + " DEFAULT VALUES"
                          : "INSERT INTO " + quoted(entity.name()) + " (" + cols + ") VALUES (" + marks + ")";
    });
    if (!st.ok()) return st.status();
    int idx = 1;
    // Bound in place: the change set outlives the step.
    for (const auto& [i, v] : c.attributes)
      if (Status s = bindInPlace(db_, *st, idx++, v.get()); !s.ok()) return s;
    for (int64_t k : keys) sqlite3_bind_int64(*st, idx++, k);
    if (Status s = step(*st, "inserting a row"); !s.ok()) return s;
    // Read straight after the insert, before another one can replace it. From here on keyOf finds
    // this object, which lets later rows of the same pass name it.
    permanent.emplace(c.id, idFor(entity, sqlite3_last_insert_rowid(db_)));
  }
  // Writes to-ones and lists for new and updated rows, and attributes only for updated ones,
  // because a new row got its attributes with its insert. All to-ones of the change are written
  // again, even those already set in the first pass.
  auto writeRelations = [&](const RowChange& c, const EntityDescription& e, int64_t pk, bool isUpdate) -> Status {
    std::string sets;
    std::vector<PredicateValue> values;
    if (isUpdate) {
      for (const auto& [i, value] : c.attributes) {
        sets += (sets.empty() ? "" : ", ") + quoted(e.attributes()[i].name) + " = ?";
        values.push_back(PredicateValue::fromValue(value));
      }
    }
    for (const auto& [i, target] : c.toOnes) {
      sets += (sets.empty() ? "" : ", ") + quoted(e.relationships()[i].name) + " = " + existingKey(e.relationships()[i]);
      int64_t k = keyOf(target);
      // A target without a key is bound as NULL; the lookup made by existingKey then finds no row,
      // and the column becomes NULL.
      values.push_back(k ? PredicateValue{k} : PredicateValue{});
    }
    if (!sets.empty()) {
      // The row's key comes last, to match the final question mark. If the row has been deleted
      // meanwhile, the UPDATE touches nothing and still counts as a success.
      values.push_back(PredicateValue{pk});
      auto st = cached("UPDATE " + quoted(e.name()) + " SET " + sets + " WHERE Z_PK = ?");
      if (!st.ok()) return st.status();
      if (Status s = bindCached(db_, *st, values); !s.ok()) return s;
      if (Status s = step(*st, "updating a row"); !s.ok()) return s;
    }
    if (c.toManyLists.empty()) return Status();
    // Another coordinator may have deleted the row, or a member, since this
    // context read it: a join row naming a row that is gone would stay in the
    // store for good and read back as a member that cannot be loaded.
    auto exists = [&](const std::string& entity, int64_t key) -> StatusOr<bool> {
      auto st = cached("SELECT 1 FROM " + quoted(entity) + " WHERE Z_PK = ?");
      if (!st.ok()) return st.status();
      sqlite3_bind_int64(*st, 1, key);
      int rc = sqlite3_step(*st);
      sqlite3_reset(*st);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sqliteStatus(db_, rc, "looking up a row");
      return rc == SQLITE_ROW;
    };
    if (isUpdate) {
      auto here = exists(e.name(), pk);
      if (!here.ok()) return here.status();
      // An updated row that is gone takes no list, and the save goes on, just as the UPDATE above
      // passes over it.
      if (!*here) return Status();
    }
    for (const auto& [i, list] : c.toManyLists) {
      const RelationshipDescription& r = e.relationships()[i];
      std::string table = quoted(model_->joinTableOf(e, r));
      // A list is replaced as a whole: the old members go and the new ones are written from
      // position 0. An empty list therefore clears the relationship, so a change must carry the
      // full list and not only additions.
      auto del = cached("DELETE FROM " + table + " WHERE Z_SOURCE = ?");
      if (!del.ok()) return del.status();
      sqlite3_bind_int64(*del, 1, pk);
      if (Status s = step(*del, "clearing a relationship"); !s.ok()) return s;
      auto ins = cached("INSERT INTO " + table + " (Z_SOURCE, Z_TARGET, Z_POSITION) SELECT ?, ?, ? WHERE EXISTS (SELECT 1 FROM " +
                        quoted(r.destination) + " WHERE Z_PK = ?)");
      if (!ins.ok()) return ins.status();
      int64_t pos = 0;
      for (const auto& target : list) {
        int64_t k = keyOf(target);
        if (!k) continue;
        sqlite3_bind_int64(*ins, 1, pk);
        sqlite3_bind_int64(*ins, 2, k);
        sqlite3_bind_int64(*ins, 3, pos);
        sqlite3_bind_int64(*ins, 4, k);
        if (Status s = step(*ins, "writing a relationship"); !s.ok()) return s;
        // The position advances only when a join row was really written, so the numbering has no
        // gaps: if B of A, B, C no longer exists, A gets 0 and C gets 1.
        if (sqlite3_changes(db_) > 0) ++pos;
      }
    }
    return Status();
  };
  for (const auto& c : changes.inserted) {
    // Skips new rows that the first pass finished: they have no lists, and each to-one is empty,
    // names a stored object or names a row inserted earlier. What remains are lists, links to rows
    // inserted later or to the row itself, and links to temporary objects outside this save, which
    // end up NULL.
    if (c.toManyLists.empty() && std::all_of(c.toOnes.begin(), c.toOnes.end(), [&](const auto& kv) {
          return kv.second.isNull() || !kv.second.isTemporary() || insertedBefore(c.id, kv.second);
        }))
      continue;
    auto e = entityFor(c);
    if (!e.ok()) return e.status();
    if (Status s = writeRelations(c, **e, permanent[c.id].primaryKey(), false); !s.ok()) return s;
  }
  // Runs once all new rows have keys, so an updated row can link to any object inserted in the
  // same save.
  for (const auto& c : changes.updated) {
    auto e = entityFor(c);
    if (!e.ok()) return e.status();
    if (Status s = writeRelations(c, **e, c.id.primaryKey(), true); !s.ok()) return s;
  }
  for (const auto& id : changes.deleted) {
    const EntityDescription* e = model_->entity(id.entityName());
    if (!e) return invalidArgumentError("no entity \"" + id.entityName() + "\" to save");
    auto st = cached("DELETE FROM " + quoted(e->name()) + " WHERE Z_PK = ?");
    if (!st.ok()) return st.status();
    sqlite3_bind_int64(*st, 1, id.primaryKey());
    if (Status s = step(*st, "deleting a row"); !s.ok()) return s;
    // Nothing keeps pointing at a deleted row: key columns clear, join rows go.
    for (const auto& other : model_->entities()) {
      for (const auto& r : other->relationships()) {
        if (r.destination != e->name()) continue;
        std::string sql;
        if (!r.toMany) {
          sql = "UPDATE " + quoted(other->name()) + " SET " + quoted(r.name) + " = NULL WHERE " + quoted(r.name) + " = ?";
        } else if (model_->storageOf(*other, r) == RelationshipStorage::kJoinTableOwner) {
          sql = "DELETE FROM " + quoted(model_->joinTableOf(*other, r)) + " WHERE Z_TARGET = ?";
        } else {
          // Needs no work of its own. An inverse-key to-many is stored in a to-one column of the
          // deleted row, which goes with it, and a mirror shares the owner's join table, whose
          // rows are removed by the owner's side.
          continue;
        }
        auto clear = cached(sql);
        if (!clear.ok()) return clear.status();
        sqlite3_bind_int64(*clear, 1, id.primaryKey());
        if (Status s = step(*clear, "clearing references to a deleted row"); !s.ok()) return s;
      }
    }
    for (const auto& r : e->relationships()) {
      // The loop above removed join rows in which the deleted row was the target; here go those in
      // which it was the source, the members of its own lists.
      if (r.toMany && model_->storageOf(*e, r) == RelationshipStorage::kJoinTableOwner) {
        auto clear = cached("DELETE FROM " + quoted(model_->joinTableOf(*e, r)) + " WHERE Z_SOURCE = ?");
        if (!clear.ok()) return clear.status();
        sqlite3_bind_int64(*clear, 1, id.primaryKey());
        if (Status s = step(*clear, "clearing a deleted row's relationships"); !s.ok()) return s;
      }
    }
  }
  return Status();
}

}  // namespace plat::objectgraph
