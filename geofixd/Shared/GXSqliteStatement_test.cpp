/*
 * Checks statement wrappers against a real database file. The tests follow one use of a statement
 * from lock through bind and step to destruction, then look at what is left behind: the mutex's
 * lock count, the state of the cached handle, the rows in T and the text in the log. Inner blocks
 * matter throughout, because a wrapper does its finalize or reset, and its unlock, only when its
 * scope closes.
 */
#include "geofixd/Shared/GXSqliteStatement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteCachedStatement.h"
#include "geofixd/Shared/GXSqliteDatabase.h"
#include "geofixd/Shared/GXSqliteFinalizingStatement.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"

namespace {

// Gives each test an open database with an empty table T, whose primary key k lets a repeated
// insert fail on purpose.
class SqliteStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<GXSqliteDatabase>(root_ + "/s.db");
    ASSERT_TRUE(db_->isOpen());
    auto s = db_->newStatement("CREATE TABLE T (k INTEGER PRIMARY KEY, v TEXT)");
    ASSERT_TRUE(db_->stepUntilDone(s->get()));
  }
  void TearDown() override {
    db_.reset();
  }
  std::string log() { return logFile_.text(); }
  bool mutexFree() const { return db_->getMutex()->lockCountEquals(0); }

  GXTestLogFile logFile_;
  // Must stay below logFile_: members are initialised in declaration order, and root() needs a
  // constructed log file.
  const std::string root_ = logFile_.root();
  std::unique_ptr<GXSqliteDatabase> db_;
};

TEST_F(SqliteStatementTest, EmptyHoldersHandOutNothingAndLockNothing) {
  sqlite3_stmt* handle = db_->prepareStatement(db_->getConnection(), "SELECT 1");
  // Three ways to be invalid: nothing set, a database without a handle, and a handle without a
  // database.
  const GXSqliteCachedStatement holders[] = {
      GXSqliteCachedStatement(), GXSqliteCachedStatement(db_.get(), nullptr), GXSqliteCachedStatement(nullptr, handle)};
  for (const auto& holder : holders) {
    EXPECT_FALSE(holder.isValid());
    EXPECT_EQ(holder.getScopedStatement(), nullptr);
    EXPECT_TRUE(mutexFree());
  }
  // The raw handle belongs to this test, since the holder given it has no database; it has to go
  // before TearDown closes the connection.
  sqlite3_finalize(handle);
}

TEST_F(SqliteStatementTest, CachedStatementComesBackUnboundAndAtItsStart) {
  GXSqliteCachedStatement insert = db_->prepareStatement("INSERT INTO T (k, v) VALUES (?, ?)");
  ASSERT_TRUE(insert.isValid());
  {
    auto s = insert.getScopedStatement();
    EXPECT_TRUE(db_->getMutex()->isLockedByCurrentThread());
    EXPECT_EQ(s->sql(), "INSERT INTO T (k, v) VALUES (?, ?)");
    std::string value = "first";
    ASSERT_TRUE(GXSqliteDatabase::bind(s->get(), 1, int32_t{1}));
    ASSERT_TRUE(GXSqliteDatabase::bind(s->get(), 2, value));
    EXPECT_TRUE(db_->stepUntilDone(s->get()));
  }
  EXPECT_TRUE(mutexFree());
  {
    auto s = insert.getScopedStatement();
    // sqlite3_reset keeps bindings, so without the clearing at the end of the first use this row
    // would store "first" again instead of the NULL checked below.
    ASSERT_TRUE(GXSqliteDatabase::bind(s->get(), 1, int32_t{2}));  // v left unbound
    EXPECT_TRUE(db_->stepUntilDone(s->get()));
  }
  GXSqliteCachedStatement select = db_->prepareStatement("SELECT k, v FROM T ORDER BY k");
  // Each round stops on the second of two rows. Without a reset in between, round two's first step
  // would return SQLITE_DONE rather than the row with k = 1.
  for (int round = 0; round < 2; ++round) {
    auto s = select.getScopedStatement();
    ASSERT_EQ(GXSqlite3StepWithTransaction(s->get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s->get(), 0), 1);  // from the first row each time
    ASSERT_EQ(GXSqlite3StepWithTransaction(s->get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_type(s->get(), 1), SQLITE_NULL);
  }
  {
    // Stepped again after stepUntilDone reset it (here a row, reported as
    // not done): the use's end must reset it once more.
    auto s = select.getScopedStatement();
    EXPECT_FALSE(db_->stepUntilDone(s->get()));
    ASSERT_EQ(GXSqlite3StepWithTransaction(s->get()), SQLITE_ROW);
  }
  {
    auto s = select.getScopedStatement();
    ASSERT_EQ(GXSqlite3StepWithTransaction(s->get()), SQLITE_ROW);
    // The previous use ended on row 1, so a skipped reset would show here as k = 2.
    EXPECT_EQ(sqlite3_column_int(s->get(), 0), 1);
  }
  EXPECT_TRUE(mutexFree());
}

// A write finished by stepUntilDone and then stepped once more in the same
// use (here into a failure) is not at its start: the use's end resets it, so
// the next use binds and writes what it bound.
TEST_F(SqliteStatementTest, StatementSteppedAgainAfterStepUntilDoneIsResetAtTheEndOfItsUse) {
  GXSqliteCachedStatement insert = db_->prepareStatement("INSERT INTO T (k, v) VALUES (?, ?)");
  ASSERT_TRUE(insert.isValid());
  std::string first = "first";
  std::string second = "second";
  {
    auto s = insert.getScopedStatement();
    ASSERT_TRUE(GXSqliteDatabase::bind(s->get(), 1, int32_t{1}));
    ASSERT_TRUE(GXSqliteDatabase::bind(s->get(), 2, first));
    EXPECT_TRUE(db_->stepUntilDone(s->get()));
    // The reset inside stepUntilDone left the bindings in place, so this step inserts k = 1 a
    // second time and hits the primary key.
    EXPECT_EQ(GXSqlite3StepWithTransaction(s->get()), SQLITE_CONSTRAINT);
  }
  EXPECT_NE(log().find("sqlite3_reset() returned 19 != expected return code: INSERT INTO T (k, v) VALUES (?, ?)"),
            std::string::npos);
  {
    auto s = insert.getScopedStatement();
    // Binding is itself part of the check: SQLite refuses it with SQLITE_MISUSE on a statement
    // that has been stepped and not reset.
    EXPECT_TRUE(GXSqliteDatabase::bind(s->get(), 1, int32_t{2}));
    EXPECT_TRUE(GXSqliteDatabase::bind(s->get(), 2, second));
    EXPECT_TRUE(db_->stepUntilDone(s->get()));
  }
  auto rows = db_->newStatement("SELECT k, v FROM T ORDER BY k");
  std::vector<std::pair<int, std::string>> seen;
  while (GXSqlite3StepWithTransaction(rows->get()) == SQLITE_ROW) {
    const unsigned char* v = sqlite3_column_text(rows->get(), 1);
    // Column text is null for an SQL NULL, and a std::string must not be built from a null
    // pointer.
    seen.emplace_back(sqlite3_column_int(rows->get(), 0), v ? reinterpret_cast<const char*>(v) : "NULL");
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{1, "first"}, {2, "second"}}));
}

