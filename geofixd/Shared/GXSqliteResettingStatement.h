// GXSqliteResettingStatement: a use of a statement from the database's
// statement cache.
//
// Destruction resets the handle (unless GXSqliteDatabase::stepUntilDone has
// just reset it: one reset per use) and clears its bindings (each non-zero result
// is reported and passed to the corruption policy), then the base releases the
// file's mutex, so the next user always finds the statement unbound and at its
// start. The handle stays prepared; the database finalizes it. Made by
// GXSqliteCachedStatement::getScopedStatement.
#pragma once

#include "geofixd/Shared/GXSqliteStatement.h"

class GXSqliteResettingStatement final : public GXSqliteStatement {
 public:
  GXSqliteResettingStatement(GXSqliteDatabase* database, sqlite3_stmt* statement)
      : GXSqliteStatement(database, statement) {}
  ~GXSqliteResettingStatement() override;
};
