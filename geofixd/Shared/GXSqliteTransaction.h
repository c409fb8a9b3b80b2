// GXSqliteTransaction: one SQLite transaction as a scope.
//
// Construction locks the connection's (recursive, per-file) mutex one level
// and executes "BEGIN TRANSACTION"; the end of the scope executes "COMMIT", or
// "ROLLBACK TRANSACTION" when the scope is being left by an exception raised
// after construction. A failed COMMIT is rolled back and rethrown from the
// destructor as GXSqliteError. The mutex level is released on every path,
// also when the constructor throws. Records are JSON records in the category
// "SQLITE".
//
// Construct and destroy on one thread (the mutex level belongs to it). Movable
// (the source becomes empty and does nothing), not copyable; move assignment
// ends the transaction that was assigned over.
//
//   {
//     GXSqliteTransaction transaction = db.createTransaction();
//     insert(...);   // an exception here rolls back and propagates
//   }                // commits; throws GXSqliteError when COMMIT fails
#pragma once

#include <cstdint>

#include "geofixd/Shared/GXSqliteError.h"

struct sqlite3;
class Mutex;

class GXSqliteTransaction {
 public:
  // Throws std::logic_error("invalid db pointer") for a null connection and
  // GXSqliteError when BEGIN fails; the mutex is left as it was in both cases.
  GXSqliteTransaction(sqlite3* connection, Mutex* mutex);
  ~GXSqliteTransaction() noexcept(false);

  GXSqliteTransaction(GXSqliteTransaction&& other) noexcept;
  GXSqliteTransaction& operator=(GXSqliteTransaction&& other) noexcept(false);
  GXSqliteTransaction(const GXSqliteTransaction&) = delete;
  GXSqliteTransaction& operator=(const GXSqliteTransaction&) = delete;

  // Throws GXSqliteError when BEGIN or COMMIT is refused.
  void beginTransaction();
  void commit();
  // Never throws; a refused ROLLBACK is only logged.
  void rollback() noexcept;

 private:
  GXSqliteTransaction() = default;
  void swap(GXSqliteTransaction& other) noexcept;

  sqlite3* fConnection = nullptr;
  Mutex* fMutex = nullptr;
  bool fOwnsLock = false;
  int32_t fUncaughtExceptions = 0;
};
