// GXSqliteCachedStatement: what a store keeps for a statement it reuses.
//
// A plain copyable pair (database, cached handle) that owns nothing: the
// handle lives in the database's statement cache until the database is
// destroyed or GXSqliteDatabase::finalizeStatement drops it; the holder must
// not be used after that. getScopedStatement hands out a use: a resetting
// wrapper, built in place in the use itself (nothing is allocated), that
// holds the file's mutex until the use goes out of scope on the thread that
// took it, as its mutex requires.
//
//   fInsert = db.prepareCachedInsertStatement("Wifi", kColumns, true);  // set-up
//   if (fInsert.isValid()) {
//     auto s = fInsert.getScopedStatement();
//     GXSqliteDatabase::bind(s->get(), 1, mac);
//     db.stepUntilDone(s->get());
//   }
#pragma once

#include <cstddef>
#include <optional>

#include "geofixd/Shared/GXSqliteResettingStatement.h"

struct sqlite3_stmt;
class GXSqliteDatabase;

class GXSqliteCachedStatement {
 public:
  GXSqliteCachedStatement() = default;
  GXSqliteCachedStatement(GXSqliteDatabase* database, sqlite3_stmt* statement)
      : fDatabase(database), fStatement(statement) {}

  // One use of the handle, used like a pointer to its wrapper; null (and no
  // mutex touched) unless both parts are set. It stays in the scope that
  // took it: neither copied nor moved.
  class ScopedStatement {
   public:
    ScopedStatement(GXSqliteDatabase* database, sqlite3_stmt* statement) {
      if (database != nullptr && statement != nullptr) fUse.emplace(database, statement);
    }
    ScopedStatement(const ScopedStatement&) = delete;
    ScopedStatement& operator=(const ScopedStatement&) = delete;

    GXSqliteStatement* operator->() { return &*fUse; }
    friend bool operator==(const ScopedStatement& use, std::nullptr_t) { return !use.fUse.has_value(); }

   private:
    std::optional<GXSqliteResettingStatement> fUse;
  };

  ScopedStatement getScopedStatement() const { return ScopedStatement(fDatabase, fStatement); }
  bool isValid() const { return fDatabase != nullptr && fStatement != nullptr; }

  GXSqliteDatabase* database() const { return fDatabase; }
  sqlite3_stmt* statement() const { return fStatement; }

 private:
  GXSqliteDatabase* fDatabase = nullptr;
  sqlite3_stmt* fStatement = nullptr;
};
