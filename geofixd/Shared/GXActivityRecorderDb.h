// GXActivityRecorderDb<T>: one history table of motion records of type T
// (the motion state, step counts, calories, sedentary alarms) in a SQLite
// database, and the order in which a new record is sanitised and stored.
//
// A subclass owns the table: it describes it (GXRecorderTable: name,
// columns, index and the SQL of the statements every history has), reads a
// row, inserts, and says which records are similar; it replaces the shared
// reads, deletes, shifts or thinning where its rules differ. The template
// owns what every history shares:
// - the database: ":memory:" when in-memory only, else the daemon's shared
//   protected activity database (protection class C, "cache" persistence:
//   cache_encryptedC.db), which cannot be opened until the device has been
//   unlocked once since boot;
// - until then an in-memory buffer ("ActivityInMemoryBufferSize", default
//   12000 records; the oldest goes first when it is full) and a process
//   transaction "<name>.InMemoryTransaction" (cut to 46 characters) so the
//   process is not reclaimed with buffered records; on the keybag's first
//   unlock (when the device reports it has been unlocked since boot) the
//   database is opened again, the statements prepared and the buffer stored
//   oldest first, in one transaction (a subclass's own transactions inside
//   the stores must be savepoints, GXSqliteDatabase::inSavepoint);
// - the time check: start times from 441763200 to 3628972800 (2015-01-01 to
//   2116-01-01 UTC) only;
// - the last record passed in (start time -1 until one is stored), which a
//   similar new record only moves in time;
// - the shared statements (count, all, delete older/newer/all, insert, shift,
//   latest, range) and the operations made of them, the record count, and
//   the finished-insert handler with its silo (the subclass posts it).
//
// T has a double member startTime (reference-date seconds), and may have a
// timestamp, which a similar record moves along with it.
//
// Threading: one recursive mutex guards everything; operations named ...UL
// expect it held (lock()/unlock() or a Guard), the others take it. The
// first-unlock observer runs on the main thread and takes the same mutex.
//
// Performance: SQLite stays in the subclasses' .cpp files and in
// GXActivityRecorderDb.cpp; this header names only the wrapper.
//
//   class MyDb : public GXActivityRecorderDb<MyRecord> {
//     MyDb(bool memory) : GXActivityRecorderDb("MyDb", memory, 2.56f) { prepareSQLStatements(); }
//     void prepareSQLStatements() override { Guard g(*this); prepareTableUL(kMyTable); }
//     ...
//   };
//   db->storeRecord(record);
#pragma once

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqliteDatabase.h"

class GXSilo;
struct sqlite3_stmt;

namespace plat {
class ProcessTransaction;
}

namespace GXActivityDB {
// What the record readers answer.
enum ActivityCode : int32_t {
  kActivityCodeSuccess = 0,
  kActivityCodeNoRecord = 1,
  kActivityCodeFailure = 2,
};
}  // namespace GXActivityDB

// (A, I): records starting more than A seconds ago lie at least I seconds
// apart; I = DBL_MAX makes it the expiration rule (older records go).
struct GXAggregationRule {
  double timeFromCurrentS = 0;
  double minimumIntervalS = 0;
};
using GXAggregationRules = std::vector<GXAggregationRule>;

// A history table: what the template creates and prepares for it. An SQL
// text is nullptr where the table has no such statement.
struct GXRecorderTable {
  const char* name = nullptr;
  const GXSqliteDatabase::ColumnInfo* columns = nullptr;
  const char* const* indexColumns = nullptr;
  const char* countSql = nullptr;
  const char* allSql = nullptr;
  const char* deleteOlderSql = nullptr;
  const char* deleteNewerSql = nullptr;
  const char* deleteAllSql = nullptr;
  const char* insertSql = nullptr;
  const char* shiftSql = nullptr;
  const char* latestSql = nullptr;
  const char* rangeSql = nullptr;
  // The savepoint that replaces the rows after a record in the recent past.
  const char* replaceSavepoint = nullptr;
};

