#include "geofixd/Shared/GXSqliteResettingStatement.h"

#include <sqlite3.h>

#include "geofixd/Shared/GXSqliteDatabase.h"

GXSqliteResettingStatement::~GXSqliteResettingStatement() {
  if (fStatement == nullptr) return;
  // One reset per use: a write that stepUntilDone finished was reset there,
  // unless it was stepped again since. Any step counts (the run counter moves
  // at a run's first step): one that ran to its end or failed leaves the
  // statement halted, not busy, and a halted statement refuses the next
  // use's bindings.
  const bool fresh = fDatabase != nullptr &&
                     fDatabase->takeLastReset(fStatement, sqlite3_stmt_status(fStatement, SQLITE_STMTSTATUS_RUN, 0));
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
