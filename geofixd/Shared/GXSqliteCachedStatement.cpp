/*
 * Builds the resetting wrapper only when database and statement are both non-null.
 */
#include "geofixd/Shared/GXSqliteCachedStatement.h"

GXSqliteCachedStatement::ScopedStatement::ScopedStatement(GXSqliteDatabase* database, sqlite3_stmt* statement) {
  if (database != nullptr && statement != nullptr) fUse.emplace(database, statement);
}