// What every instance shares, kept out of the template.
namespace GXActivityRecorderDbSupport {
constexpr double kMinimumValidTime = 441763200.0;
constexpr double kMaximumValidTime = 3628972800.0;
constexpr double kTimeJumpLimit = 604800.0;
constexpr double kRecentPast = 10.0;
constexpr size_t kDefaultBufferSize = 12000;

// Opens the in-memory or the protected activity database (open or not).
std::unique_ptr<GXSqliteDatabase> openDatabase(bool inMemoryOnly);
// The time check; `lastWasInvalid` (one per record type) keeps the message
// to once per run of invalid times.
bool isValidTime(double time, std::atomic<bool>& lastWasInvalid);
// "<name>.InMemoryTransaction", formatted into 47 bytes.
std::string transactionName(const std::string& name);
std::shared_ptr<plat::ProcessTransaction> holdTransaction(const std::string& name);
size_t bufferSize();
// Observes the keybag's first unlock; `handler` runs on the main thread when
// the device reports it has been unlocked since boot. 0 when none was added.
uint64_t observeFirstUnlock(std::function<void()> handler);
void removeObserver(uint64_t token);
bool deviceUnlockedSinceBoot();
// The time-jump report: system log, STATUS and a stackshot.
void reportTimeJump(double mostRecentStart, double newStart);
int estimateRecordsNeeded(const GXAggregationRules& rules, double minimumInterval);
// Rebuilds `table` with its primary key AUTOINCREMENT (and its index, when
// index columns are given) in one transaction, keeping every row; true when a
// migration was done, false when none was needed or it failed (rolled back).
bool migrateDbConstraints(GXSqliteDatabase& db, const char* table, const GXSqliteDatabase::ColumnInfo* columns,
                          const char* const* indexColumns);
// One step of a statement (SQLite stays in the .cpp).
enum class Step { kRow, kDone, kError };
Step step(sqlite3_stmt* statement);
// The first column of the next row of `statement` (COUNT(*)), -1 when none.
int32_t countRows(const GXSqliteCachedStatement& statement);
}  // namespace GXActivityRecorderDbSupport

template <class T>
class GXActivityRecorderDb {
 public:
  using Record = T;
  // Posted to its silo with each stored row, where the subclass says so.
  using FinishedInsertHandler = std::function<void(const T&)>;

  // Holds the mutex for a scope.
  class Guard {
   public:
    explicit Guard(GXActivityRecorderDb& db) : fLock(db.fMutex) {}

   private:
    std::unique_lock<std::recursive_mutex> fLock;
  };

  GXActivityRecorderDb(const char* name, bool inMemoryOnly, float recordPeriod)
      : fName(name), fInMemoryOnly(inMemoryOnly), fRecordPeriod(recordPeriod) {
    namespace S = GXActivityRecorderDbSupport;
    fLastRecord.startTime = -1.0;
    fDatabase = S::openDatabase(inMemoryOnly);
    if (inMemoryOnly) return;
    fBufferSize = S::bufferSize();
    // The observer may run before construction ends; the mutex orders it.
    fFirstUnlockToken = S::observeFirstUnlock([this] { setDatabaseWritable(); });
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    if (!isDatabaseOpenUL()) fTransaction = S::holdTransaction(S::transactionName(fName));
  }

  virtual ~GXActivityRecorderDb() {
    GXActivityRecorderDbSupport::removeObserver(fFirstUnlockToken);
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    fTransaction.reset();
    fBuffer.clear();
    fDatabase.reset();
  }

  GXActivityRecorderDb(const GXActivityRecorderDb&) = delete;
  GXActivityRecorderDb& operator=(const GXActivityRecorderDb&) = delete;

  // ---- what each table supplies ----

