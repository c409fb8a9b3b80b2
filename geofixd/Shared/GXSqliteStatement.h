// GXSqliteStatement: a prepared statement held for one use, with the file's
// mutex held.
//
// The base of GXSqliteFinalizingStatement (owns its handle, finalizes it) and
// GXSqliteResettingStatement (borrows a cached handle, resets it and clears
// its bindings). Construction locks the database's recursive per-file mutex; destruction (after the subclass
// has finalized or reset) unlocks it exactly once. So binding, stepping and
// reading columns never interleave with another thread's use of the same
// file. Destroy on the creating thread; wrappers may nest on one thread.
//
// A null handle (a failed prepare, already reported) is carried silently:
// get() is null and the wrapper still locks and unlocks.
//
//   auto statement = db.newStatement("SELECT uuid FROM DatabaseIdentifier");
//   while (GXSqlite3StepWithTransaction(statement->get()) == SQLITE_ROW) ...
#pragma once

#include <string>

#include "geofixd/Daemon/CSI/NonCopyable.h"

struct sqlite3_stmt;
class GXSqliteDatabase;

class GXSqliteStatement : private NonCopyable {
 public:
  GXSqliteStatement(GXSqliteDatabase* database, sqlite3_stmt* statement);
  virtual ~GXSqliteStatement();

  // The handle; null when the prepare failed.
  sqlite3_stmt* get() const { return fStatement; }
  // The statement's SQL text (read from the handle when asked); empty for a
  // null handle.
  std::string sql() const;

 protected:
  GXSqliteDatabase* fDatabase;
  sqlite3_stmt* fStatement;
};
