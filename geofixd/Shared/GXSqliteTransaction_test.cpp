/*
 * Checks transactions against a real database file, both through GXSqliteTransaction and through
 * the explicit begin, end and rollback calls of GXSqliteDatabase. The fixture opens one database
 * with a table T, and the tests judge an outcome by three things: the rows a separate connection
 * can see, the lock count of the database's mutex, and the text of the log. Refused commits are
 * provoked with a deferred foreign key, which SQLite checks only at COMMIT.
 */
#include "geofixd/Shared/GXSqliteTransaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteDatabase.h"
#include "geofixd/Shared/GXSqliteStatement.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"

namespace {

class SqliteTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = root_ + "/t.db";
    db_ = std::make_unique<GXSqliteDatabase>(path_);
    ASSERT_TRUE(db_->isOpen());
    exec("CREATE TABLE T (k INTEGER PRIMARY KEY)");
  }
  void TearDown() override {
    db_.reset();
  }
  std::string log() { return logFile_.text(); }
  void exec(const std::string& sql) { exec(*db_, sql); }
  static void exec(GXSqliteDatabase& db, const std::string& sql) {
    auto s = db.newStatement(sql);
    ASSERT_TRUE(db.stepUntilDone(s->get())) << sql;
  }
  // Rows of T as another connection (not the shared one) sees them.
  int committedRows() {
    // The shared connection would also see its own uncommitted rows, so a fresh read-only one is
    // opened for the count. The result stays -1 if the query delivers no row, which no expectation
    // here accepts.
    sqlite3* other = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    int rows = -1;
    sqlite3_exec(
        other, "SELECT COUNT(*) FROM T",
        [](void* out, int, char** values, char**) {
          *static_cast<int*>(out) = atoi(values[0]);
          // A non-zero return would make sqlite3_exec stop with SQLITE_ABORT.
          return 0;
        },
        &rows, nullptr);
    sqlite3_close(other);
    return rows;
  }
  bool mutexFree() const { return db_->getMutex()->lockCountEquals(0); }

  GXTestLogFile logFile_;
  // Initialised from logFile_, so it has to stay declared after it.
  const std::string root_ = logFile_.root();
  std::string path_;
  std::unique_ptr<GXSqliteDatabase> db_;
};

TEST_F(SqliteTransactionTest, ScopeCommitsOrRollsBackWithTheExceptionIntact) {
  {
    GXSqliteTransaction transaction = db_->createTransaction();
    EXPECT_TRUE(db_->getMutex()->isLockedByCurrentThread());
    exec("INSERT INTO T VALUES (1)");
    exec("INSERT INTO T VALUES (2)");
    // Both inserts have run on the shared connection but are still invisible from outside.
    EXPECT_EQ(committedRows(), 0);
  }
  EXPECT_EQ(committedRows(), 2);
  EXPECT_TRUE(mutexFree());

  EXPECT_THROW(
      {
        GXSqliteTransaction transaction = db_->createTransaction();
        exec("INSERT INTO T VALUES (3)");
        throw std::out_of_range("store failure");
      },
      std::out_of_range);
  // Row 3 was inserted before the throw; the count staying at 2 shows the rollback.
  EXPECT_EQ(committedRows(), 2);
  EXPECT_TRUE(mutexFree());
  EXPECT_NE(log().find("\"_cat\":\"SQLITE\",\"_fn\""), std::string::npos);
  EXPECT_NE(log().find("\"_msg\":\"Rolling back transaction.\""), std::string::npos);
}

