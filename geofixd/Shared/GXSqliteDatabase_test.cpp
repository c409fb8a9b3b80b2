/*
 * Runs GXSqliteDatabase against real SQLite files below a test root and judges it by what it
 * leaves behind: stored CREATE texts, row counts, log lines and files on disk. The fixture fakes
 * the software version and serial number through two plists. Changing the version makes the next
 * createTableIfNecessary call compare a table's shape again, and changing the serial number makes
 * device-bound tables foreign. Raw sqlite3 connections prepare files the class itself would not
 * make. Death tests cover the corruption policy, which ends the process, and a file size limit
 * stands in for a full disk so that multi-step schema changes stop at different points.
 */
#include "geofixd/Shared/GXSqliteDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteDatabaseManager.h"
#include "geofixd/Shared/GXSqliteStatement.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/ShellQuote.h"

namespace {

using Column = GXSqliteDatabase::ColumnInfo;

// Column lists end at the entry whose name is null, so a list without it would be read past its
// end. The fields are name, type, primary key and autoincrement. The types follow SQLite's own
// codes: 1 gives INTEGER, 2 FLOAT, 3 TEXT, 4 BLOB, and 5 is the null type used in the terminator.
const Column kWifi[] = {{"MAC", 1, true, false}, {"Channel", 1, false, false}, {nullptr, 5, false, false}};
// Differs from kWifi by one added column, so swapping the two forces a shape mismatch, and a
// column count of 2 or 3 tells which one a table was built from.
const Column kWifiWider[] = {
    {"MAC", 1, true, false}, {"Channel", 1, false, false}, {"Rssi", 2, false, false}, {nullptr, 5, false, false}};
// Two key columns cannot both carry an inline PRIMARY KEY, so this list makes the key move into a
// clause at the end of the CREATE text, whereas kWifi's single key stays beside its column.
const Column kPairs[] = {
    {"a", 1, true, false}, {"b", 1, true, false}, {"c", 3, false, false}, {nullptr, 5, false, false}};
// Index lists hold bare column names and also end at a null pointer. The index takes its name from
// the table, so Wifi gets WifiIndex.
const char* const kChannelIndex[] = {"Channel", nullptr};

// Replaces the whole file, and makes its parent directories first because an ofstream does not.
// The stream is a temporary that closes at the end of its statement, so the text is on file before
// the function returns.
void writeText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// The value goes into the XML unescaped, so callers must pass text without markup characters such
// as & or <.
std::string plistWithString(const char* key, const std::string& value) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>" + std::string(key) +
         "</key><string>" + value + "</string></dict></plist>\n";
}

// gtest builds a new fixture object for each test. The device identity is set in SetUp, before the
// test body opens its first database, because tables are stamped with whatever version and serial
// number are current when they are made.
class SqliteDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { setDevice("1.0", "SERIAL-A"); }

  // The framework bundle version and the device serial number the tables
  // are stamped with.
  void setDevice(const std::string& version, const std::string& serial) {
    writeText(root_ + "/System/Library/Frameworks/Geofixer.framework/Info.plist",
              plistWithString("BundleVersion", version));
    writeText(root_ + "/System/Library/DeviceInfo/DeviceInfo.plist", plistWithString("SerialNumber", serial));
    // Values already read from the plists are kept in memory. Without this reset, a setDevice call
    // in the middle of a test would change the files but not the version the open database
    // compares with.
    GXPlatformInfo::resetCachesForTesting();
  }

  std::string logPath() const { return logFile_.path(); }
  std::string log() { return logFile_.text(); }
  // No separator is added, so the cache directory's text has to end in one already.
  std::string cacheFile() const { return GXDaemonCache::getCacheDirectory() + "cache_unencrypted.db"; }

  // Leaves the path empty, so the file name is derived from the persistence and protection values;
  // with the default protection that is the file cacheFile() names.
  static GXSqliteDatabase::SqliteProperties cacheProperties(bool counts = false) {
    GXSqliteDatabase::SqliteProperties p;
    p.persistenceType = GXSqliteDatabase::kPersistenceCache;
    p.maintainsCounts = counts;
    return p;
  }

  // Returns the first column of the first row. A statement that does not compile or yields no row
  // gives -1, so a missing table fails a check for 0 rows instead of passing it. A NULL value
  // reads as 0.
  static int64_t scalar(GXSqliteDatabase& db, const std::string& sql) {
    auto s = db.newStatement(sql);
    if (s->get() == nullptr || GXSqlite3StepWithTransaction(s->get()) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(s->get(), 0);
  }
  // Only for statements that yield no rows, since stepUntilDone reports a row as a failure. The
  // ASSERT returns from this helper alone: the test is marked failed, but its body goes on with
  // the next line.
  static void exec(GXSqliteDatabase& db, const std::string& sql) {
    auto s = db.newStatement(sql);
    ASSERT_TRUE(db.stepUntilDone(s->get())) << sql;
  }

  GXTestLogFile logFile_;
  // Must stay declared below logFile_: members are initialised in declaration order, and this one
  // is copied from it.
  const std::string root_ = logFile_.root();
};

// ---- File names, opening, identity ----

TEST_F(SqliteDatabaseTest, FileNamesFollowPersistenceAndProtection) {
  struct Case {
    uint32_t protection;
    uint32_t persistence;
    bool readOnly;
    std::string name;
  };
  const std::string cache = GXDaemonCache::getCacheDirectory();
  const std::string support = GXDaemonCache::getFrameworkSupportDirectory();
  // Protections 1, 2 and 3 add the endings _encryptedA, _encryptedB and _encryptedC. Protection 0
  // adds _unencrypted to the cache file but nothing to consolidated.db or timezone.db. The
  // read-only flag outranks persistence: {0, 1, true} gives factory.db in the support directory,
  // where {0, 1, false} gives the cache file. Persistence 0 gives ":memory:" even with protection
  // 1.
  const Case cases[] = {
      {3, 3, false, cache + "lockCache_encryptedC.db"}, {0, 1, false, cache + "cache_unencrypted.db"},
      {1, 1, false, cache + "cache_encryptedA.db"},     {0, 1, true, support + "factory.db"},
      {0, 2, false, cache + "consolidated.db"},         {2, 4, false, cache + "gyroCal_encryptedB.db"},
      {0, 5, false, cache + "timezone.db"},             {1, 0, false, ":memory:"},
      {4, 2, false, cache + "consolidated.db"},
  };
  for (const Case& c : cases) {
    GXSqliteDatabase::SqliteProperties p;
    p.protectionType = c.protection;
    p.persistenceType = c.persistence;
    p.isReadOnly = c.readOnly;
    EXPECT_EQ(GXSqliteDatabase::getPathAndFilename(p), c.name);
  }
  EXPECT_TRUE(std::filesystem::is_directory(cache));  // made even for ":memory:"
  // Protection 4 is outside the known range 0 to 3. It is reported, yet a usable name without an
  // ending is still returned, as the last case above shows.
  EXPECT_NE(log().find("unknown protection type 4"), std::string::npos);
}

