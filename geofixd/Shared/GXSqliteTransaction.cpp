/*
 * Runs one SQLite transaction from the constructor's BEGIN to the destructor's COMMIT or ROLLBACK,
 * holding one mutex level in between. fConnection doubles as the state: non-null means a
 * transaction is still to be ended, null means the object is empty after a move or a failed
 * construction. A refused statement is turned into a GXSqliteError and logged, and it is thrown
 * except from rollback(). Whether the scope is being unwound follows from comparing
 * std::uncaught_exceptions() with the count stored at construction or at the last move.
 */
#include "geofixd/Shared/GXSqliteTransaction.h"

#include <sqlite3.h>

#include <exception>
#include <stdexcept>
#include <utility>

#include "geofixd/Daemon/CSI/Mutex.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

using GX::Log::JSON::object_ostream;

constexpr const char* kCategory = "SQLITE";

const char* textOrNull(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

// The error as an object member of a record.
void writeError(object_ostream& record, const char* key, const GXSqliteError& error) {
  GX::Log::JSON::value_ostream slot = record.member(key);
  object_ostream object = slot.object();
  object.write("message", textOrNull(error.message), "resultCode", error.resultCode, "path", textOrNull(error.path));
}

void writeFailure(int level, const char* function, const char* message, sqlite3* connection,
                  const GXSqliteError& error) {
  // Autocommit is 0 while a transaction is open, so the record shows whether the refused statement
  // left one behind.
  int32_t autoCommit = sqlite3_get_autocommit(connection);
  GX::Log::writeRecord(kCategory, level, function, 0, message, [&](object_ostream& record) {
    writeError(record, "sqliteError", error);
    record.write("autoCommitState", autoCommit);
  });
}

}  // namespace

GXSqliteTransaction::GXSqliteTransaction(sqlite3* connection, Mutex* mutex)
    : fConnection(connection), fMutex(mutex), fUncaughtExceptions(std::uncaught_exceptions()) {
  if (fMutex != nullptr) {
    fMutex->lock();
    fOwnsLock = true;
  }
  try {
    if (fConnection == nullptr) {
      GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "invalid db pointer",
                           [](object_ostream& record) { record.write("file", __FILE__, "line", int32_t{__LINE__}); });
      throw std::logic_error("invalid db pointer");
    }
    beginTransaction();
  } catch (...) {
    // The destructor does not run for a throwing constructor.
    if (fOwnsLock) fMutex->unlock();
    fOwnsLock = false;
    fConnection = nullptr;
    throw;
  }
}

GXSqliteTransaction::~GXSqliteTransaction() noexcept(false) {
  if (fConnection == nullptr) {
    if (fOwnsLock) fMutex->unlock();
    return;
  }
  // Declared before the COMMIT so that the mutex level is given back last, after a rollback too,
  // and also when the error is rethrown.
  struct Release {
    GXSqliteTransaction* t;
    ~Release() {
      if (t->fOwnsLock) t->fMutex->unlock();
      t->fOwnsLock = false;
      t->fConnection = nullptr;
    }
  } release{this};
  // An object built at count 0 and left by a throw sees 1 > 0 and rolls back; one built inside a
  // destructor during unwinding sees 1 > 1 and commits.
  if (std::uncaught_exceptions() > fUncaughtExceptions) {
    rollback();
    return;
  }
  try {
    commit();
  } catch (const GXSqliteError&) {
    // SQLite can keep the transaction open after a refused COMMIT, for example on a deferred
    // constraint, so it has to be ended here.
    rollback();
    throw;
  }
}

GXSqliteTransaction::GXSqliteTransaction(GXSqliteTransaction&& other) noexcept
    : fConnection(std::exchange(other.fConnection, nullptr)),
      fMutex(std::exchange(other.fMutex, nullptr)),
      fOwnsLock(std::exchange(other.fOwnsLock, false)),
      fUncaughtExceptions(std::uncaught_exceptions()) {}

GXSqliteTransaction& GXSqliteTransaction::operator=(GXSqliteTransaction&& other) noexcept(false) {
  if (this != &other) {
    // The two swaps move the old transaction into `old`, the new one into *this and the empty
    // state into `other`. If the old COMMIT throws, *this already holds the new transaction.
    GXSqliteTransaction old;
    old.swap(*this);
    swap(other);
    fUncaughtExceptions = std::uncaught_exceptions();
    // `old` ends here: the transaction assigned over commits or rolls back.
  }
  return *this;
}

void GXSqliteTransaction::swap(GXSqliteTransaction& other) noexcept {
  std::swap(fConnection, other.fConnection);
  std::swap(fMutex, other.fMutex);
  std::swap(fOwnsLock, other.fOwnsLock);
  std::swap(fUncaughtExceptions, other.fUncaughtExceptions);
}

void GXSqliteTransaction::beginTransaction() {
  if (sqlite3_exec(fConnection, "BEGIN TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // Read before anything else uses the connection, since SQLite keeps only the error of the
    // latest call.
    GXSqliteError error = GXSqliteError::fromConnection(fConnection);
    writeFailure(kGXLogWarning, __PRETTY_FUNCTION__, "begin transaction failed.", fConnection, error);
    throw error;
  }
}

void GXSqliteTransaction::commit() {
  if (sqlite3_exec(fConnection, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    GXSqliteError error = GXSqliteError::fromConnection(fConnection);
    writeFailure(kGXLogWarning, __PRETTY_FUNCTION__, "end transaction failed.", fConnection, error);
    throw error;
  }
}

void GXSqliteTransaction::rollback() noexcept {
  // A writer failure here ends the process: this operation cannot throw.
  GX::Log::writeRecord(kCategory, kGXLogStatus, __PRETTY_FUNCTION__, 0, "Rolling back transaction.",
                       [](object_ostream&) {});
  // SQLite refuses this when it has already rolled back by itself, as it may after a full disk.
  if (sqlite3_exec(fConnection, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK) {
    writeFailure(kGXLogError, __PRETTY_FUNCTION__, "Failed to rollback", fConnection,
                 GXSqliteError::fromConnection(fConnection));
  }
}
