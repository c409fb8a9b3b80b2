// GXNoSqliteConnectionError: thrown by the location databases when an
// operation needs a connection that is not there; callers catch it by type.
//
//   if (!isConnected()) throw GXNoSqliteConnectionError("No valid connection to QLS database.");
#pragma once

#include <stdexcept>
#include <string>

class GXNoSqliteConnectionError : public std::runtime_error {
 public:
  explicit GXNoSqliteConnectionError(const std::string& what) : std::runtime_error(what) {}
};
