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
#include <memory>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountEntry.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepDistance.h"
#include "geofixd/Shared/GXActivityRecorderDb.h"
#include "geofixd/Shared/Motion/MVError.h"

struct sqlite3_stmt;

class GXStepCountRecorderDb : public GXActivityRecorderDb<GXStepCountEntry> {
 public:
  static constexpr const char* kTableName = "StepCountHistory";
  static constexpr float kRecordPeriod = 2.56f;
  static constexpr long kMaxSinceRecords = 5000;

  explicit GXStepCountRecorderDb(bool inMemoryOnly);
  ~GXStepCountRecorderDb() override;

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

 protected:
  void dumpToCsvUL(FILE* file, double start, double end) override;
  void prepareSQLStatements() override;
  // Adds the columns later versions brought and AUTOINCREMENT.
  void upgradeTableUL() override;
  void insertRecordUL(const GXStepCountEntry& record, bool isNew) override;
  bool isSimilarToLastRecordUL(const GXStepCountEntry& last, const GXStepCountEntry& record) override;
  GXStepCountEntry readRow(sqlite3_stmt* statement) const override;
  virtual GXActivityDB::ActivityCode readOldestRecordUL(GXStepCountEntry& record);
  void fillGapUL(const GXStepCountEntry& mostRecent, const GXStepCountEntry& last,
                 const GXStepCountEntry& record) override;

 private:
  // The step offset for raw count `count`; code 2 when the history cannot
  // be read (the offset is then unchanged).
  GXActivityDB::ActivityCode getStepCountOffset(uint32_t count);
  void getFloorsAndActiveTimeOffset(const GXStepCountEntry& report, const GXStepCountEntry& mostRecent);

  GXSqliteCachedStatement fFromId;
  GXSqliteCachedStatement fDeleteId;
  GXSqliteCachedStatement fOldest;
  GXSqliteCachedStatement fAtOrBefore;
  GXSqliteCachedStatement fAtOrAfter;

  bool fResetStepCountRequested = false;
  bool fResetFloorsRequested = false;
  int32_t fLastCount = -1;
  int32_t fLastFloorsAscended = -1;
  int32_t fLastFloorsDescended = -1;
  double fLastActiveTime;
  int32_t fOffset = 0;
  int32_t fFloorsAscendedOffset = 0;
  int32_t fFloorsDescendedOffset = 0;
  double fActiveTimeOffset = 0;
};
