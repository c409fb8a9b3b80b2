#include "geofixd/Shared/GXSqliteResettingStatement.h"

#include <sqlite3.h>

#include "geofixd/Shared/GXSqliteDatabase.h"

GXSqliteResettingStatement::~GXSqliteResettingStatement() {
  if (fStatement == nullptr) return;
  // One reset per use: a write that stepUntilDone finished was reset there,
  // unless it was stepped again since, which would leave it busy (or at its
  // end, where the next step starts it over anyway).
  const bool fresh = fDatabase != nullptr && fDatabase->takeLastReset(fStatement) && !sqlite3_stmt_busy(fStatement);
  int rc = fresh ? SQLITE_OK : sqlite3_reset(fStatement);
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
