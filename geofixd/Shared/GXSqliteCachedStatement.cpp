#include "geofixd/Shared/GXSqliteCachedStatement.h"

#include "geofixd/Shared/GXSqliteResettingStatement.h"

std::unique_ptr<GXSqliteStatement> GXSqliteCachedStatement::getScopedStatement() const {
  if (!isValid()) return nullptr;
  return std::make_unique<GXSqliteResettingStatement>(fDatabase, fStatement);
}
