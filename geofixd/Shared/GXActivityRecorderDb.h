// GXActivityRecorderDb<T>: one history table of motion records of type T
// (the motion state, step counts, calories, sedentary alarms) in a SQLite
// database, and the order in which a new record is sanitised and stored.
//
// A subclass owns the table: it prepares its statements, inserts, reads,
// deletes, shifts and thins rows, and says which records are similar. The
// template owns what every history shares:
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
//   similar new record only moves in time.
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
#include <vector>

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqliteDatabase.h"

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
}  // namespace GXActivityRecorderDbSupport

template <class T>
class GXActivityRecorderDb {
 public:
  using Record = T;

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
  virtual long aggregateRecords(const GXAggregationRules& rules) = 0;
  // Every record, oldest first.
  virtual void readAllRecordsUL(std::vector<T>& records) = 0;
  virtual void dumpToCsvUL(FILE* /*file*/, double /*start*/, double /*end*/) {}
  virtual void sanitizeAndStoreRecordUL(const T& record);
  virtual void prepareSQLStatements() = 0;
  virtual void deleteAllRecordsUL() = 0;
  virtual void deleteRecordsAfterInsertUL(const T& record) = 0;
  virtual void shiftRecordsByUL(double seconds) = 0;
  virtual void insertRecordUL(const T& record, bool isNew) = 0;
  virtual bool isSimilarToLastRecordUL(const T& last, const T& record) = 0;
  virtual GXActivityDB::ActivityCode readMostRecentRecordUL(T& record) = 0;
  virtual void fillGapUL(const T& /*mostRecent*/, const T& /*last*/, const T& /*record*/) {}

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

 private:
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
