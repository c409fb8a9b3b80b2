#include "geofixd/Shared/GXSqliteStatement.h"

#include <sqlite3.h>

#include "geofixd/Shared/GXSqliteDatabase.h"

GXSqliteStatement::GXSqliteStatement(GXSqliteDatabase* database, sqlite3_stmt* statement)
    : fDatabase(database), fStatement(statement) {
  if (fDatabase != nullptr) fDatabase->lock();
}

std::string GXSqliteStatement::sql() const {
  const char* text = fStatement != nullptr ? sqlite3_sql(fStatement) : nullptr;
  return text != nullptr ? text : "";
}

GXSqliteStatement::~GXSqliteStatement() {
  if (fDatabase != nullptr) fDatabase->unlock();
}