TEST_F(SqliteStatementTest, NestedWrappersReleaseTheMutexWithTheOuterOne) {
  auto outer = db_->newStatement("SELECT 1");
  EXPECT_TRUE(db_->getMutex()->lockCountEquals(1));
  {
    // The same thread locks again without blocking because the mutex is recursive; the count goes
    // 1, 2, 1, 0 over the test.
    auto inner = db_->newStatement("SELECT 2");
    EXPECT_TRUE(db_->getMutex()->lockCountEquals(2));
  }
  EXPECT_TRUE(db_->getMutex()->lockCountEquals(1));
  outer.reset();
  EXPECT_TRUE(mutexFree());
}

TEST_F(SqliteStatementTest, FailuresAreReportedWithTheSqlText) {
  {
    auto ok = db_->newStatement("INSERT INTO T (k, v) VALUES (1, 'a')");
    ASSERT_TRUE(db_->stepUntilDone(ok->get()));
  }
  {
    // The finalize of a statement whose last step failed.
    auto duplicate = db_->newStatement("INSERT INTO T (k, v) VALUES (1, 'b')");
    // The failed step's code comes back from sqlite3_finalize when the block closes, which is what
    // puts 19 (SQLITE_CONSTRAINT) in the log.
    EXPECT_EQ(GXSqlite3StepWithTransaction(duplicate->get()), SQLITE_CONSTRAINT);
  }
  EXPECT_NE(log().find("Could not finalize statement, error code = 19, error message = UNIQUE constraint failed: "
                       "T.k: INSERT INTO T (k, v) VALUES (1, 'b')"),
            std::string::npos);
  {
    // A reused statement's failed step is reported again by its reset.
    GXSqliteCachedStatement again = db_->prepareStatement("INSERT INTO T (k, v) VALUES (1, 'c')");
    // Declared after the holder, so the wrapper is destroyed first and resets a handle that is
    // still prepared.
    auto s = again.getScopedStatement();
    EXPECT_EQ(GXSqlite3StepWithTransaction(s->get()), SQLITE_CONSTRAINT);
  }
  EXPECT_NE(log().find("sqlite3_reset() returned 19 != expected return code: INSERT INTO T (k, v) VALUES (1, 'c')"),
            std::string::npos);
  // Failed steps must not leak a lock: both error paths above still reach the base destructor's
  // unlock.
  EXPECT_TRUE(mutexFree());
  // A null handle is carried silently.
  GXSqliteFinalizingStatement empty(db_.get(), nullptr);
  // The wrapper holds the mutex until the test body ends, before TearDown destroys the database.
  // Finalizing a null handle is a no-op that returns SQLITE_OK, so nothing is logged for it.
  EXPECT_EQ(empty.get(), nullptr);
  EXPECT_TRUE(empty.sql().empty());
}

}  // namespace