  // Thins or expires the table by `rules`; -1 when not accessible or failed.
  // By default only expires: the last rule must be the expiration rule.
  virtual long aggregateRecords(const GXAggregationRules& rules);
  // Every record, oldest first.
  virtual void readAllRecordsUL(std::vector<T>& records);
  virtual void dumpToCsvUL(FILE* /*file*/, double /*start*/, double /*end*/) {}
  virtual void sanitizeAndStoreRecordUL(const T& record);
  // Calls prepareTableUL and prepares the table's own statements.
  virtual void prepareSQLStatements() = 0;
  virtual void deleteAllRecordsUL();
  // Stores `record` and deletes the rows starting after it, in a savepoint.
  virtual void deleteRecordsAfterInsertUL(const T& record);
  virtual void shiftRecordsByUL(double seconds);
  virtual void insertRecordUL(const T& record, bool isNew) = 0;
  virtual bool isSimilarToLastRecordUL(const T& last, const T& record) = 0;
  virtual GXActivityDB::ActivityCode readMostRecentRecordUL(T& record) { return readOneUL(fLatest, record); }
  virtual void fillGapUL(const T& /*mostRecent*/, const T& /*last*/, const T& /*record*/) {}
  // The record in the current row of a statement over the table.
  virtual T readRow(sqlite3_stmt* statement) const = 0;
  // Brings an older table up to date before it is created if missing.
  virtual void upgradeTableUL() {}

  // ---- the shared operations ----

  static bool isValidTime(double time) { return GXActivityRecorderDbSupport::isValidTime(time, sLastTimeInvalid); }

  // The current time is valid and the database is open.
  bool isDatabaseAccessible() {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return isDatabaseAccessibleUL();
  }

  void storeRecord(const T& record) {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    if (!isValidTime(record.startTime)) return;
    if (isDatabaseAccessibleUL()) {
      sanitizeAndStoreRecordUL(record);
      return;
    }
    if (fUnreadable) return;
    if (fBuffer.size() > fBufferSize) fBuffer.pop_front();
    fBuffer.push_back(record);
    GXLOG("Generic", kGXLogStatus, "%s: database not accessible, record held in memory, startTime, %f, held, %lu\n",
          fName.c_str(), record.startTime, static_cast<unsigned long>(fBuffer.size()));
  }

  // On the first unlock: opens the database and stores what was buffered.
  void setDatabaseWritable() {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    if (isDatabaseAccessibleUL()) {
      GXLOG("Generic", kGXLogStatus, "Database is already opened.\n");
      if (!fBuffer.empty())
        GXLOG_ERROR("In memory buffer should have been empty! Instead it had a size of %lu.\n",
                    static_cast<unsigned long>(fBuffer.size()));
    } else {
      fDatabase.reset();
      fDatabase = GXActivityRecorderDbSupport::openDatabase(fInMemoryOnly);
      prepareSQLStatements();
      if (isDatabaseAccessibleUL()) {
        GXLOG("Generic", kGXLogStatus, "Database can now be opened!\n");
        // One transaction for the whole buffer: a commit per record would
        // take thousands of syncs at the first unlock.
        if (!fBuffer.empty())
          fDatabase->inSavepoint("recorderReplay", [this] {
            for (const T& record : fBuffer) sanitizeAndStoreRecordUL(record);
            return true;
          });
      } else {
        GXLOG_ERROR("Unexpected error condition! Device has been unlocked but database remains unreadable!\n");
        fUnreadable = true;
      }
    }
    fBuffer.clear();
    fTransaction.reset();
  }

  int estimateRecordsNeeded(const GXAggregationRules& rules) const {
    return GXActivityRecorderDbSupport::estimateRecordsNeeded(rules, fRecordPeriod);
  }

  bool migrateDbConstraints(const char* table, const GXSqliteDatabase::ColumnInfo* columns,
                            const char* const* indexColumns) {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    if (!isDatabaseAccessibleUL()) return false;
    return GXActivityRecorderDbSupport::migrateDbConstraints(*fDatabase, table, columns, indexColumns);
  }

