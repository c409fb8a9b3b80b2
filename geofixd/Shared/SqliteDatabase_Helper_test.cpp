#include "geofixd/Shared/SqliteDatabase_Helper.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/ScopedPlatformRoot.h"

namespace {

int tableCount(const std::string& path, const char* name) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sqlite_master WHERE name=?", -1, &s, nullptr);
  sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
  int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

TEST(SqliteDatabaseHelperTest, MissingDirectoryIsNotCheckedAndSoundFileStays) {
  plat::testing::ScopedPlatformRoot root;
  const std::string path = SqliteDatabase_Helper_consolidatedDatabasePath();
  SqliteDatabase_Helper_performIntegrityCheck();
  EXPECT_FALSE(std::filesystem::exists(path));
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  SqliteDatabase_Helper_performIntegrityCheck();
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(SqliteDatabaseHelperTest, ObsoleteTablesAreDroppedAndFencesReset) {
  plat::testing::ScopedPlatformRoot root;
  const std::string path = SqliteDatabase_Helper_consolidatedDatabasePath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE WifiLocation(x); CREATE TABLE CompassSettings(x); CREATE TABLE Keep(x);"
                         "CREATE TABLE Fences(LastStatus INTEGER); INSERT INTO Fences VALUES(3);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  SqliteDatabase_Helper_dropObsoleteTablesFromConsolidatedDatabase();
  EXPECT_EQ(tableCount(path, "WifiLocation"), 0);
  EXPECT_EQ(tableCount(path, "CompassSettings"), 0);
  EXPECT_EQ(tableCount(path, "Keep"), 1);
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT LastStatus FROM Fences", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), -1);
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// A sound file that another connection is writing cannot be checked at that
// moment; busy is not corrupt, and its rows stay.
TEST(SqliteDatabaseHelperTest, SoundFileBusyWithAWriterIsKept) {
  plat::testing::ScopedPlatformRoot root;
  const std::string path = SqliteDatabase_Helper_consolidatedDatabasePath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "CREATE TABLE Keep(x); INSERT INTO Keep VALUES(1); BEGIN EXCLUSIVE;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  SqliteDatabase_Helper_performIntegrityCheck();
  EXPECT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(tableCount(path, "Keep"), 1);
}

TEST(SqliteDatabaseHelperDeathTest, CorruptFileIsDeletedAndTheProcessEnds) {
  plat::testing::ScopedPlatformRoot root;
  const std::string path = SqliteDatabase_Helper_consolidatedDatabasePath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(4096, 'x');
  }
  EXPECT_DEATH(SqliteDatabase_Helper_performIntegrityCheck(), "");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
