// GXSqliteDatabaseManager: one shared SQLite connection per database file.
//
// Every GXSqliteDatabase obtains its connection here and hands it back on
// destruction. The manager keeps, per path (":memory:" included, so every
// user of the in-memory database shares one), one connection opened with the
// daemon's pragmas (page size 4096; write-ahead log when writable; secure
// delete for protected files; 100 cache pages, 5 when read-only; uncommitted
// reads; recursive triggers; trigger depth 10), a recursive mutex named after
// the path that every user of the file takes, a "TableInfo verified" flag
// and a reference count. The first opener's flags stay in force; the last
// close closes the connection.
//
// Thread safety: every operation runs under the manager's recursive mutex
// "SqliteDatabaseManager"; it never waits for a file mutex while holding it.
// The ConnectionInfo pointers stay valid while the caller holds its
// reference. The manager lives until the process ends.
//
//   GXSqliteDatabaseManager::ConnectionInfo info;
//   if (GXSqliteDatabaseManager::instance().openDatabase(properties, info) == 0) {
//     ... use info.connection under *info.mutex ...
//     GXSqliteDatabaseManager::instance().closeDatabase(info.connection);
//   }
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Shared/GXSqliteDatabase.h"

struct sqlite3;

class GXSqliteDatabaseManager : private NonCopyable {
 public:
  struct ConnectionInfo {
    sqlite3* connection = nullptr;
    BasicMutex* mutex = nullptr;
    bool* tableInfoCreated = nullptr;
    std::string path;
  };

  static GXSqliteDatabaseManager& instance();

  // SQLite result code; 0 fills `info` and adds one reference.
  int openDatabase(const GXSqliteDatabase::SqliteProperties& properties, const std::string& path,
                   ConnectionInfo& info);
  int openDatabase(const GXSqliteDatabase::SqliteProperties& properties, ConnectionInfo& info);
  // Drops one reference; an unknown connection is ignored.
  void closeDatabase(sqlite3* connection);

  // The number of users of the path's connection; 0 when none is open.
  uint32_t referenceCount(const std::string& path);

  // The trace and profile records of "SqliteTrace" and "SqliteProfile".
  static void sqliteTrace(void* context, const char* sql);
  static void printSql(void* context, const char* sql, uint64_t nanoseconds);

 private:
  GXSqliteDatabaseManager();
  int openNewConnection(const GXSqliteDatabase::SqliteProperties& properties, const std::string& path,
                        sqlite3** connection);

  struct Entry {
    ConnectionInfo info;
    uint32_t referenceCount = 0;
    std::string name;
    std::unique_ptr<BasicMutex> fileMutex;
    std::unique_ptr<bool> tableInfoCreated;
  };

  std::map<std::string, Entry> fConnections;
  BasicMutex fMutex;
};
