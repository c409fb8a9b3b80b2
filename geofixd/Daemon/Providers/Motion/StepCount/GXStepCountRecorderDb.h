// GXStepCountRecorderDb: the device's step-count history, the table
// "StepCountHistory" of the activity database (the recorder template,
// GXActivityRecorderDb, buffers it until the first unlock).
//
// Reports come in with counts, floors and active time cumulative since the
// coprocessor's counters last started and distances as increments; rows hold
// everything cumulative since the history began. Offsets carry the counters
// across coprocessor restarts, daemon restarts and counting errors (a fall to
// 99 or less below the last count is a restart, any other fall or a rise of
// more than 100 steps an error; floors alike with 20). Because rows are
// cumulative, thinning loses no totals: range queries interpolate between
// the rows that remain.
//
// Columns: id (INTEGER PRIMARY KEY AUTOINCREMENT), startTime, timestamp
// (FLOAT), count (INTEGER), distance, rawdistance (FLOAT), floorsAscended,
// floorsDescended (INTEGER), pace, activeTime (FLOAT); indexed on startTime.
// An older table gains the later columns (0 in old rows) and AUTOINCREMENT.
//
// One instance writes (the step-count service's); others may be built over
// the same table to read: each has its own mutex and its own statements on
// the wrapper's shared connection, so a reader never waits on the writer's
// mutex, only on the file for the length of one step.
//
// Threading: the template's mutex; the UL operations expect it held. The
// finished-insert handler is posted to its silo, never run under the mutex,
// and only for rows that were stored.
//
//   auto db = std::make_shared<GXStepCountRecorderDb>(false);
//   db->setFinishedInsertHandler(silo, [](const GXStepCountEntry& stored) { ... });
//   db->storeRecord(report);
//   GXStepDistance d = db->queryStepCount(start, end);
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountEntry.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepDistance.h"
#include "geofixd/Shared/GXActivityRecorderDb.h"
#include "geofixd/Shared/Motion/MVError.h"

class GXSilo;
struct sqlite3_stmt;

class GXStepCountRecorderDb : public GXActivityRecorderDb<GXStepCountEntry> {
 public:
  using FinishedInsertHandler = std::function<void(const GXStepCountEntry&)>;
  static constexpr const char* kTableName = "StepCountHistory";
  static constexpr float kRecordPeriod = 2.56f;
  static constexpr long kMaxSinceRecords = 5000;

  explicit GXStepCountRecorderDb(bool inMemoryOnly);
  ~GXStepCountRecorderDb() override;

  // Both or neither (one alone is an assertion).
  void setFinishedInsertHandler(std::shared_ptr<GXSilo> silo, FinishedInsertHandler handler);

  // Totals between start and end, interpolated inside rows.
  GXStepDistance queryStepCount(double start, double end);
  // The newest row at or before `time` and the oldest at or after it (one
  // serves as both when only one exists); false with zero records when
  // neither exists or the read failed.
  bool searchListUL(double time, GXStepCountEntry& before, GXStepCountEntry& after);
  // The rows a client holding `known` lacks (its own row included), at most
  // kMaxSinceRecords, each carrying the database identifier.
  MVError queryStepCountSince(const GXStepCountEntry& known, std::vector<GXStepCountEntry>& records);
  GXActivityDB::ActivityCode getOldestStartTime(double& startTime);
  // The next stored count, floors and active time start from 0 again.
  void requestReset();
  // The next report continues from the stored total (no lock of its own).
  void forgetLastCount();

  long aggregateRecords(const GXAggregationRules& rules) override;
  void readAllRecords(std::vector<GXStepCountEntry>& records);
  void dumpRecords(FILE* file, double start, double end);

 protected:
  void readAllRecordsUL(std::vector<GXStepCountEntry>& records) override;
  void dumpToCsvUL(FILE* file, double start, double end) override;
  void prepareSQLStatements() override;
  void deleteAllRecordsUL() override;
  void deleteRecordsAfterInsertUL(const GXStepCountEntry& record) override;
  void shiftRecordsByUL(double seconds) override;
  void insertRecordUL(const GXStepCountEntry& record, bool isNew) override;
  bool isSimilarToLastRecordUL(const GXStepCountEntry& last, const GXStepCountEntry& record) override;
  GXActivityDB::ActivityCode readMostRecentRecordUL(GXStepCountEntry& record) override;
  virtual GXActivityDB::ActivityCode readOldestRecordUL(GXStepCountEntry& record);
  void fillGapUL(const GXStepCountEntry& mostRecent, const GXStepCountEntry& last,
                 const GXStepCountEntry& record) override;

 private:
  void alterTableIfNecessary();
  void refreshRecordCountUL();
  // The step offset for raw count `count`; code 2 when the history cannot
  // be read (the offset is then unchanged).
  GXActivityDB::ActivityCode getStepCountOffset(uint32_t count);
  void getFloorsAndActiveTimeOffset(const GXStepCountEntry& report, const GXStepCountEntry& mostRecent);
  GXActivityDB::ActivityCode readOneUL(const GXSqliteCachedStatement& statement, GXStepCountEntry& record,
                                       const double* time);
  static bool readRowsUL(sqlite3_stmt* statement, std::vector<GXStepCountEntry>& records);

  GXSqliteCachedStatement fCount;
  GXSqliteCachedStatement fAll;
  GXSqliteCachedStatement fFromId;
  GXSqliteCachedStatement fDeleteId;
  GXSqliteCachedStatement fDeleteNewer;
  GXSqliteCachedStatement fDeleteAll;
  GXSqliteCachedStatement fInsert;
  GXSqliteCachedStatement fShift;
  GXSqliteCachedStatement fLatest;
  GXSqliteCachedStatement fOldest;
  GXSqliteCachedStatement fAtOrBefore;
  GXSqliteCachedStatement fAtOrAfter;
  GXSqliteCachedStatement fRange;

  bool fResetStepCountRequested = false;
  bool fResetFloorsRequested = false;
  std::shared_ptr<GXSilo> fFinishedInsertSilo;
  FinishedInsertHandler fFinishedInsertHandler;
  int32_t fLastCount = -1;
  int32_t fLastFloorsAscended = -1;
  int32_t fLastFloorsDescended = -1;
  double fLastActiveTime;
  int32_t fOffset = 0;
  int32_t fFloorsAscendedOffset = 0;
  int32_t fFloorsDescendedOffset = 0;
  double fActiveTimeOffset = 0;
};
