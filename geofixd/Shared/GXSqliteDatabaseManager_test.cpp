#include "geofixd/Shared/GXSqliteDatabaseManager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"

namespace {

class SqliteDatabaseManagerTest : public ::testing::Test {
 protected:
  std::string log() { return logFile_.text(); }
  // Returns the first column of the last row as text. A NULL value, a query without rows and a
  // failed query all give an empty string.
  static std::string pragma(sqlite3* connection, const char* sql) {
    std::string out;
    sqlite3_exec(
        connection, sql,
        [](void* o, int, char** values, char**) {
          *static_cast<std::string*>(o) = values[0] ? values[0] : "";
          // A nonzero result would make sqlite3_exec abort the query.
          return 0;
        },
        &out, nullptr);
    return out;
  }

  GXSqliteDatabaseManager& manager() { return GXSqliteDatabaseManager::instance(); }
  GXTestLogFile logFile_;
  // Initialised from logFile_, so it must stay declared after it.
  const std::string root_ = logFile_.root();
};

// Follows one entry from creation through two users to removal: the count goes 1, 2, 1, 0.
TEST_F(SqliteDatabaseManagerTest, OneConnectionPerPathCountedByReference) {
  GXSqliteDatabase::SqliteProperties properties;
  std::string path = root_ + "/shared.db";
  GXSqliteDatabaseManager::ConnectionInfo a;
  GXSqliteDatabaseManager::ConnectionInfo b;
  ASSERT_EQ(manager().openDatabase(properties, path, a), SQLITE_OK);
  // A second caller's other properties change nothing.
  GXSqliteDatabase::SqliteProperties readOnly;
  // If these properties were applied, the second open would yield a read-only handle; the
  // sqlite3_db_readonly check below shows that the first opener's writable one is still in use.
  readOnly.isReadOnly = true;
  ASSERT_EQ(manager().openDatabase(readOnly, path, b), SQLITE_OK);
  EXPECT_EQ(a.connection, b.connection);
  EXPECT_EQ(a.mutex, b.mutex);
  EXPECT_EQ(a.tableInfoCreated, b.tableInfoCreated);
  // A new entry starts with the flag false; the manager itself does not set it.
  EXPECT_FALSE(*a.tableInfoCreated);
  EXPECT_EQ(a.path, path);
  EXPECT_EQ(manager().referenceCount(path), 2u);
  EXPECT_EQ(sqlite3_db_readonly(a.connection, "main"), 0);

  // The file's mutex is recursive.
  a.mutex->lock();
  // With a mutex that is not recursive, this second lock on the same thread would hang.
  a.mutex->lock();
  EXPECT_TRUE(a.mutex->lockCountEquals(2));
  a.mutex->unlock();
  a.mutex->unlock();

  manager().closeDatabase(a.connection);
  EXPECT_EQ(manager().referenceCount(path), 1u);
  // The first close only lowered the count, so the shared handle must still answer queries.
  EXPECT_EQ(pragma(b.connection, "pragma page_size"), "4096");
  manager().closeDatabase(b.connection);
  EXPECT_EQ(manager().referenceCount(path), 0u);
  // The handle is already closed here. The call is valid because closeDatabase only compares the
  // pointer with those in its map and does not use it.
  manager().closeDatabase(b.connection);  // unknown now: ignored
  std::string text = log();
  EXPECT_NE(text.find("Reference count for " + path + " increased to 2"), std::string::npos);
  EXPECT_NE(text.find("Destroying database " + path), std::string::npos);
}

// Two private in-memory databases would not see each other's tables, so reading through b what was
// written through a proves that they share one connection.
TEST_F(SqliteDatabaseManagerTest, InMemoryDatabaseIsSharedUntilItsLastUser) {
  GXSqliteDatabase::SqliteProperties memory;
  memory.persistenceType = GXSqliteDatabase::kPersistenceMemory;
  GXSqliteDatabaseManager::ConnectionInfo a;
  GXSqliteDatabaseManager::ConnectionInfo b;
  ASSERT_EQ(manager().openDatabase(memory, a), SQLITE_OK);
  ASSERT_EQ(manager().openDatabase(memory, b), SQLITE_OK);
  EXPECT_EQ(a.path, ":memory:");
  ASSERT_EQ(sqlite3_exec(a.connection, "CREATE TABLE M (x); INSERT INTO M VALUES (7)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(pragma(b.connection, "SELECT x FROM M"), "7");
  manager().closeDatabase(a.connection);
  manager().closeDatabase(b.connection);

  ASSERT_EQ(manager().openDatabase(memory, a), SQLITE_OK);
  // An empty schema shows that the last close really discarded the old database and that this open
  // made a new one.
  EXPECT_EQ(pragma(a.connection, "SELECT COUNT(*) FROM sqlite_master"), "0");
  manager().closeDatabase(a.connection);
}

TEST_F(SqliteDatabaseManagerTest, PragmasFollowReadOnlyAndProtection) {
  std::string path = root_ + "/factory.db";
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // A read-only open cannot create its file, so it is made here with plain SQLite. Creating a
    // table forces content to disk, and the file keeps the default rollback journal, hence
    // "delete" in the first case.
    sqlite3_exec(raw, "CREATE TABLE F (x)", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  struct Case {
    const char* file;
    uint32_t protection;
    bool readOnly;
    const char* journal;
    const char* cache;
    const char* secureDelete;
  };
  // Protection 1 and 3 are the two ends of the range that turns on secure delete, and 0 lies just
  // outside it.
  const Case cases[] = {
      {"factory.db", 0, true, "delete", "5", "0"},
      {"plain.db", 0, false, "wal", "100", "0"},
      {"protected.db", 1, false, "wal", "100", "1"},
      {"protectedC.db", 3, false, "wal", "100", "1"},
  };
  for (const Case& c : cases) {
    GXSqliteDatabase::SqliteProperties p;
    p.protectionType = c.protection;
    p.isReadOnly = c.readOnly;
    GXSqliteDatabaseManager::ConnectionInfo info;
    ASSERT_EQ(manager().openDatabase(p, root_ + "/" + c.file, info), SQLITE_OK) << c.file;
    EXPECT_EQ(pragma(info.connection, "pragma journal_mode"), c.journal) << c.file;
    EXPECT_EQ(pragma(info.connection, "pragma cache_size"), c.cache) << c.file;
    // Where "0" is listed the value is not compared, because the manager leaves the library's
    // default in place.
    if (std::string(c.secureDelete) == "1") {
      EXPECT_EQ(pragma(info.connection, "pragma secure_delete"), "1");
    }
    EXPECT_EQ(pragma(info.connection, "pragma read_uncommitted"), "1") << c.file;
    EXPECT_EQ(pragma(info.connection, "pragma recursive_triggers"), "1") << c.file;
    EXPECT_EQ(sqlite3_limit(info.connection, SQLITE_LIMIT_TRIGGER_DEPTH, -1), 10);
    manager().closeDatabase(info.connection);
  }
  // Only protected files ask for it (the library's own default decides the
  // others).
  std::string text = log();
  size_t asked = 0;
  // Moving on by one character after each match finds the next record. The cases with protection 1
  // and 3 each log one, which gives 2.
  for (size_t at = text.find("pragma secure_delete = 1: yes"); at != std::string::npos;
       at = text.find("pragma secure_delete = 1: yes", at + 1))
    ++asked;
  EXPECT_EQ(asked, 2u);
}

TEST_F(SqliteDatabaseManagerTest, FailedOpenCreatesNoEntry) {
  GXSqliteDatabase::SqliteProperties p;
  // SQLite creates a missing file but not missing directories. The path check lets a missing path
  // through, so this error comes from SQLite itself.
  std::string path = root_ + "/no/such/dir/x.db";
  GXSqliteDatabaseManager::ConnectionInfo info;
  EXPECT_EQ(manager().openDatabase(p, path, info), SQLITE_CANTOPEN);
  // A failed open leaves the caller's info as it was, here still at its defaults.
  EXPECT_EQ(info.connection, nullptr);
  EXPECT_EQ(manager().referenceCount(path), 0u);

  std::string garbage = root_ + "/garbage.db";
  // One page of text without SQLite's header. The temporary stream is closed at the end of the
  // statement, so the bytes are written before the open.
  std::ofstream(garbage) << std::string(4096, 'g');
  EXPECT_EQ(manager().openDatabase(p, garbage, info), SQLITE_NOTADB);
  EXPECT_EQ(manager().referenceCount(garbage), 0u);
}

TEST_F(SqliteDatabaseManagerTest, ProfileAndTraceRecords) {
  // Called directly with a fixed time, since a measured one could not be compared exactly: 2500000
  // / 1000000 = 2.5 ms.
  GXSqliteDatabaseManager::printSql(nullptr, "SELECT 1", 2500000);
  EXPECT_NE(log().find("Query: SELECT 1, Execution Time: 2.500000 ms"), std::string::npos);

  // Installed on connections opened while the settings are on.
  ASSERT_TRUE(GXDaemonSettingsSetBool("SqliteProfile", true));
  ASSERT_TRUE(GXDaemonSettingsSetBool("SqliteTrace", true));
  GXSqliteDatabaseManager::ConnectionInfo info;
  ASSERT_EQ(manager().openDatabase(GXSqliteDatabase::SqliteProperties(), root_ + "/traced.db", info), SQLITE_OK);
  // Turned off before the query runs: the records expected below show that the connection keeps
  // the callback it was opened with.
  GXDaemonSettingsSetBool("SqliteProfile", false);
  GXDaemonSettingsSetBool("SqliteTrace", false);
  // The parameter is never bound and so counts as NULL. No row matches, but the statement still
  // runs and is reported with its "?" in place.
  sqlite3_exec(info.connection, "SELECT 42 WHERE 1 = ?", nullptr, nullptr, nullptr);
  manager().closeDatabase(info.connection);
  std::string text = log();
  // The newline right after the SQL identifies the trace record, because the profile record
  // continues with a comma and the time.
  EXPECT_NE(text.find("Query: SELECT 42 WHERE 1 = ?\n"), std::string::npos);
  EXPECT_NE(text.find("Query: SELECT 42 WHERE 1 = ?, Execution Time: "), std::string::npos);
}

}  // namespace
