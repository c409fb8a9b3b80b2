#include "geofixd/Shared/GXSqliteStatement.h"

#include <sqlite3.h>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Shared/GXSqliteDatabase.h"

GXSqliteStatement::GXSqliteStatement(GXSqliteDatabase* database, sqlite3_stmt* statement)
    : fDatabase(database), fStatement(statement) {
  // The mutex itself, not the database's lock(): one call less on every use.
  if (fDatabase != nullptr && fDatabase->getMutex() != nullptr) fDatabase->getMutex()->lock();
}

std::string GXSqliteStatement::sql() const {
  const char* text = fStatement != nullptr ? sqlite3_sql(fStatement) : nullptr;
  return text != nullptr ? text : "";
}

GXSqliteStatement::~GXSqliteStatement() {
  if (fDatabase != nullptr && fDatabase->getMutex() != nullptr) fDatabase->getMutex()->unlock();
}
