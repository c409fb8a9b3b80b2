// GXMotionStateRecorderDb: the history of the coprocessor's motion states,
// the table "MotionStateHistory" of the activity database (the recorder
// template, GXActivityRecorderDb, buffers it until the first unlock).
//
// Columns: id (INTEGER primary key), startTime, timestamp (FLOAT), type,
// confidence, mounted, mountedConfidence, turn, isVehicular, isMoving,
// vehicleExitState (INTEGER), indexed on startTime, not tied to the serial
// number. Rows read back have a zero coprocessor start time and calorie
// features.
//
// A new record is stored unless it is similar to the last one (same type at
// no higher confidence; static or in-vehicle static whatever came before;
// semi-stationary after moving; slow walking after walking; in-hand or other
// driving after driving): then only the last record's times move. One that
// starts less than 10 s before the newest row replaces the rows after it;
// 10 s or more before, every row is shifted to end 4 s before it.
//
// Threading: the template's mutex; the UL operations expect it held.
//
//   auto db = std::make_shared<GXMotionStateRecorderDb>(false);
//   db->storeRecord(state);
//   std::vector<MotionState> states;
//   db->getMotionStates(states, start, end);
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Shared/GXActivityRecorderDb.h"

class GXSilo;

class GXMotionStateRecorderDb : public GXActivityRecorderDb<GXMotionCoprocessorInterface::MotionState> {
 public:
  using MotionState = GXMotionCoprocessorInterface::MotionState;
  using FinishedInsertHandler = std::function<void()>;
  static constexpr const char* kTableName = "MotionStateHistory";
  static constexpr float kRecordPeriod = 4.0f;

  explicit GXMotionStateRecorderDb(bool inMemoryOnly);
  ~GXMotionStateRecorderDb() override;

  // Both or neither (one alone is an assertion). Kept for the owner.
  void setFinishedInsertHandler(std::shared_ptr<GXSilo> silo, FinishedInsertHandler handler);

  // start <= startTime <= end, oldest first; the list's size afterwards.
  size_t getMotionStates(std::vector<MotionState>& records, double start, double end);
  // dumpRecords: start <= startTime < end, as "%.2lf,%d,%d" lines under a header.

  static bool isSimilarRecord(const MotionState& last, const MotionState& record);

  // The statements, for the benchmark's query plan check.
  static const char* rangeQuerySql();

 protected:
  void dumpToCsvUL(FILE* file, double start, double end) override;
  void prepareSQLStatements() override;
  void insertRecordUL(const MotionState& record, bool isNew) override;
  bool isSimilarToLastRecordUL(const MotionState& last, const MotionState& record) override {
    return isSimilarRecord(last, record);
  }
  MotionState readRow(sqlite3_stmt* statement) const override;

 private:
  GXSqliteCachedStatement fRangeEndExcluded;
};
