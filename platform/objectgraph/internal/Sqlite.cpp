/*
 * Wraps the SQLite C calls the store uses so that each failure comes back as a Status. A Statement
 * is prepared, bound and then stepped by its user through get(), while exec runs SQL that returns
 * no rows. Failures of these pass through sqliteStatus, which reads the connection's last error
 * and so has to run before another call on that connection.
 */
#include "platform/objectgraph/internal/Sqlite.h"

namespace plat::objectgraph::internal {

Status sqliteStatus(sqlite3* db, int rc, const std::string& what) {
  std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  std::string message = what + ": " + detail + std::string(" (") + std::to_string(rc) + ")";
  // The low byte is the primary code; extended codes add detail above it. SQLITE_BUSY_SNAPSHOT,
  // 517, gives 517 & 0xFF = 5, which is SQLITE_BUSY. The message keeps the full number.
  switch (rc & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return dataLossError(message);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return unavailableError(message);
    case SQLITE_CANTOPEN:
      return notFoundError(message);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return permissionDeniedError(message);
    case SQLITE_FULL:
      return resourceExhaustedError(message);
    default:
      return internalError(message);
  }
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Status Statement::prepare(sqlite3* db, const std::string& sql) {
  db_ = db;
  // A Statement can be prepared again; the earlier one is finalized first, or it would leak.
  if (stmt_) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) return sqliteStatus(db, rc, "preparing a store statement");
  return Status();
}

// Parameters count from 1, as in SQLite.
Status Statement::bind(int index, const PredicateValue& value) {
  int rc = SQLITE_OK;
  if (value.isNull()) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (auto* i = std::get_if<int64_t>(&value.v)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (auto* d = std::get_if<double>(&value.v)) {
    rc = sqlite3_bind_double(stmt_, index, *d);
  } else if (auto* s = std::get_if<std::string>(&value.v)) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so callers may pass
    // temporaries.
    rc = sqlite3_bind_text(stmt_, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
  } else if (auto* b = std::get_if<Value::Bytes>(&value.v)) {
    rc = bindBlob(stmt_, index, b->data(), b->size(), SQLITE_TRANSIENT);
  } else if (auto* id = std::get_if<ObjectID>(&value.v)) {
    // A temporary ID has no row yet. AUTOINCREMENT hands out keys from 1 upwards, so -1 matches no
    // row keyed that way.
    rc = sqlite3_bind_int64(stmt_, index, id->isTemporary() ? -1 : id->primaryKey());
  } else {
    return invalidArgumentError("a list cannot be bound as one value");
  }
  if (rc != SQLITE_OK) return sqliteStatus(db_, rc, "binding a store value");
  return Status();
}

Status Statement::bindAll(const std::vector<PredicateValue>& values, int first) {
  for (size_t i = 0; i < values.size(); ++i)
    if (Status s = bind(first + static_cast<int>(i), values[i]); !s.ok()) return s;
  return Status();
}

int bindBlob(sqlite3_stmt* st, int index, const void* bytes, size_t size, sqlite3_destructor_type destructor) {
  if (size == 0) return sqlite3_bind_zeroblob(st, index, 0);
  return sqlite3_bind_blob64(st, index, bytes, size, destructor);
}

Status exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // The text is freed unused because sqliteStatus takes the same message from the connection.
  if (err) sqlite3_free(err);
  if (rc != SQLITE_OK) return sqliteStatus(db, rc, "running store statement");
  return Status();
}

std::string quoted(const std::string& name) {
  // A quote inside the name is doubled: names read back from a store file
  // (tables, columns, indexes) may hold any character.
  std::string out = "\"";
  // For example, a"b becomes "a""b".
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

}  // namespace plat::objectgraph::internal
