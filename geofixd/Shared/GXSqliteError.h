// GXSqliteError: the exception of the transaction scope (GXSqliteTransaction).
//
// Carries the connection's error message, its result code and the file name of
// its "main" database ("Path unavailable" when the engine reports none). what()
// is the compact JSON object {"message":...,"resultCode":...,"path":...} in
// that key order; a missing text is written as null. Plain value; copyable;
// built on the thread that holds the connection's mutex.
//
//   try { auto t = db.createTransaction(); ... }
//   catch (const GXSqliteError& e) { GXLOG_ERROR("%s\n", e.what()); }
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;

class GXSqliteError : public std::runtime_error {
 public:
  GXSqliteError(std::optional<std::string> message, int32_t resultCode, std::optional<std::string> path);

  // The connection's current message, code and main file name; a null
  // connection gives no message, code 0 and "Path unavailable".
  static GXSqliteError fromConnection(sqlite3* connection);

  // The compact JSON object of the three fields (also what()).
  static std::string toJson(const std::optional<std::string>& message, int32_t resultCode,
                            const std::optional<std::string>& path);
  // The JSON form of any caught exception: {"message":<what() or null>}.
  static std::string jsonOfException(const std::exception& exception);

  std::optional<std::string> message;
  int32_t resultCode = 0;
  std::optional<std::string> path;
};
