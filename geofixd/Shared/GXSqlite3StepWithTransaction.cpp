/*
 * Passes the statement to sqlite3_step and returns its result code unchanged.
 */
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"

#include <sqlite3.h>

int GXSqlite3StepWithTransaction(sqlite3_stmt* statement) { return sqlite3_step(statement); }
