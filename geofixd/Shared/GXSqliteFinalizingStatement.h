// GXSqliteFinalizingStatement: a one-off statement that owns its handle.
//
// Destruction finalizes the handle (reporting a non-zero result with the SQL
// text taken at construction, read while the mutex is still held), then the
// base releases the file's mutex. Made by GXSqliteDatabase::newStatement.
//
//   auto statement = db.newStatement("DELETE FROM Wifi");
//   db.stepUntilDone(statement->get());
#pragma once

#include "geofixd/Shared/GXSqliteStatement.h"

class GXSqliteFinalizingStatement final : public GXSqliteStatement {
 public:
  GXSqliteFinalizingStatement(GXSqliteDatabase* database, sqlite3_stmt* statement);
  ~GXSqliteFinalizingStatement() override;
};