// Checks the file from inside through the class, then from outside once the object is closed, and
// then opens it a second time to see whether the identity was stored or made anew.
TEST_F(SqliteDatabaseTest, OpensWithWriteAheadLogAndPageSizeAndKeepsItsIdentity) {
  std::string first;
  {
    GXSqliteDatabase db(cacheProperties());
    ASSERT_TRUE(db.isOpen());
    EXPECT_EQ(db.getFilename(), cacheFile());
    ASSERT_TRUE(db.getUUID().has_value());
    first = *db.getUUID();
    // The textual UUID form has groups of 8, 4, 4, 4 and 12 digits. Those 32 digits and 4 dashes
    // make 36 characters, with the dashes at offsets 8, 13, 18 and 23.
    EXPECT_EQ(first.size(), 36u);
    for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(first[i], '-');
    EXPECT_TRUE(db.tableExists("TableInfo"));
    EXPECT_EQ(db.getSchemaSql("table", "TableInfo"),
              "CREATE TABLE TableInfo (TableName TEXT PRIMARY KEY, SoftwareVersion TEXT, SerialNumber TEXT)");
    EXPECT_EQ(db.getSchemaSql("index", "DatabaseIdentifierIndex"),
              "CREATE INDEX DatabaseIdentifierIndex ON DatabaseIdentifier (uuid)");
    // The identifier table is stamped in TableInfo like a client's table, with the version and
    // serial number SetUp wrote.
    std::string version;
    std::string serial;
    EXPECT_TRUE(db.getTableInfo("DatabaseIdentifier", version, serial));
    EXPECT_EQ(version, "1.0");
    EXPECT_EQ(serial, "SERIAL-A");
  }
  // An independent reader of the file: the sqlite3 command.
  std::string command =
      "sqlite3 " + plat::testing::shellQuoted(cacheFile()) + " 'pragma journal_mode;' 'pragma page_size;' 2>&1";
  // The database object is gone by now, so the command sees only what the file itself records.
  // Write-ahead logging and the page size are both persistent properties of a SQLite file. Error
  // output is merged into the pipe, so a failing command shows its message in the comparison
  // below.
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[256] = {};
  std::string output;
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(output, "wal\n4096\n");

  GXSqliteDatabase again(cacheProperties());
  ASSERT_TRUE(again.getUUID().has_value());
  EXPECT_EQ(*again.getUUID(), first);
}

TEST_F(SqliteDatabaseTest, ObjectsOnOneFileShareConnectionMutexAndIdentity) {
  GXSqliteDatabase a(cacheProperties());
  GXSqliteDatabase b(cacheProperties());
  EXPECT_EQ(a.getConnection(), b.getConnection());
  EXPECT_EQ(a.getMutex(), b.getMutex());
  EXPECT_EQ(a.getUUID(), b.getUUID());
  // One reference for each of the two objects, although they share a single connection.
  EXPECT_EQ(GXSqliteDatabaseManager::instance().referenceCount(cacheFile()), 2u);
  // TableInfo was verified once for the connection.
  GXSqliteDatabaseManager::ConnectionInfo info;
  ASSERT_EQ(GXSqliteDatabaseManager::instance().openDatabase(cacheProperties(), info), SQLITE_OK);
  EXPECT_EQ(info.connection, a.getConnection());
  EXPECT_TRUE(*info.tableInfoCreated);
  // Balances the direct openDatabase call above. Without it the manager would still count a user
  // of the connection after both objects are gone.
  GXSqliteDatabaseManager::instance().closeDatabase(info.connection);
}

// Four threads race to open a file that does not exist yet. Equal identities alone would not rule
// out extra rows, so the identifier table must also hold exactly one.
TEST_F(SqliteDatabaseTest, ConcurrentFirstOpensAgreeOnOneIdentity) {
  std::optional<std::string> ids[4];
  {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own slot and the vector never
    // reallocates under them. The slots are read only after the joins.
    std::vector<std::unique_ptr<GXSqliteDatabase>> dbs(4);
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&, i] { dbs[i] = std::make_unique<GXSqliteDatabase>(cacheProperties()); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) ids[i] = dbs[i]->getUUID();
    EXPECT_EQ(scalar(*dbs[0], "SELECT COUNT(*) FROM DatabaseIdentifier"), 1);
  }
  ASSERT_TRUE(ids[0].has_value());
  for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
}

// A damaged identifier table must not hand out a new identity at every open
// (a reset of history each time a client compares).
TEST_F(SqliteDatabaseTest, IdentityStaysTheSameOverAnIdentifierRowWithoutUuid) {
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(GXSqliteDatabase::getPathAndFilename(cacheProperties()), cacheFile());  // makes the directory
    ASSERT_EQ(sqlite3_open(cacheFile().c_str(), &raw), SQLITE_OK);
    // The row exists but its uuid is NULL, so a check that merely looks for a row would find one
    // and still have no identity to give.
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE DatabaseIdentifier (id INTEGER PRIMARY KEY, uuid TEXT);"
                           "INSERT INTO DatabaseIdentifier (uuid) VALUES (NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  std::optional<std::string> first;
  {
    GXSqliteDatabase db(cacheProperties());
    first = db.getUUID();
  }
  ASSERT_TRUE(first.has_value());
  GXSqliteDatabase again(cacheProperties());
  // Having a value is not enough, since a new identity at every open would pass that test too.
  // Equality across two opens shows that the first one was written to the file.
  EXPECT_EQ(again.getUUID(), first);
}