// The transaction is built while one exception is already in flight, so its stored count is 1. At
// its end the count is still 1, which is no new exception, and row 10 is committed.
TEST_F(SqliteTransactionTest, TransactionMadeDuringUnwindingCommits) {
  struct Flush {
    GXSqliteDatabase* db;
    ~Flush() {
      GXSqliteTransaction transaction = db->createTransaction();
      auto s = db->newStatement("INSERT INTO T VALUES (10)");
      db->stepUntilDone(s->get());
    }
  };
  try {
    Flush flush{db_.get()};
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(committedRows(), 1);
  EXPECT_TRUE(mutexFree());
}

TEST_F(SqliteTransactionTest, RefusedCommitRollsBackAndThrowsTheDatabaseError) {
  exec("PRAGMA foreign_keys = ON");
  exec("CREATE TABLE P (id INTEGER PRIMARY KEY)");
  exec("CREATE TABLE C (pid INTEGER REFERENCES P(id) DEFERRABLE INITIALLY DEFERRED)");
  try {
    GXSqliteTransaction transaction = db_->createTransaction();
    exec("INSERT INTO T VALUES (5)");
    // P has no row 99, yet the insert is accepted because the reference is checked only at COMMIT.
    exec("INSERT INTO C VALUES (99)");
    // The deferred check refuses the COMMIT at the end of the scope.
  } catch (const GXSqliteError& error) {
    // The low byte of an extended SQLite code is the primary code: 787 & 0xFF is 19,
    // SQLITE_CONSTRAINT.
    EXPECT_EQ(error.resultCode & 0xFF, SQLITE_CONSTRAINT);
    EXPECT_EQ(error.message.value_or(""), "FOREIGN KEY constraint failed");
    EXPECT_EQ(error.path.value_or(""), path_);
    EXPECT_TRUE(mutexFree());
    EXPECT_EQ(committedRows(), 0);
    // Back to 1 after the destructor's rollback, whereas the record checked below was written
    // before it and therefore shows 0.
    EXPECT_EQ(sqlite3_get_autocommit(db_->getConnection()), 1);
    std::string text = log();
    EXPECT_NE(text.find("\"_msg\":\"end transaction failed.\",\"sqliteError\":{\"message\":\"FOREIGN KEY "
                        "constraint failed\",\"resultCode\":19,\"path\":\"" + path_ + "\"},\"autoCommitState\":0"),
              std::string::npos);
    return;
  }
  FAIL() << "no GXSqliteError";
}

TEST_F(SqliteTransactionTest, RefusedBeginAndNullConnectionLeaveTheMutexAsItWas) {
  BasicMutex mutex("test", true, false);
  EXPECT_THROW(GXSqliteTransaction(nullptr, &mutex), std::logic_error);
  EXPECT_TRUE(mutex.lockCountEquals(0));
  EXPECT_NE(log().find("\"_msg\":\"invalid db pointer\",\"file\":"), std::string::npos);

  // Leaves a transaction open and one mutex level held, so the BEGIN of the scoped transaction
  // below is refused.
  ASSERT_EQ(db_->beginTransaction(), SQLITE_OK);
  EXPECT_THROW(db_->createTransaction(), GXSqliteError);  // SQLite transactions do not nest
  // The failed constructor gave back its own level only; the one from beginTransaction() remains
  // until rollback().
  EXPECT_TRUE(db_->getMutex()->lockCountEquals(1));
  EXPECT_NE(log().find("\"_msg\":\"begin transaction failed.\""), std::string::npos);
  EXPECT_EQ(db_->rollback(), SQLITE_OK);
  EXPECT_TRUE(mutexFree());
}

TEST_F(SqliteTransactionTest, OnlyTheMoveTargetCommits) {
  // The optional lets the moved-from object be destroyed at a chosen moment, before the target
  // ends.
  std::optional<GXSqliteTransaction> source(db_->createTransaction());
  exec("INSERT INTO T VALUES (1)");
  {
    GXSqliteTransaction target(std::move(*source));
    source.reset();  // empty: does nothing
    EXPECT_EQ(committedRows(), 0);
    EXPECT_TRUE(db_->getMutex()->lockCountEquals(1));
  }
  EXPECT_EQ(committedRows(), 1);
  EXPECT_TRUE(mutexFree());

  // Assigning over a transaction ends it at once.
  GXSqliteDatabase second(root_ + "/second.db");
  exec(second, "CREATE TABLE T (k INTEGER)");
  // Declared after `second`, so it is destroyed first and its last transaction ends while that
  // database still exists.
  GXSqliteTransaction first = db_->createTransaction();
  exec("INSERT INTO T VALUES (2)");
  first = second.createTransaction();
  // The row is committed although `first` is still in scope: the assignment ended the earlier
  // transaction.
  EXPECT_EQ(committedRows(), 2);
}

TEST_F(SqliteTransactionTest, DatabaseErrorRendersAsJson) {
  // Without a connection there is no message to read, so the JSON shows null for it and code 0.
  GXSqliteError error = GXSqliteError::fromConnection(nullptr);
  EXPECT_EQ(error.path.value_or(""), "Path unavailable");
  EXPECT_STREQ(error.what(), "{\"message\":null,\"resultCode\":0,\"path\":\"Path unavailable\"}");

  // An in-memory database has no file name, which gives the same path text as no connection. "not
  // an error" is SQLite's own message for code 0.
  GXSqliteDatabase memory(":memory:");
  GXSqliteError fromMemory = memory.currentError();
  EXPECT_STREQ(fromMemory.what(), "{\"message\":\"not an error\",\"resultCode\":0,\"path\":\"Path unavailable\"}");
  GXSqliteError quoted(std::string("a \"b\"\n"), 11, std::string("/x"));
  EXPECT_STREQ(quoted.what(), "{\"message\":\"a \\\"b\\\"\\n\",\"resultCode\":11,\"path\":\"/x\"}");
  EXPECT_EQ(GXSqliteError::jsonOfException(std::runtime_error("boom")), "{\"message\":\"boom\"}");
}

TEST_F(SqliteTransactionTest, ExplicitBeginEndAndRollback) {
  ASSERT_EQ(db_->beginTransaction(), SQLITE_OK);
  exec("INSERT INTO T VALUES (1)");
  exec("INSERT INTO T VALUES (2)");
  exec("INSERT INTO T VALUES (3)");
  EXPECT_EQ(db_->endTransaction(), SQLITE_OK);
  EXPECT_TRUE(mutexFree());
  EXPECT_EQ(committedRows(), 3);

  ASSERT_EQ(db_->beginTransaction(), SQLITE_OK);
  exec("INSERT INTO T VALUES (4)");
  EXPECT_EQ(db_->rollback(), SQLITE_OK);
  EXPECT_TRUE(mutexFree());
  EXPECT_EQ(committedRows(), 3);
  EXPECT_NE(log().find("endTransaction, db, " + path_ + ", transaction count is now, 0"), std::string::npos);

  EXPECT_TRUE(db_->setSecureDelete(false));
  auto s = db_->newStatement("pragma secure_delete");
  ASSERT_EQ(GXSqlite3StepWithTransaction(s->get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s->get(), 0), 0);
  // The statement is still positioned on its row, and SQLite refuses VACUUM while a statement is
  // in progress.
  s.reset();
  EXPECT_TRUE(db_->vacuum());
}

TEST_F(SqliteTransactionTest, RefusedEndLeavesNoTransactionOpen) {
  exec("PRAGMA foreign_keys = ON");
  exec("CREATE TABLE P (id INTEGER PRIMARY KEY)");
  exec("CREATE TABLE C (pid INTEGER REFERENCES P(id) DEFERRABLE INITIALLY DEFERRED)");
  ASSERT_EQ(db_->beginTransaction(), SQLITE_OK);
  exec("INSERT INTO T VALUES (1)");
  exec("INSERT INTO C VALUES (99)");
  // Unlike the scoped class, the explicit call reports the refusal as a return code; the checks
  // below show that the transaction was rolled back and the mutex freed.
  EXPECT_EQ(db_->endTransaction() & 0xFF, SQLITE_CONSTRAINT);
  EXPECT_TRUE(mutexFree());
  // Left open, the writes of every later user of the file would join it
  // uncommitted, and the next begin would be refused.
  EXPECT_EQ(sqlite3_get_autocommit(db_->getConnection()), 1);
  EXPECT_EQ(committedRows(), 0);

  // A new begin succeeds only if the refused transaction is really gone.
  ASSERT_EQ(db_->beginTransaction(), SQLITE_OK);
  exec("INSERT INTO T VALUES (2)");
  EXPECT_EQ(db_->endTransaction(), SQLITE_OK);
  EXPECT_EQ(committedRows(), 1);
  EXPECT_TRUE(mutexFree());
}

TEST_F(SqliteTransactionTest, DestroyedDatabaseLeavesNoTransactionOpenOnTheSharedConnection) {
  auto other = std::make_unique<GXSqliteDatabase>(path_);
  // The test rests on both objects using one connection, which is confirmed before the second is
  // destroyed with its transaction open.
  ASSERT_EQ(other->getConnection(), db_->getConnection());
  ASSERT_EQ(other->beginTransaction(), SQLITE_OK);
  exec(*other, "INSERT INTO T VALUES (1)");
  other.reset();
  EXPECT_TRUE(mutexFree());
  // Left open, the writes of the file's other users would join it and never
  // be committed.
  EXPECT_EQ(sqlite3_get_autocommit(db_->getConnection()), 1);
  exec("INSERT INTO T VALUES (2)");
  // Row 1 went with the destroyed object's transaction, and row 2 was committed by itself, so one
  // row remains.
  EXPECT_EQ(committedRows(), 1);
  ASSERT_EQ(db_->beginTransaction(), SQLITE_OK);
  EXPECT_EQ(db_->endTransaction(), SQLITE_OK);
}

TEST_F(SqliteTransactionTest, ReplacementCompletesInTheCallersSilo) {
  auto silo = GXDispatchSilo::create("GXSqliteTestSilo");
  GXSqliteDatabase empty(root_ + "/empty.db");
  exec("INSERT INTO T VALUES (1)");

  struct Call {
    GXSqliteDatabase* replaced;
    GXSqliteDatabase* source;
    bool inside;
  };
  auto replace = [&](GXSqliteDatabase* target, GXSqliteDatabase* other) {
    std::promise<Call> done;
    target->replaceSelfWithContentsOfDatabase(silo, other, [&](GXSqliteDatabase* a, GXSqliteDatabase* b) {
      done.set_value({a, b, silo->isInside()});
    });
    // Blocks until the handler has delivered its arguments, so a replacement that never called it
    // would hang here.
    return done.get_future().get();
  };

  Call call = replace(db_.get(), &empty);
  EXPECT_EQ(call.replaced, db_.get());
  EXPECT_EQ(call.source, &empty);
  EXPECT_TRUE(call.inside);
  // The source had no tables, so the replaced database has lost T.
  EXPECT_FALSE(db_->tableExists("T"));
  EXPECT_TRUE(mutexFree());

  // The folder does not exist, so this database has no connection. The handler must still run in
  // the silo with the same two pointers, whichever side is the closed one.
  GXSqliteDatabase closed(root_ + "/no/such/dir.db");
  call = replace(db_.get(), &closed);
  EXPECT_EQ(call.source, &closed);
  EXPECT_TRUE(call.inside);
  call = replace(&closed, db_.get());
  EXPECT_EQ(call.replaced, &closed);
  std::string text = log();
  EXPECT_NE(text.find("Attempt to replace otherDatabase, but no connection"), std::string::npos);
  EXPECT_NE(text.find("Attempt to replace self, but no connection"), std::string::npos);
}

}  // namespace
