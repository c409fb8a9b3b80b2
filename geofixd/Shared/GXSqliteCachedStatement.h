// GXSqliteCachedStatement: what a store keeps for a statement it reuses.
//
// A plain copyable pair (database, cached handle) that owns nothing: the
// handle lives in the database's statement cache until the database is
// destroyed or GXSqliteDatabase::finalizeStatement drops it; the holder must
// not be used after that. getScopedStatement hands out a resetting wrapper
// holding the file's mutex; the wrapper's memory comes from a small
// per-thread pool (a use allocates nothing once the pool is warm), so the
// wrapper must be let go on the thread that took it, as its mutex requires.
//
//   fInsert = db.prepareCachedInsertStatement("Wifi", kColumns, true);  // set-up
//   if (fInsert.isValid()) {
//     auto s = fInsert.getScopedStatement();
//     GXSqliteDatabase::bind(s->get(), 1, mac);
//     db.stepUntilDone(s->get());
//   }
#pragma once

#include <memory>

#include "geofixd/Shared/GXSqliteStatement.h"

struct sqlite3_stmt;
class GXSqliteDatabase;

class GXSqliteCachedStatement {
 public:
  GXSqliteCachedStatement() = default;
  GXSqliteCachedStatement(GXSqliteDatabase* database, sqlite3_stmt* statement)
      : fDatabase(database), fStatement(statement) {}

  // Gives a pooled wrapper back after destroying it.
  struct Recycle {
    void operator()(GXSqliteStatement* statement) const;
  };
  using ScopedStatement = std::unique_ptr<GXSqliteStatement, Recycle>;

  // A new GXSqliteResettingStatement when both parts are set; else null, and
  // no mutex is touched.
  ScopedStatement getScopedStatement() const;
  bool isValid() const { return fDatabase != nullptr && fStatement != nullptr; }

  GXSqliteDatabase* database() const { return fDatabase; }
  sqlite3_stmt* statement() const { return fStatement; }

 private:
  GXSqliteDatabase* fDatabase = nullptr;
  sqlite3_stmt* fStatement = nullptr;
};
