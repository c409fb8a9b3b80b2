#include "geofixd/Shared/GXSqliteStatement.h"

#include <sqlite3.h>

#include "geofixd/Shared/GXSqliteDatabase.h"

GXSqliteStatement::GXSqliteStatement(GXSqliteDatabase* database, sqlite3_stmt* statement)
    : fDatabase(database), fStatement(statement) {
  if (fStatement != nullptr) {
    if (const char* text = sqlite3_sql(fStatement)) fSql = text;
  }
  // Last, after the text is copied.
  if (fDatabase != nullptr) fDatabase->lock();
}

GXSqliteStatement::~GXSqliteStatement() {
  if (fDatabase != nullptr) fDatabase->unlock();
}
