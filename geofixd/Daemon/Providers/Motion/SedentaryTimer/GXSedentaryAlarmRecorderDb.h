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
#include <memory>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryAlarmData.h"
#include "geofixd/Shared/GXActivityRecorderDb.h"
#include "geofixd/Shared/Motion/MVError.h"

class GXSedentaryAlarmRecorderDb : public GXActivityRecorderDb<GXSedentaryAlarmData> {
 public:
  static constexpr const char* kTableName = "SedentaryAlarmHistory";
  static constexpr double kPastTolerance = 2.56;

  explicit GXSedentaryAlarmRecorderDb(bool inMemoryOnly);
  ~GXSedentaryAlarmRecorderDb() override;

  // Appends the records with since <= startTime < now, oldest first; 109
  // when the history is not accessible.
  MVError querySedentaryAlarmDataSince(double since, std::vector<GXSedentaryAlarmData>& records);

 protected:
  void dumpToCsvUL(FILE* file, double start, double end) override;
  void sanitizeAndStoreRecordUL(const GXSedentaryAlarmData& record) override;
  void prepareSQLStatements() override;
  // Only a clock gone back: removes the rows that start after now.
  void shiftRecordsByUL(double seconds) override;
  void insertRecordUL(const GXSedentaryAlarmData& record, bool isNew) override;
  bool isSimilarToLastRecordUL(const GXSedentaryAlarmData&, const GXSedentaryAlarmData&) override { return false; }
  GXSedentaryAlarmData readRow(sqlite3_stmt* statement) const override;
};
