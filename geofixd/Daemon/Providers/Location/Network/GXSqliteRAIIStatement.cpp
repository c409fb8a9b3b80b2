#include "geofixd/Daemon/Providers/Location/Network/GXSqliteRAIIStatement.h"

#include <stdexcept>

#include "geofixd/Shared/GXJsonLogWriter.h"

GXSqliteRAIIStatement::GXSqliteRAIIStatement(GXSqliteDatabase* database, std::unique_ptr<GXSqliteStatement> statement)
    : fDatabase(database), fStatement(std::move(statement)) {
  if (fDatabase != nullptr && fStatement != nullptr && fStatement->get() != nullptr) return;
  const bool noDatabase = fDatabase == nullptr;
  const bool noStatement = fStatement == nullptr || fStatement->get() == nullptr;
  GX::Log::writeRecord("SQLITE", kGXLogError, __PRETTY_FUNCTION__, 0, "Bad statement",
                       [&](GX::Log::JSON::object_ostream& record) {
                         record.write("file", __FILE__, "line", __LINE__, "database == null", noDatabase,
                                      "statement == null", noStatement);
                       });
  fStatement.reset();
  throw std::logic_error("Bad statement");
}
