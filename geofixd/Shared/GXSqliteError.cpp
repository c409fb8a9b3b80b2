/*
 * Turns SQLite failures and other exceptions into compact JSON text. fromConnection copies a
 * connection's error state and hands it to the constructor, which renders it through toJson once
 * for what(); changing the public fields later does not alter that text.
 */
#include "geofixd/Shared/GXSqliteError.h"

#include <sqlite3.h>

#include <sstream>

#include "geofixd/Shared/GXJsonLogWriter.h"

namespace {

const char* textOrNull(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

// The base is initialised first, so toJson reads both strings before the moves empty them.
GXSqliteError::GXSqliteError(std::optional<std::string> message_, int32_t resultCode_,
                             std::optional<std::string> path_)
    : std::runtime_error(toJson(message_, resultCode_, path_)),
      message(std::move(message_)),
      resultCode(resultCode_),
      path(std::move(path_)) {}

GXSqliteError GXSqliteError::fromConnection(sqlite3* connection) {
  std::optional<std::string> message;
  int32_t code = 0;
  std::optional<std::string> path;
  if (connection != nullptr) {
    if (const char* text = sqlite3_errmsg(connection)) message = text;
    code = sqlite3_errcode(connection);
    const char* file = sqlite3_db_filename(connection, "main");
    // An in-memory or temporary database has an empty file name, treated here like no name:
    // ":memory:" ends as "Path unavailable".
    if (file != nullptr && *file != '\0') path = file;
  }
  if (!path) path = "Path unavailable";
  return GXSqliteError(std::move(message), code, std::move(path));
}

std::string GXSqliteError::toJson(const std::optional<std::string>& message, int32_t resultCode,
                                  const std::optional<std::string>& path) {
  std::ostringstream out;
  GX::Log::JSON::ostream os(out);
  {
    // The inner block ends the object writer's life before out is read.
    GX::Log::JSON::object_ostream object(os);
    object.write("message", textOrNull(message), "resultCode", resultCode, "path", textOrNull(path));
  }
  return out.str();
}

std::string GXSqliteError::jsonOfException(const std::exception& exception) {
  std::ostringstream out;
  GX::Log::JSON::ostream os(out);
  {
    GX::Log::JSON::object_ostream object(os);
    object.write("message", exception.what());
  }
  return out.str();
}
