/*
 * Ties the database's mutex to the life of a statement wrapper: the constructor takes it and the
 * destructor gives it back, while a null database skips both.
 */
#include "geofixd/Shared/GXSqliteStatement.h"

#include <sqlite3.h>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Shared/GXSqliteDatabase.h"

namespace {

// The file's mutex itself, not the database's lock(): one call less on
// every use.
BasicMutex* mutexOf(const GXSqliteDatabase* database) { return database != nullptr ? database->getMutex() : nullptr; }

}  // namespace

GXSqliteStatement::GXSqliteStatement(GXSqliteDatabase* database, sqlite3_stmt* statement)
    : fDatabase(database), fStatement(statement) {
  if (BasicMutex* mutex = mutexOf(fDatabase)) mutex->lock();
}

// SQLite owns the text and frees it with the handle, so callers get a copy.
std::string GXSqliteStatement::sql() const {
  const char* text = fStatement != nullptr ? sqlite3_sql(fStatement) : nullptr;
  return text != nullptr ? text : "";
}

GXSqliteStatement::~GXSqliteStatement() {
  if (BasicMutex* mutex = mutexOf(fDatabase)) mutex->unlock();
}