  std::optional<std::string> getDatabaseUUID() {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    if (!isDatabaseAccessibleUL()) return std::nullopt;
    return fDatabase->getUUID();
  }

  void deleteAllRecords() {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    deleteAllRecordsUL();
  }

  void readAllRecords(std::vector<T>& records) {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    readAllRecordsUL(records);
  }

  void dumpRecords(FILE* file, double start, double end) {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    dumpToCsvUL(file, start, end);
  }

  // Both or neither (one alone is an assertion).
  void setFinishedInsertHandler(std::shared_ptr<GXSilo> silo, FinishedInsertHandler handler) {
    GXASSERT((silo != nullptr) == static_cast<bool>(handler));
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    fFinishedInsertSilo = std::move(silo);
    fFinishedInsertHandler = std::move(handler);
  }

  void lock() { fMutex.lock(); }
  void unlock() { fMutex.unlock(); }

  // Inspection.
  int32_t getRecordCount() {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return fRecordCount;
  }
  size_t bufferedCount() {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return fBuffer.size();
  }
  bool holdsInMemoryTransaction() {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return fTransaction != nullptr;
  }
  T lastRecord() {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return fLastRecord;
  }
  const std::string& name() const { return fName; }
  float recordPeriod() const { return fRecordPeriod; }
  std::string databasePath() const { return fDatabase ? fDatabase->getFilename() : std::string(); }

 protected:
  bool isDatabaseOpenUL() const { return fDatabase != nullptr && fDatabase->isOpen(); }
  bool isDatabaseAccessibleUL() { return isValidTimeNow() && isDatabaseOpenUL(); }
  bool isValidTimeNow();
  GXSqliteDatabase* database() const { return fDatabase.get(); }

  // When the database is open: upgrades and creates `table` (kept for the
  // shared operations, so it must outlive this), prepares the shared
  // statements and counts the rows; false, logged, when it is not open.
  bool prepareTableUL(const GXRecorderTable& table);
  void refreshRecordCountUL() {
    fRecordCount = -1;
    if (!isDatabaseAccessibleUL() || !fCount.isValid()) return;
    fRecordCount = GXActivityRecorderDbSupport::countRows(fCount);
  }
  // One row of `statement` (bound to `time` when given).
  GXActivityDB::ActivityCode readOneUL(const GXSqliteCachedStatement& statement, T& record,
                                       const double* time = nullptr);
  // Appends every row of `statement`; false when the steps ended in an error.
  bool readRowsUL(sqlite3_stmt* statement, std::vector<T>& records);
  // Appends the rows of `statement` bound to (from, to); false when it is
  // not prepared or the binding failed (whether accessible is the caller's).
  bool readRangeUL(const GXSqliteCachedStatement& statement, std::vector<T>& records, double from, double to);

  std::recursive_mutex fMutex;
  std::string fName;
  bool fInMemoryOnly;
  float fRecordPeriod;
  std::unique_ptr<GXSqliteDatabase> fDatabase;
  std::deque<T> fBuffer;
  size_t fBufferSize = GXActivityRecorderDbSupport::kDefaultBufferSize;
  bool fUnreadable = false;
  T fLastRecord{};
  int32_t fRecordCount = -1;

  GXSqliteCachedStatement fCount;
  GXSqliteCachedStatement fAll;
  GXSqliteCachedStatement fDeleteOlder;
  GXSqliteCachedStatement fDeleteNewer;
  GXSqliteCachedStatement fDeleteAll;
  GXSqliteCachedStatement fInsert;
  GXSqliteCachedStatement fShift;
  GXSqliteCachedStatement fLatest;
  GXSqliteCachedStatement fRange;
  std::shared_ptr<GXSilo> fFinishedInsertSilo;
  FinishedInsertHandler fFinishedInsertHandler;