// A link planted at a writable database's path must not make the daemon
// write into, or on corruption delete, the file it points at.
TEST_F(SqliteDatabaseTest, ALinkAtAWritableDatabasePathIsNotFollowed) {
  // Holds one table with one row, so a write through the link, a deletion and lost content can
  // each be told apart later.
  const std::string victim = root_ + "/victim.db";
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(victim.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE Kept (x INTEGER); INSERT INTO Kept VALUES (1);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  ASSERT_EQ(GXSqliteDatabase::getPathAndFilename(cacheProperties()), cacheFile());  // makes the directory
  std::filesystem::create_symlink(victim, cacheFile());
  {
    GXSqliteDatabase db(cacheProperties());
    EXPECT_FALSE(db.isOpen());
    EXPECT_NE(log().find("Database path " + cacheFile() + " is a symbolic link; not opened"), std::string::npos);
    // The death statement runs in a child process, but its file operations act on the same disk.
    // The existence check that follows therefore shows that the corruption policy did not delete
    // the link's target.
    EXPECT_DEATH(db.handleSqlError(SQLITE_CORRUPT), "");
  }
  ASSERT_TRUE(std::filesystem::exists(victim));
  GXSqliteDatabase::SqliteProperties readOnly = cacheProperties();
  readOnly.isReadOnly = true;  // writes nothing of its own
  readOnly.path = victim;
  GXSqliteDatabase check(readOnly);
  // A writable open adds tables of its own, such as TableInfo and DatabaseIdentifier. Counting
  // every schema object except Kept shows that none of them reached the target.
  EXPECT_EQ(scalar(check, "SELECT COUNT(*) FROM sqlite_master WHERE name <> 'Kept'"), 0);
  EXPECT_EQ(scalar(check, "SELECT x FROM Kept"), 1);

  // A link among the directories above the file is no reason to refuse it.
  std::filesystem::create_directories(root_ + "/real");
  std::filesystem::create_directory_symlink(root_ + "/real", root_ + "/linked");
  GXSqliteDatabase throughDirectory(root_ + "/linked/x.db");
  EXPECT_TRUE(throughDirectory.isOpen());
}

// A FIFO at a database path: a read-only open would wait for a writer that
// never comes, and the store's thread with it. The open happens in a child
// that an alarm ends should it hang.
TEST_F(SqliteDatabaseTest, AFifoAtADatabasePathIsNotOpened) {
  // A child forked beside the store's threads can inherit a lock one of them
  // held and hang: it starts afresh instead.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The two modes resolve to different files, factory.db and the cache file, so each round makes
  // and removes its own FIFO.
  for (bool readOnly : {true, false}) {
    GXSqliteDatabase::SqliteProperties p = cacheProperties();
    p.isReadOnly = readOnly;
    const std::string path = GXSqliteDatabase::getPathAndFilename(p);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    // In the threadsafe style the child runs this test again from its start, so the log is
    // examined inside the child and its exit code carries the verdict: 0 only if the object stayed
    // closed and the log names the path. Should the open hang, the alarm's signal ends the child,
    // which does not count as exiting with code 0.
    EXPECT_EXIT(
        {
          ::alarm(60);
          GXSqliteDatabase db(p);
          const bool told = log().find("Database path " + path + " is not a regular file; not opened") !=
                            std::string::npos;
          std::_Exit(!db.isOpen() && told ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << path;
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
}

TEST_F(SqliteDatabaseTest, ExplicitPathIsOpenedAsGiven) {
  GXSqliteDatabase::SqliteProperties p = cacheProperties();
  p.path = root_ + "/elsewhere.db";
  GXSqliteDatabase db(p);
  ASSERT_TRUE(db.isOpen());
  EXPECT_EQ(db.getFilename(), p.path);
  EXPECT_TRUE(std::filesystem::exists(p.path));
  EXPECT_FALSE(std::filesystem::exists(cacheFile()));

  // The constructor that takes only a path needs no properties and creates the file if it is
  // absent.
  GXSqliteDatabase byName(root_ + "/byname.db");
  EXPECT_TRUE(byName.isOpen());
  EXPECT_TRUE(std::filesystem::exists(root_ + "/byname.db"));
}

TEST_F(SqliteDatabaseTest, ReadOnlyFactoryDatabaseIsNeverAltered) {
  GXSqliteDatabase::SqliteProperties p = cacheProperties();
  p.isReadOnly = true;
  std::string path = GXSqliteDatabase::getPathAndFilename(p);
  {
    // A read-only open cannot create a file, so a raw connection makes it first, with a table the
    // class knows nothing about.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE Polygons (id INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }
  GXSqliteDatabase db(p);
  ASSERT_TRUE(db.isOpen());
  EXPECT_FALSE(db.getUUID().has_value());
  EXPECT_FALSE(db.tableExists("TableInfo"));
  EXPECT_FALSE(db.createTableIfNecessary("Wifi", kWifi, nullptr, false));
  EXPECT_FALSE(db.tableExists("Wifi"));
  // A positive cache_size counts pages, so the read-only connection is held to 5 pages.
  EXPECT_EQ(scalar(db, "pragma cache_size"), 5);
  // Corruption on a read-only database is only logged.
  GXSqliteDatabase::handleSqlError(db.getConnection(), path, true, SQLITE_CORRUPT);
  // Reaching this line is part of the check, because on a writable database the same code would
  // have ended the process.
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_NE(log().find("error 11; read-only database"), std::string::npos);
}

// SQLite creates a missing file but not missing directories, so this open fails with code 14,
// SQLITE_CANTOPEN. The calls that follow must then fail one by one without touching a null
// connection.
TEST_F(SqliteDatabaseTest, FailedOpenLeavesAUsableClosedObject) {
  GXSqliteDatabase db(root_ + "/missing/folder/x.db");
  EXPECT_FALSE(db.isOpen());
  EXPECT_FALSE(db.getUUID().has_value());
  EXPECT_EQ(db.prepareStatementNoCache("SELECT 1"), nullptr);
  EXPECT_FALSE(db.prepareStatement("SELECT 1").isValid());
  // Unlike prepareStatementNoCache, which returns null here, newStatement returns a holder with
  // nothing in it. Callers must test get(), not the holder.
  auto statement = db.newStatement("SELECT 1");
  ASSERT_NE(statement, nullptr);
  EXPECT_EQ(statement->get(), nullptr);
  EXPECT_FALSE(db.stepUntilDone(statement->get()));
  EXPECT_EQ(db.getCurrentErrorMessage(), "No database");
  // Stepping a null statement yields 21, SQLITE_MISUSE, which is reported like any other
  // unexpected result.
  EXPECT_NE(log().find("sqlite3_step() returned 21 != expected return code"), std::string::npos);
  EXPECT_NE(log().find("Could not open database " + root_ + "/missing/folder/x.db, error code = 14"),
            std::string::npos);
}

// ---- Corruption policy ----

TEST_F(SqliteDatabaseTest, GarbageFileIsDeletedAndTheProcessEnds) {
  // Two pages' worth of bytes without SQLite's file header, so the engine answers 26,
  // SQLITE_NOTADB, as soon as it reads the file.
  writeText(cacheFile(), std::string(8192, 'x'));
  EXPECT_DEATH({ GXSqliteDatabase db(cacheProperties()); }, "");
  // The deletion and the log lines come from the child process that died. Both went to disk, which
  // is why this process can check them.
  EXPECT_FALSE(std::filesystem::exists(cacheFile()));
  std::string text = log();
  EXPECT_NE(text.find("database " + cacheFile() + " error 26; deleting and exiting"), std::string::npos);
  EXPECT_NE(text.find("Killing geofixd to resolve corrupted database."), std::string::npos);
  // The next start recreates the file from scratch.
  GXSqliteDatabase db(cacheProperties());
  EXPECT_TRUE(db.isOpen());
  EXPECT_TRUE(db.getUUID().has_value());
}

// An extended code keeps its primary code in the low byte. SQLITE_CORRUPT_VTAB is 267, which is
// 256 + 11, so it counts as corruption (11). SQLITE_IOERR_SHORT_READ is 522, which is 512 + 10, so
// it stays an ordinary I/O error (10) and the file is kept.
TEST_F(SqliteDatabaseTest, PolicyJudgesThePrimaryResultCode) {
  GXSqliteDatabase db(cacheProperties());
  ASSERT_TRUE(db.isOpen());
  // Not acted on: other codes, extended codes of other primaries.
  for (int code : {SQLITE_OK, SQLITE_IOERR, SQLITE_CANTOPEN, SQLITE_IOERR_SHORT_READ, SQLITE_AUTH})
    db.handleSqlError(code);
  EXPECT_TRUE(std::filesystem::exists(cacheFile()));
  // Acted on: the extended corruption codes too.
  EXPECT_DEATH(db.handleSqlError(SQLITE_CORRUPT_VTAB), "");
  EXPECT_FALSE(std::filesystem::exists(cacheFile()));
  // The log has to go with the database: it belongs to the deleted file and must not lie beside
  // the one the next start creates.
  EXPECT_FALSE(std::filesystem::exists(cacheFile() + "-wal"));
}

// ---- Schema ----

TEST_F(SqliteDatabaseTest, CreateTextsFollowTheColumnLists) {
  GXSqliteDatabase db(cacheProperties());
  EXPECT_TRUE(db.createTableIfNecessary("Wifi", kWifi, kChannelIndex, false));
  EXPECT_TRUE(db.createTableIfNecessary("Pairs", kPairs, nullptr, false));
  EXPECT_EQ(db.getSchemaSql("table", "Wifi"), "CREATE TABLE Wifi (MAC INTEGER PRIMARY KEY, Channel INTEGER)");
  EXPECT_EQ(db.getSchemaSql("table", "Pairs"), "CREATE TABLE Pairs (a INTEGER, b INTEGER, c TEXT, PRIMARY KEY (a, b))");
  EXPECT_EQ(db.getSchemaSql("index", "WifiIndex"), "CREATE INDEX WifiIndex ON Wifi (Channel)");
  const Column autoinc[] = {{"id", 1, true, true}, {"v", 4, false, false}, {nullptr, 5, false, false}};
  EXPECT_EQ(GXSqliteDatabase::buildColumnList(autoinc, true, true), "id INTEGER PRIMARY KEY AUTOINCREMENT, v BLOB");
  // Starting one entry in skips MAC and leaves only Channel, which is no key, so the clause is
  // empty.
  EXPECT_EQ(GXSqliteDatabase::buildPrimaryKeyClause(kWifi + 1), "");
  db.createTableIfNecessary("Seq", autoinc, nullptr, false);
  EXPECT_TRUE(db.tableUsesAutoincrement("Seq"));
  EXPECT_FALSE(db.tableUsesAutoincrement("Wifi"));
}

TEST_F(SqliteDatabaseTest, TablesAreKeptOrRecreatedAsTheirShapeAndVersionSay) {
  GXSqliteDatabase db(cacheProperties());
  ASSERT_TRUE(db.createTableIfNecessary("Wifi", kWifi, nullptr, false));
  // This row is the witness for the steps below: it survives as long as the table is kept and
  // disappears when the table is made again. createTableIfNecessary returns true only for the
  // latter.
  exec(db, "INSERT INTO Wifi VALUES (1, 6)");
  // Same version and shape: the shortcut, data kept.
  EXPECT_FALSE(db.createTableIfNecessary("Wifi", kWifi, nullptr, false));
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM Wifi"), 1);

  // A software update: compared once, an unchanged shape keeps its rows and
  // the row carries the new version.
  setDevice("2.0", "SERIAL-A");
  EXPECT_FALSE(db.createTableIfNecessary("Wifi", kWifi, nullptr, false));
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM Wifi"), 1);
  std::string version;
  std::string serial;
  ASSERT_TRUE(db.getTableInfo("Wifi", version, serial));
  EXPECT_EQ(version, "2.0");
  EXPECT_FALSE(db.isTableVersionOlder("Wifi", "2.0"));
  // The stored version is 2.0 by now, which equals 2.0 but is older than 2.0.1.
  EXPECT_TRUE(db.isTableVersionOlder("Wifi", "2.0.1"));

  // Another shape after the next update: re-created empty.
  setDevice("3.0", "SERIAL-A");
  EXPECT_TRUE(db.createTableIfNecessary("Wifi", kWifiWider, nullptr, false));
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM Wifi"), 0);
  EXPECT_NE(log().find("Table Wifi exists but does not have matching schema"), std::string::npos);
  ASSERT_TRUE(db.getTableInfo("Wifi", version, serial));
  EXPECT_EQ(version, "3.0");
}

// Stamping a table with the running version touches its own row only and
// makes none for a table that has none.
TEST_F(SqliteDatabaseTest, AVersionUpdateStampsOnlyTheNamedTable) {
  GXSqliteDatabase db(cacheProperties());
  db.createTableIfNecessary("Wifi", kWifi, nullptr, false);
  db.createTableIfNecessary("Other", kWifi, nullptr, false);
  // Both values change, but only the version column may follow. Wifi ends up as 2.0 with SERIAL-A,
  // because the serial number records which device made the table.
  setDevice("2.0", "SERIAL-B");
  db.updateTableSoftwareVersion("Wifi");
  db.updateTableSoftwareVersion("Missing");
  std::string version;
  std::string serial;
  ASSERT_TRUE(db.getTableInfo("Wifi", version, serial));
  EXPECT_EQ(version, "2.0");
  EXPECT_EQ(serial, "SERIAL-A");
  ASSERT_TRUE(db.getTableInfo("Other", version, serial));
  EXPECT_EQ(version, "1.0");
  EXPECT_FALSE(db.getTableInfo("Missing", version, serial));
}

// A re-creation the disk cannot take (room for a few more pages in the log,
// so that it stops at one step or another) leaves the old table; the version
// must not say it was done, so that the next check re-creates it. Plain and
// virtual tables alike.
TEST_F(SqliteDatabaseTest, AReCreationThatFailsIsTriedAgainAtTheNextCheck) {
  GXSqliteDatabase db(cacheProperties());
  const std::string wal = db.getFilename() + "-wal";
  // A write-ahead log is a 32-byte header followed by frames, each a 24-byte frame header and one
  // 4096-byte page. One more page therefore costs 4120 bytes, and a limit of the current size plus
  // pages * kFrame leaves room for exactly that many.
  constexpr uintmax_t kFrame = 24 + 4096;
  const char* const kBoxes[] = {"id", "minLat", "maxLat", "minLon", "maxLon", nullptr};
  const char* const kFewerBoxes[] = {"id", "minLat", "maxLat", nullptr};
  for (int pages = 0; pages <= 6; ++pages) {
    // From the second round on, the tables carry the previous round's version: 2.0 is stored when
    // 1.1 is set here. The two column counts asserted below hold only if the shape is compared
    // after a step down as well as after a step up.
    setDevice("1." + std::to_string(pages), "SERIAL-A");
    db.createTableIfNecessary("Wifi", kWifi, nullptr, false);
    db.createVirtualTableIfNecessary("Boxes", "rtree", kBoxes);
    ASSERT_EQ(scalar(db, "SELECT COUNT(*) FROM pragma_table_info('Wifi')"), 2);
    ASSERT_EQ(scalar(db, "SELECT COUNT(*) FROM pragma_table_info('Boxes')"), 5);
    // One transaction around all 4000 inserts keeps each of them from committing to the log
    // separately. The rows spread both tables over several pages, so there is real content to
    // drop.
    exec(db, "BEGIN");
    for (int i = 0; i < 2000; ++i) {
      exec(db, "INSERT OR REPLACE INTO Wifi VALUES (" + std::to_string(i) + ", 6)");
      exec(db, "INSERT OR REPLACE INTO Boxes VALUES (" + std::to_string(i) + ", 1, 2, 3, 4)");
    }
    exec(db, "COMMIT");
    const std::string version = "2." + std::to_string(pages);
    setDevice(version, "SERIAL-A");
    const uintmax_t size = std::filesystem::file_size(wal);
    ASSERT_EQ((size - 32) % kFrame, 0u);  // never restarted: it grows by whole frames
    ASSERT_TRUE(plat::testing::withFileSizeLimit(size + pages * kFrame, [&] {
      db.createTableIfNecessary("Wifi", kWifiWider, nullptr, false);
      db.createVirtualTableIfNecessary("Boxes", "rtree", kFewerBoxes);
    }));
    // Runs with the limit lifted but the version unchanged. Had a failed attempt recorded the new
    // version, this call would take the shortcut for an up-to-date table and leave the old shape.
    // Where the limited attempt fitted, it finds nothing to do.
    db.createTableIfNecessary("Wifi", kWifiWider, nullptr, false);
    db.createVirtualTableIfNecessary("Boxes", "rtree", kFewerBoxes);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM pragma_table_info('Wifi')"), 3) << pages;
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM pragma_table_info('Boxes')"), 3) << pages;
    for (const char* table : {"Wifi", "Boxes"}) {
      std::string stored;
      std::string serial;
      ASSERT_TRUE(db.getTableInfo(table, stored, serial));
      EXPECT_EQ(stored, version) << table;
    }
  }
}

// The last argument of createTableIfNecessary ties a table to the device that made it. Mine and
// Orphan are tied and must be emptied on SERIAL-B, while Shared is not and keeps its row. A tied
// table with no metadata counts as foreign, since nothing shows whose rows it holds.
TEST_F(SqliteDatabaseTest, SerialSpecificTablesFromAnotherDeviceAreDropped) {
  {
    GXSqliteDatabase db(cacheProperties());
    db.createTableIfNecessary("Mine", kWifi, nullptr, true);
    db.createTableIfNecessary("Shared", kWifi, nullptr, false);
    exec(db, "INSERT INTO Mine VALUES (1, 1)");
    exec(db, "INSERT INTO Shared VALUES (1, 1)");
    // A table whose metadata is missing.
    db.createTableIfNecessary("Orphan", kWifi, nullptr, true);
    exec(db, "INSERT INTO Orphan VALUES (1, 1)");
    db.deleteTableInfo("Orphan");
  }
  setDevice("1.0", "SERIAL-B");
  GXSqliteDatabase db(cacheProperties());
  EXPECT_TRUE(db.createTableIfNecessary("Mine", kWifi, nullptr, true));
  EXPECT_FALSE(db.createTableIfNecessary("Shared", kWifi, nullptr, false));
  EXPECT_TRUE(db.createTableIfNecessary("Orphan", kWifi, nullptr, true));
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM Mine"), 0);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM Shared"), 1);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM Orphan"), 0);
  std::string text = log();
  EXPECT_NE(text.find("Table Mine was created by a different device (serial numbers do not match SERIAL-B vs "
                      "SERIAL-A). Deleting"),
            std::string::npos);
  EXPECT_NE(text.find("Table Orphan was created by an unknown device (table info missing). Deleting"),
            std::string::npos);
}

// A drop the engine refuses (here a read still running on the table; a full
// disk does the same) must not leave the other device's rows claimed for
// this one: the table stays unclaimed and the next check drops it.
TEST_F(SqliteDatabaseTest, ATableOfAnotherDeviceThatCannotBeDroppedIsNotClaimed) {
  for (const bool withMetadata : {true, false}) {
    SCOPED_TRACE(withMetadata ? "another device" : "an unknown device");
    setDevice("1.0", "SERIAL-A");
    {
      GXSqliteDatabase db(cacheProperties());
      // Clears the table the previous round left, so that each round starts with rows written
      // under SERIAL-A.
      db.dropTable("Mine");
      db.createTableIfNecessary("Mine", kWifi, nullptr, true);
      exec(db, "INSERT INTO Mine VALUES (1, 1)");
      if (!withMetadata) db.deleteTableInfo("Mine");
    }
    setDevice("1.0", "SERIAL-B");
    GXSqliteDatabase db(cacheProperties());
    {
      // Stepped once and left on its row, this statement keeps a read open on the table. SQLite
      // refuses to drop a table while a statement on the same connection is still reading it.
      auto reading = db.newStatement("SELECT * FROM Mine");
      ASSERT_EQ(GXSqlite3StepWithTransaction(reading->get()), SQLITE_ROW);
      EXPECT_FALSE(db.createTableIfNecessary("Mine", kWifi, nullptr, true));
      std::string version;
      std::string serial;
      // A missing entry and one that still names SERIAL-A are both acceptable. Only a claim for
      // SERIAL-B is wrong, because the next check would then keep the other device's rows.
      EXPECT_FALSE(db.getTableInfo("Mine", version, serial) && serial == "SERIAL-B");
    }
    EXPECT_NE(log().find("Table Mine of another device could not be dropped"), std::string::npos);
    // The scope above has ended the read, so the same call can now drop the table and make it
    // empty.
    EXPECT_TRUE(db.createTableIfNecessary("Mine", kWifi, nullptr, true));
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM Mine"), 0);
  }
}

TEST_F(SqliteDatabaseTest, IndexWithOtherSpacingIsRebuilt) {
  GXSqliteDatabase db(cacheProperties());
  db.createTableIfNecessary("Wifi", kWifi, nullptr, false);
  // SQLite stores the CREATE text as written, and index definitions are compared as text.
  // "Wifi(Channel)" and "Wifi (Channel)" mean the same, but the missing space is enough for a
  // rebuild.
  exec(db, "CREATE INDEX WifiIndex ON Wifi(Channel)");
  db.createIndexIfNecessary("Wifi", kChannelIndex);
  EXPECT_EQ(db.getSchemaSql("index", "WifiIndex"), "CREATE INDEX WifiIndex ON Wifi (Channel)");
}

TEST_F(SqliteDatabaseTest, RowCountTablesFollowInsertsAndDeletes) {
  {
    GXSqliteDatabase plain(root_ + "/plain.db");
    plain.createTableIfNecessary("Wifi", kWifi, nullptr, false);
    EXPECT_FALSE(plain.tableExists("WifiCounts"));
    EXPECT_FALSE(plain.tableExists("WifiIncrementRowCount"));
  }
  GXSqliteDatabase db(cacheProperties(true));
  // The database's own identifier table is counted too, and its single uuid row gives 1.
  EXPECT_EQ(scalar(db, "SELECT Count FROM DatabaseIdentifierCounts WHERE rowid=1"), 1);
  db.createTableIfNecessary("Wifi", kWifi, nullptr, false);
  exec(db, "INSERT INTO Wifi VALUES (1, 1)");
  exec(db, "INSERT INTO Wifi VALUES (2, 1)");
  exec(db, "INSERT INTO Wifi VALUES (3, 1)");
  exec(db, "DELETE FROM Wifi WHERE MAC = 2");
  // Three inserts and one delete leave 3 - 1 = 2, kept up by the triggers alone.
  EXPECT_EQ(scalar(db, "SELECT Count FROM WifiCounts WHERE rowid=1"), 2);
  EXPECT_EQ(db.getSchemaSql("trigger", "WifiIncrementRowCount"),
            "CREATE TRIGGER WifiIncrementRowCount AFTER INSERT ON Wifi FOR EACH ROW BEGIN UPDATE "
            "WifiCounts SET Count=Count+1 WHERE rowid=1; END");
  // Rebuilt from the rows whenever the comparison runs.
  setDevice("2.0", "SERIAL-A");
  db.createTableIfNecessary("Wifi", kWifi, nullptr, false);
  // The triggers update rowid 1 only, so the rebuild must replace the count row. A second row
  // would never be updated.
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM WifiCounts"), 1);
  EXPECT_EQ(scalar(db, "SELECT Count FROM WifiCounts WHERE rowid=1"), 2);
}

// The disk fills up partway through the rebuild of the row count that a new
// version runs: whichever step fails, the count keeps following the rows, and
// a rebuild that did not land is not recorded, so the next check repeats it.
TEST_F(SqliteDatabaseTest, ARowCountRebuildThatFailsPartwayKeepsTheCountFollowingTheRows) {
  GXSqliteDatabase db(cacheProperties(true));
  const std::string wal = db.getFilename() + "-wal";
  constexpr uintmax_t kFrame = 24 + 4096;
  db.createTableIfNecessary("Wifi", kWifi, nullptr, false);
  exec(db, "BEGIN");
  for (int i = 0; i < 200; ++i) exec(db, "INSERT INTO Wifi VALUES (" + std::to_string(i) + ", 6)");
  exec(db, "COMMIT");
  auto countFollows = [&] {
    return scalar(db, "SELECT Count FROM WifiCounts WHERE rowid=1") == scalar(db, "SELECT COUNT(*) FROM Wifi");
  };
  bool rebuilt = false;
  int failures = 0;
  for (int pages = 0; pages <= 16 && !rebuilt; ++pages) {
    // A version not used before makes the comparison, and with it the rebuild, run again in each
    // round.
    const std::string version = "2." + std::to_string(pages);
    setDevice(version, "SERIAL-A");
    const uintmax_t size = std::filesystem::file_size(wal);
    ASSERT_TRUE(plat::testing::withFileSizeLimit(
        size + pages * kFrame, [&] { db.createTableIfNecessary("Wifi", kWifi, nullptr, false); }));
    // Autocommit is on only when no transaction is open, so a failed rebuild must have rolled
    // back. Otherwise the inserts below would join a transaction nobody ends.
    EXPECT_EQ(sqlite3_get_autocommit(db.getConnection()), 1) << pages;
    std::string stored;
    std::string serial;
    ASSERT_TRUE(db.getTableInfo("Wifi", stored, serial));
    rebuilt = stored == version;
    failures += rebuilt ? 0 : 1;
    EXPECT_TRUE(countFollows()) << pages;
    // The keys from 1000 up do not collide with the rows 0 to 199. In the first round the total
    // goes from 200 to 201 here, to 200 after the delete and back to 201 after the last insert, so
    // both triggers are exercised.
    exec(db, "INSERT INTO Wifi VALUES (" + std::to_string(1000 + pages) + ", 6)");
    EXPECT_TRUE(countFollows()) << pages;
    exec(db, "DELETE FROM Wifi WHERE MAC = 0");
    exec(db, "INSERT INTO Wifi VALUES (0, 6)");
    EXPECT_TRUE(countFollows()) << pages;
  }
  EXPECT_TRUE(rebuilt);
  // More than one failing round means the limit struck with different amounts of room, not just
  // when there was none.
  EXPECT_GT(failures, 1);
}

TEST_F(SqliteDatabaseTest, RtreeVirtualTableIsCreatedOnceAndWorks) {
  GXSqliteDatabase db(cacheProperties());
  // An rtree takes an id followed by a minimum and maximum for each dimension: five names make two
  // dimensions, and the three names further down make one.
  const char* const args[] = {"id", "minLat", "maxLat", "minLon", "maxLon", nullptr};
  db.createVirtualTableIfNecessary("Boxes", "rtree", args);
  EXPECT_EQ(db.getSchemaSql("table", "Boxes"), "CREATE VIRTUAL TABLE Boxes USING rtree(id, minLat, maxLat, minLon, maxLon)");
  exec(db, "INSERT INTO Boxes VALUES (1, 10, 11, 20, 21)");
  db.createVirtualTableIfNecessary("Boxes", "rtree", args);
  setDevice("2.0", "SERIAL-A");
  db.createVirtualTableIfNecessary("Boxes", "rtree", args);
  // The box spans 10 to 11 in latitude, so 10.5 lies inside and the query returns its id, 1. The
  // row has then survived both the repeated call and the version change.
  EXPECT_EQ(scalar(db, "SELECT id FROM Boxes WHERE minLat <= 10.5 AND maxLat >= 10.5"), 1);
  // Other arguments: dropped and made again.
  const char* const fewer[] = {"id", "minLat", "maxLat", nullptr};
  setDevice("3.0", "SERIAL-A");
  db.createVirtualTableIfNecessary("Boxes", "rtree", fewer);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM Boxes"), 0);
}

TEST_F(SqliteDatabaseTest, MigrationChangesThePrimaryKeyAndStopsAtItsFirstFailure) {
  GXSqliteDatabase db(cacheProperties());
  db.createTableIfNecessary("Pairs", kWifiWider, nullptr, false);
  exec(db, "INSERT INTO Pairs VALUES (1, 6, 1.5)");
  exec(db, "INSERT INTO Pairs VALUES (2, 6, 2.5)");
  const Column rekeyed[] = {
      {"MAC", 1, true, false}, {"Channel", 1, true, false}, {"Rssi", 2, false, false}, {nullptr, 5, false, false}};
  // The caller owns this transaction. migrateTable works inside it without ending it, which is why
  // endTransaction still succeeds and why the rollback further down can undo a failed migration.
  ASSERT_EQ(db.beginTransaction(), SQLITE_OK);
  EXPECT_TRUE(db.migrateTable("Pairs", rekeyed));
  EXPECT_EQ(db.endTransaction(), SQLITE_OK);
  EXPECT_EQ(db.getSchemaSql("table", "Pairs"),
            "CREATE TABLE Pairs (MAC INTEGER, Channel INTEGER, Rssi FLOAT, PRIMARY KEY (MAC, Channel))");
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM Pairs"), 2);
  // The rows pass through a temporary table called Pairs_tmp. One left behind would get in the way
  // of the next migration's copy.
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sqlite_temp_master WHERE name = 'Pairs_tmp'"), 0);

  // A column the old table lacks: the copy fails, so the table is not
  // dropped and the caller's transaction rolls back to the old rows.
  const Column unknown[] = {{"MAC", 1, true, false}, {"Missing", 1, false, false}, {nullptr, 5, false, false}};
  ASSERT_EQ(db.beginTransaction(), SQLITE_OK);
  EXPECT_FALSE(db.migrateTable("Pairs", unknown));
  EXPECT_EQ(db.rollback(), SQLITE_OK);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM Pairs"), 2);
  EXPECT_EQ(db.getSchemaSql("table", "Pairs"),
            "CREATE TABLE Pairs (MAC INTEGER, Channel INTEGER, Rssi FLOAT, PRIMARY KEY (MAC, Channel))");
  // A list with nothing but its terminator describes no table, so it is refused.
  const Column none[] = {{nullptr, 5, false, false}};
  EXPECT_FALSE(db.migrateTable("Pairs", none));
}

TEST_F(SqliteDatabaseTest, MigrationOutsideATransactionThatFailsPartwayKeepsTheRows) {
  GXSqliteDatabase db(cacheProperties());
  const std::string wal = db.getFilename() + "-wal";
  constexpr uintmax_t kFrame = 24 + 4096;
  const Column rekeyed[] = {
      {"MAC", 1, true, false}, {"Channel", 1, true, false}, {"Rssi", 2, false, false}, {nullptr, 5, false, false}};
  // The disk fills up after a few more pages, until the migration fits: on
  // the way, steps after the old table's drop fail, and a failed step leaves
  // no temporary copy behind to refuse the next try.
  bool migrated = false;
  int failures = 0;
  for (int pages = 0; pages <= 16 && !migrated; ++pages) {
    // Puts the table back to its single-column key before each attempt, so every round migrates
    // from the same shape.
    db.dropTable("Pairs");
    db.createTableIfNecessary("Pairs", kWifiWider, nullptr, false);
    for (int i = 0; i < 200; ++i) exec(db, "INSERT INTO Pairs VALUES (" + std::to_string(i) + ", 6, 1.5)");
    const uintmax_t size = std::filesystem::file_size(wal);
    ASSERT_TRUE(plat::testing::withFileSizeLimit(size + pages * kFrame,
                                                 [&] { migrated = db.migrateTable("Pairs", rekeyed); }));
    failures += migrated ? 0 : 1;
    // Holds after success and failure alike: either all the steps landed or the old table is back
    // with its 200 rows.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM Pairs"), 200) << pages;
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sqlite_temp_master WHERE name = 'Pairs_tmp'"), 0) << pages;
    EXPECT_EQ(db.getSchemaSql("table", "Pairs"),
              migrated ? "CREATE TABLE Pairs (MAC INTEGER, Channel INTEGER, Rssi FLOAT, PRIMARY KEY (MAC, Channel))"
                       : "CREATE TABLE Pairs (MAC INTEGER PRIMARY KEY, Channel INTEGER, Rssi FLOAT)")
        << pages;
    // With no transaction from the caller, the migration has to open and finish its own. None may
    // stay open, even after a failed step.
    EXPECT_EQ(sqlite3_get_autocommit(db.getConnection()), 1) << pages;
  }
  EXPECT_TRUE(migrated);
  EXPECT_GT(failures, 1);
}

TEST_F(SqliteDatabaseTest, ColumnInfoAndVersionComparison) {
  GXSqliteDatabase db(cacheProperties());
  db.createTableIfNecessary("Wifi", kWifi, nullptr, false);
  GXSqliteDatabase::ColumnInfo info{};
  ASSERT_TRUE(db.getColumnInfo("Wifi", "MAC", info));
  EXPECT_STREQ(info.name, "MAC");
  EXPECT_EQ(info.type, 1);
  EXPECT_TRUE(info.isPrimaryKey);
  EXPECT_FALSE(db.getColumnInfo("Wifi", "Nope", info));
  // A failed lookup overwrites the struct with the null type and an empty name, so the MAC values
  // from the call before do not linger.
  EXPECT_EQ(info.type, 5);
  EXPECT_STREQ(info.name, "");
  // A table without a TableInfo row counts as older than any version asked about here.
  EXPECT_TRUE(db.isTableVersionOlder("NoSuchTable", "1.0"));

  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  // Versions compare part by part as numbers, not as text: 10 is greater than 9 and 1861.2.2 comes
  // before 1861.2.10, where a text comparison would say the opposite. Missing parts count as zero,
  // so 1.2 equals 1.2.0, while 1.0 is below 1.0.1.
  const Case cases[] = {{"10.0", "9.9", 1}, {"1.2", "1.2.0", 0}, {"1861.2.2", "1861.2.10", -1},
                        {"", "", 0},        {"2", "1.9.9", 1},   {"1.0", "1.0.1", -1}};
  for (const Case& c : cases) EXPECT_EQ(GXSqliteDatabase::compareVersions(c.a, c.b), c.result) << c.a << " " << c.b;
}

TEST_F(SqliteDatabaseTest, NamesThatAreNotIdentifiersNeverFormSql) {
  GXSqliteDatabase db(cacheProperties());
  // Table and column names cannot be bound as parameters and have to be pasted into the SQL text,
  // so each entry point must refuse a name that is not a plain identifier. The tables still being
  // there at the end shows that none of the embedded DROP statements ran.
  const Column evilColumn[] = {{"x INTEGER); DROP TABLE TableInfo; --", 1, false, false}, {nullptr, 5, false, false}};
  EXPECT_FALSE(db.createTableIfNecessary("Wifi; DROP TABLE TableInfo", kWifi, nullptr, false));
  EXPECT_FALSE(db.createTableIfNecessary("Evil", evilColumn, nullptr, false));
  EXPECT_FALSE(db.tableExists("x' OR '1'='1"));
  const char* const evilIndex[] = {"Channel) ; DROP TABLE TableInfo; --", nullptr};
  db.createTableIfNecessary("Wifi", kWifi, nullptr, false);
  db.createIndexIfNecessary("Wifi", evilIndex);
  EXPECT_EQ(db.prepareDeleteStatement("TableInfo", "1=1 OR TableName"), nullptr);
  EXPECT_TRUE(db.tableExists("TableInfo"));
  EXPECT_TRUE(db.tableExists("Wifi"));
  EXPECT_FALSE(GXSqliteDatabase::isValidIdentifier("9abc"));
  EXPECT_TRUE(GXSqliteDatabase::isValidIdentifier("_a9"));
}

// ---- Statements ----

TEST_F(SqliteDatabaseTest, StatementBuildersProduceTheirTexts) {
  GXSqliteDatabase db(cacheProperties());
  db.createTableIfNecessary("Pairs", kPairs, nullptr, false);
  const char* const abc[] = {"a", "b", "c", nullptr};
  const char* const bc[] = {"b", "c", nullptr};
  struct Case {
    sqlite3_stmt* statement;
    const char* sql;
  };
  // These builders return bare statements that the caller owns, so the loop finalizes each one.
  // The update text has no space before WHERE, yet it compiles because SQLite reads a lone ? as a
  // complete token.
  const Case cases[] = {
      {db.prepareInsertStatement("Pairs", abc, true), "INSERT OR REPLACE INTO Pairs (a, b, c) VALUES (?, ?, ?)"},
      {db.prepareInsertStatement("Pairs", {"a", "b"}, false), "INSERT INTO Pairs (a, b) VALUES (?, ?)"},
      {db.prepareSelectStatement(bc, "Pairs", "a"), "SELECT b, c FROM Pairs WHERE a=?"},
      {db.prepareDeleteStatement("Pairs", "a"), "DELETE FROM Pairs WHERE a=?"},
      {db.prepareUpdateStatement("Pairs", bc, "a"), "UPDATE Pairs SET b=?, c=?WHERE a=?"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.statement, nullptr) << c.sql;
    EXPECT_STREQ(sqlite3_sql(c.statement), c.sql);
    GXSqliteDatabase::finalizeStatement(db.getConnection(), c.statement);
  }
  auto select = db.newSelectStatement(bc, "Pairs", "a");
  ASSERT_NE(select->get(), nullptr);
  EXPECT_STREQ(sqlite3_sql(select->get()), "SELECT b, c FROM Pairs WHERE a=?");
  // A null table name is rejected before any SQL is built, and the log shows it as an empty name.
  EXPECT_EQ(db.prepareInsertStatement(nullptr, abc, false), nullptr);
  EXPECT_NE(log().find("Invalid parameters: tableName = "), std::string::npos);
}

TEST_F(SqliteDatabaseTest, BindingsRoundTrip) {
  GXSqliteDatabase db(cacheProperties());
  exec(db, "CREATE TABLE T (u INTEGER, i INTEGER, d FLOAT, t TEXT, b BLOB)");
  auto insert = db.prepareCachedInsertStatement("T", std::array<const char*, 6>{"u", "i", "d", "t", "b", nullptr}.data(),
                                                false);
  ASSERT_TRUE(insert.isValid());
  EXPECT_TRUE(db.isStatementCached(insert.statement()));
  // The accented letter takes two bytes in UTF-8, so this checks that text passes through byte for
  // byte.
  std::string text = "h\xC3\xA9llo";
  plat::ValueRef data = plat::Value::data(plat::Value::Bytes{0, 1, 2, 255});
  {
    auto s = insert.getScopedStatement();
    EXPECT_TRUE(GXSqliteDatabase::bind(s->get(), 1, uint32_t{4294967295u}));
    EXPECT_TRUE(GXSqliteDatabase::bind(s->get(), 2, int64_t{-9000000000}));
    EXPECT_TRUE(GXSqliteDatabase::bind(s->get(), 3, 2.5));
    EXPECT_TRUE(GXSqliteDatabase::bind(s->get(), 4, text));
    EXPECT_TRUE(GXSqliteDatabase::bind(s->get(), 5, *data));
    // The statement has five parameters, so index 9 yields 25, SQLITE_RANGE. The five earlier
    // bindings stay in place and the insert below still succeeds.
    EXPECT_FALSE(GXSqliteDatabase::bind(s->get(), 9, int32_t{1}));
    EXPECT_TRUE(db.stepUntilDone(s->get()));
  }
  auto s = db.newStatement("SELECT u, i, d, t, b FROM T");
  ASSERT_EQ(GXSqlite3StepWithTransaction(s->get()), SQLITE_ROW);
  // sqlite3_column_int keeps the low 32 bits, so the largest uint32_t reads back as -1 and the
  // cast restores 4294967295.
  EXPECT_EQ(static_cast<uint32_t>(sqlite3_column_int(s->get(), 0)), 4294967295u);
  EXPECT_EQ(sqlite3_column_int64(s->get(), 1), -9000000000);
  EXPECT_EQ(sqlite3_column_double(s->get(), 2), 2.5);
  EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(s->get(), 3)), text);
  // The blob begins with a zero byte. A length of 4 shows that it was bound by size and not cut
  // off at the first zero.
  ASSERT_EQ(sqlite3_column_bytes(s->get(), 4), 4);
  EXPECT_EQ(static_cast<const uint8_t*>(sqlite3_column_blob(s->get(), 4))[3], 255);
  EXPECT_NE(log().find("Could not bind value 1 to parameter 9, return code = 25"), std::string::npos);
}

TEST_F(SqliteDatabaseTest, StepReportsAndCacheBookkeeping) {
  GXSqliteDatabase db(cacheProperties());
  auto select = db.newStatement("SELECT 1");
  EXPECT_FALSE(db.stepUntilDone(select->get()));
  EXPECT_NE(log().find("sqlite3_step() returned 100 != expected return code: SELECT 1"), std::string::npos);

  // The overload that takes a connection leaves the statement out of the object's cache, so the
  // caller has to finalize it through the static finalizeStatement, as done below.
  sqlite3_stmt* loose = db.prepareStatement(db.getConnection(), "SELECT 2");
  ASSERT_NE(loose, nullptr);
  db.finalizeStatement(loose);  // not in the cache: reported, left alone
  EXPECT_NE(log().find("Could not find prepared statement"), std::string::npos);
  EXPECT_EQ(GXSqliteDatabase::finalizeStatement(db.getConnection(), loose), SQLITE_OK);

  GXSqliteCachedStatement cached = db.prepareStatement("SELECT uuid FROM DatabaseIdentifier");
  ASSERT_TRUE(cached.isValid());
  // The log is read straight after this call, so the observers must have written their report
  // before post returns. The scan and sort counts are 0 because the cached statement has not been
  // stepped yet.
  plat::LocalNotificationCenter::shared().post("com.zarvo.geofixd.DumpDiagnostics");
  EXPECT_NE(log().find("Query: SELECT uuid FROM DatabaseIdentifier, full table scans: 0, sorts: 0, File: " + cacheFile()),
            std::string::npos);
  db.finalizeStatement(cached);
  EXPECT_FALSE(db.isStatementCached(cached.statement()));
}

}  // namespace
