// GXSqliteRAIIStatement: a prepared one-off statement together with the
// database it belongs to, that exists only when both are there: construction
// refuses a missing database, statement object or prepared handle with an
// ERROR record ("SQLITE", "Bad statement") and std::logic_error. The
// statement is finalized with the object; while it lives it holds the file
// mutex (GXSqliteStatement), so use it on one thread.
//
//   GXSqliteRAIIStatement insert(&db, db.newInsertStatement("T", {"A", "B"}, true));
#pragma once

#include <memory>

#include "geofixd/Shared/GXSqliteDatabase.h"
#include "geofixd/Shared/GXSqliteStatement.h"

class GXSqliteRAIIStatement {
 public:
  GXSqliteRAIIStatement(GXSqliteDatabase* database, std::unique_ptr<GXSqliteStatement> statement);
  GXSqliteRAIIStatement(GXSqliteRAIIStatement&&) = default;
  GXSqliteRAIIStatement& operator=(GXSqliteRAIIStatement&&) = default;

  GXSqliteDatabase* database() const { return fDatabase; }
  sqlite3_stmt* get() const { return fStatement->get(); }
  std::string sql() const { return fStatement->sql(); }

 private:
  GXSqliteDatabase* fDatabase;
  std::unique_ptr<GXSqliteStatement> fStatement;
};
