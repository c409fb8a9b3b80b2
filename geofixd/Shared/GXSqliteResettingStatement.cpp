#include "geofixd/Shared/GXSqliteResettingStatement.h"

#include <sqlite3.h>

#include "geofixd/Shared/GXSqliteDatabase.h"

GXSqliteResettingStatement::GXSqliteResettingStatement(GXSqliteDatabase* database, sqlite3_stmt* statement)
    : GXSqliteStatement(database, statement) {}

GXSqliteResettingStatement::~GXSqliteResettingStatement() {
  if (fStatement == nullptr) return;
  // One reset per use: a write that stepUntilDone finished was reset there.
  int rc = fDatabase != nullptr && fDatabase->takeFreshReset(fStatement) ? SQLITE_OK : sqlite3_reset(fStatement);
  if (rc != SQLITE_OK) {
    GXSqliteDatabase::displaySqlResult("sqlite3_reset()", rc, fStatement);
    if (fDatabase != nullptr) fDatabase->handleSqlError(rc);
  }
  rc = sqlite3_clear_bindings(fStatement);
  if (rc != SQLITE_OK) {
    GXSqliteDatabase::displaySqlResult("sqlite3_clear_bindings()", rc, fStatement);
    if (fDatabase != nullptr) fDatabase->handleSqlError(rc);
  }
}