 private:
  const GXRecorderTable* fTable = nullptr;
  static inline std::atomic<bool> sLastTimeInvalid{false};
  // Shared: its deleter is made where the type is complete.
  std::shared_ptr<plat::ProcessTransaction> fTransaction;
  uint64_t fFirstUnlockToken = 0;
};

namespace GXActivityRecorderDbSupport {
double currentTime();
}

template <class T>
bool GXActivityRecorderDb<T>::isValidTimeNow() {
  return isValidTime(GXActivityRecorderDbSupport::currentTime());
}

template <class T>
void GXActivityRecorderDb<T>::sanitizeAndStoreRecordUL(const T& record) {
  namespace S = GXActivityRecorderDbSupport;
  if (fLastRecord.startTime > 0 && isSimilarToLastRecordUL(fLastRecord, record)) {
    if constexpr (requires { record.timestamp; }) fLastRecord.timestamp = record.timestamp;
    fLastRecord.startTime = record.startTime;
    GXLOG("Generic", kGXLogStatus, "Entry being recorded is similar to previous entry.  Skipping insert.\n");
    return;
  }
  T mostRecent{};
  const GXActivityDB::ActivityCode code = readMostRecentRecordUL(mostRecent);
  if (code == GXActivityDB::kActivityCodeFailure) {
    GXLOG_ERROR("Failed to insert record due to failure from reading the most recent entry.\n");
    return;
  }
  if (code == GXActivityDB::kActivityCodeSuccess) {
    if (std::abs(record.startTime - mostRecent.startTime) > S::kTimeJumpLimit)
      S::reportTimeJump(mostRecent.startTime, record.startTime);
    if (record.startTime < mostRecent.startTime) {
      if (mostRecent.startTime - record.startTime < S::kRecentPast) {
        GXLOG("Generic", kGXLogStatus,
              "Entry being recorded has a startTime in the recent past.  Deleting records after %f.\n",
              record.startTime);
        deleteRecordsAfterInsertUL(record);
        fLastRecord = record;
        return;
      }
      const double shift = record.startTime - mostRecent.startTime - static_cast<double>(fRecordPeriod);
      GXLOG("Generic", kGXLogStatus,
            "Entry being recorded has a startTime in the substantial past.  Shift records by %f.\n", shift);
      shiftRecordsByUL(shift);
    }
    fillGapUL(mostRecent, fLastRecord, record);
  }
  insertRecordUL(record, true);
  fLastRecord = record;
}

template <class T>
bool GXActivityRecorderDb<T>::prepareTableUL(const GXRecorderTable& table) {
  if (!isDatabaseOpenUL()) {
    GXLOG("Generic", kGXLogStatus, "Device is locked and we are unable to open the database\n");
    return false;
  }
  fTable = &table;
  upgradeTableUL();
  GXSqliteDatabase* db = fDatabase.get();
  db->createTableIfNecessary(table.name, table.columns, table.indexColumns, false);
  auto prepare = [db](GXSqliteCachedStatement& statement, const char* sql) {
    if (sql != nullptr) statement = db->prepareStatement(sql);
  };
  prepare(fCount, table.countSql);
  prepare(fAll, table.allSql);
  prepare(fDeleteOlder, table.deleteOlderSql);
  prepare(fDeleteNewer, table.deleteNewerSql);
  prepare(fDeleteAll, table.deleteAllSql);
  prepare(fInsert, table.insertSql);
  prepare(fShift, table.shiftSql);
  prepare(fLatest, table.latestSql);
  prepare(fRange, table.rangeSql);
  refreshRecordCountUL();
  return true;
}

