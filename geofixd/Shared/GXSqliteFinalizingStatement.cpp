#include "geofixd/Shared/GXSqliteFinalizingStatement.h"

#include <sqlite3.h>

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqliteDatabase.h"

GXSqliteFinalizingStatement::GXSqliteFinalizingStatement(GXSqliteDatabase* database, sqlite3_stmt* statement)
    : GXSqliteStatement(database, statement) {}

GXSqliteFinalizingStatement::~GXSqliteFinalizingStatement() {
  // The text is gone with the handle; kept for the report (a one-time
  // statement's prepare costs far more).
  const std::string text = sql();
  int rc = sqlite3_finalize(fStatement);
  if (rc != SQLITE_OK) {
    // Still under the mutex: the connection's message is this statement's.
    const char* message = fDatabase != nullptr && fDatabase->isOpen() ? fDatabase->errmsg() : "no database";
    GXLOG_ERROR("Could not finalize statement, error code = %d, error message = %s: %s\n", rc, message,
                text.c_str());
  }
  fStatement = nullptr;
}
