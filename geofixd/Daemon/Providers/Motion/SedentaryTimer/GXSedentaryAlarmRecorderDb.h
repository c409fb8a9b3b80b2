// GXSedentaryAlarmRecorderDb: the sedentary alarm history, the table
// "SedentaryAlarmHistory" of the activity database (the recorder template,
// GXActivityRecorderDb, buffers it until the first unlock).
//
// Columns: id (INTEGER primary key), startTime (FLOAT, indexed), firedTime
// (FLOAT), alarmType, didWake (INTEGER, 0 or 1); not tied to the serial
// number. The history is only expired, never thinned. A record that starts
// more than 2.56 s before the newest row first removes every row that
// starts after now (the clock went back); none is ever similar to the last.
//
// Threading: the template's mutex; the UL operations expect it held. The
// finished-insert handler is posted to its silo once per row that landed,
// never run under the mutex.
//
//   auto db = std::make_shared<GXSedentaryAlarmRecorderDb>(false);
//   db->setFinishedInsertHandler(silo, [](const GXSedentaryAlarmData& stored) { ... });
//   db->storeRecord(alarm);
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryAlarmData.h"
#include "geofixd/Shared/GXActivityRecorderDb.h"
#include "geofixd/Shared/Motion/MVError.h"

class GXSilo;

class GXSedentaryAlarmRecorderDb : public GXActivityRecorderDb<GXSedentaryAlarmData> {
 public:
  using FinishedInsertHandler = std::function<void(const GXSedentaryAlarmData&)>;
  static constexpr const char* kTableName = "SedentaryAlarmHistory";
  static constexpr double kPastTolerance = 2.56;

  explicit GXSedentaryAlarmRecorderDb(bool inMemoryOnly);
  ~GXSedentaryAlarmRecorderDb() override;

  // Both or neither (one alone is an assertion).
  void setFinishedInsertHandler(std::shared_ptr<GXSilo> silo, FinishedInsertHandler handler);

  // Appends the records with since <= startTime < now, oldest first; 109
  // when the history is not accessible.
  MVError querySedentaryAlarmDataSince(double since, std::vector<GXSedentaryAlarmData>& records);

  long aggregateRecords(const GXAggregationRules& rules) override;
  void readAllRecords(std::vector<GXSedentaryAlarmData>& records);
  void dumpRecords(FILE* file, double start, double end);

 protected:
  void readAllRecordsUL(std::vector<GXSedentaryAlarmData>& records) override;
  void dumpToCsvUL(FILE* file, double start, double end) override;
  void sanitizeAndStoreRecordUL(const GXSedentaryAlarmData& record) override;
  void prepareSQLStatements() override;
  void deleteAllRecordsUL() override;
  void deleteRecordsAfterInsertUL(const GXSedentaryAlarmData& record) override;
  void shiftRecordsByUL(double seconds) override;
  void insertRecordUL(const GXSedentaryAlarmData& record, bool isNew) override;
  bool isSimilarToLastRecordUL(const GXSedentaryAlarmData&, const GXSedentaryAlarmData&) override { return false; }
  GXActivityDB::ActivityCode readMostRecentRecordUL(GXSedentaryAlarmData& record) override;

 private:
  void refreshRecordCountUL();
  void readRangeUL(std::vector<GXSedentaryAlarmData>& records, double from, double to);

  GXSqliteCachedStatement fCount;
  GXSqliteCachedStatement fAll;
  GXSqliteCachedStatement fDeleteOlder;
  GXSqliteCachedStatement fDeleteNewer;
  GXSqliteCachedStatement fDeleteAll;
  GXSqliteCachedStatement fInsert;
  GXSqliteCachedStatement fLatest;
  GXSqliteCachedStatement fRange;
  std::shared_ptr<GXSilo> fFinishedInsertSilo;
  FinishedInsertHandler fFinishedInsertHandler;
};