template <class T>
GXActivityDB::ActivityCode GXActivityRecorderDb<T>::readOneUL(const GXSqliteCachedStatement& statement, T& record,
                                                              const double* time) {
  namespace S = GXActivityRecorderDbSupport;
  if (!isDatabaseAccessibleUL() || !statement.isValid()) return GXActivityDB::kActivityCodeFailure;
  auto s = statement.getScopedStatement();
  if (time != nullptr && !GXSqliteDatabase::bind(s->get(), 1, *time)) return GXActivityDB::kActivityCodeFailure;
  const S::Step step = S::step(s->get());
  if (step == S::Step::kRow) {
    record = readRow(s->get());
    return GXActivityDB::kActivityCodeSuccess;
  }
  return step == S::Step::kDone ? GXActivityDB::kActivityCodeNoRecord : GXActivityDB::kActivityCodeFailure;
}

template <class T>
bool GXActivityRecorderDb<T>::readRowsUL(sqlite3_stmt* statement, std::vector<T>& records) {
  namespace S = GXActivityRecorderDbSupport;
  S::Step step;
  while ((step = S::step(statement)) == S::Step::kRow) records.push_back(readRow(statement));
  return step == S::Step::kDone;
}

template <class T>
bool GXActivityRecorderDb<T>::readRangeUL(const GXSqliteCachedStatement& statement, std::vector<T>& records,
                                          double from, double to) {
  if (!statement.isValid()) return false;
  auto s = statement.getScopedStatement();
  if (!GXSqliteDatabase::bind(s->get(), 1, from) || !GXSqliteDatabase::bind(s->get(), 2, to)) return false;
  readRowsUL(s->get(), records);
  return true;
}

template <class T>
void GXActivityRecorderDb<T>::readAllRecordsUL(std::vector<T>& records) {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  if (!isDatabaseAccessibleUL() || !fAll.isValid()) return;
  auto s = fAll.getScopedStatement();
  readRowsUL(s->get(), records);
}

template <class T>
long GXActivityRecorderDb<T>::aggregateRecords(const GXAggregationRules& rules) {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  if (rules.empty() || rules.back().minimumIntervalS != DBL_MAX) {
    GXLOG_ERROR("Programmer error, we expect an expiration record!\n");
    return -1;
  }
  if (!isDatabaseAccessibleUL() || !fDeleteOlder.isValid()) return -1;
  {
    auto s = fDeleteOlder.getScopedStatement();
    const double oldest = GXActivityRecorderDbSupport::currentTime() - rules.back().timeFromCurrentS;
    if (!GXSqliteDatabase::bind(s->get(), 1, oldest)) return -1;
    fDatabase->stepUntilDone(s->get());
  }
  refreshRecordCountUL();
  return fRecordCount;
}

template <class T>
void GXActivityRecorderDb<T>::deleteAllRecordsUL() {
  if (!isDatabaseAccessibleUL() || !fDeleteAll.isValid()) return;
  {
    auto s = fDeleteAll.getScopedStatement();
    fDatabase->stepUntilDone(s->get());
  }
  fRecordCount = 0;
}

template <class T>
void GXActivityRecorderDb<T>::deleteRecordsAfterInsertUL(const T& record) {
  if (!isDatabaseAccessibleUL() || !fDeleteNewer.isValid()) return;
  GXSqliteDatabase* db = fDatabase.get();
  // A savepoint, so that it nests inside the first-unlock replay.
  db->inSavepoint(fTable->replaceSavepoint, [&] {
    insertRecordUL(record, true);
    auto s = fDeleteNewer.getScopedStatement();
    if (GXSqliteDatabase::bind(s->get(), 1, record.startTime)) db->stepUntilDone(s->get());
    else GXLOG_ERROR("Failed to delete records\n");
    return true;
  });
  refreshRecordCountUL();
}

template <class T>
void GXActivityRecorderDb<T>::shiftRecordsByUL(double seconds) {
  if (!isDatabaseAccessibleUL() || !fShift.isValid()) return;
  auto s = fShift.getScopedStatement();
  if (!GXSqliteDatabase::bind(s->get(), 1, seconds)) {
    GXLOG_ERROR("Failed to shift records\n");
    return;
  }
  fDatabase->stepUntilDone(s->get());
}
