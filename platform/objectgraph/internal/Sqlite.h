// Internal: the few SQLite helpers the store shares between its files. Not
// for use outside platform/objectgraph (SQLite stays out of public headers).
#pragma once

#include <sqlite3.h>

#include <string>

#include "platform/objectgraph/Predicate.h"
#include "platform/status/Status.h"

namespace plat::objectgraph::internal {

// A store failure as a Status: a file that is not a database, or a damaged
// one, is kDataLoss; a busy store kUnavailable; others kInternal.
Status sqliteStatus(sqlite3* db, int rc, const std::string& what);

// One prepared statement, finalized on destruction.
class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Status prepare(sqlite3* db, const std::string& sql);
  sqlite3_stmt* get() const { return stmt_; }
  Status bind(int index, const PredicateValue& value);
  Status bindAll(const std::vector<PredicateValue>& values, int first = 1);

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Binds bytes as a blob; no bytes are an empty blob (sqlite3_bind_blob
// makes NULL of the null pointer an empty vector may hold).
int bindBlob(sqlite3_stmt* st, int index, const void* bytes, size_t size, sqlite3_destructor_type destructor);

// Runs statements without results.
Status exec(sqlite3* db, const std::string& sql);

std::string quoted(const std::string& name);

}  // namespace plat::objectgraph::internal
