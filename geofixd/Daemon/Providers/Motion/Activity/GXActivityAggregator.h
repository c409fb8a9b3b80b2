// GXActivityAggregator<T>: the aggregation rules of one history and the
// road of its records into the recorder database (GXActivityRecorderDb<T>).
//
// The rules start as (0, 0); addAggregationRule appends (age, interval)
// pairs in increasing order (a rule out of order ends the process), and
// setExpirationRule appends (age, DBL_MAX): older records are deleted.
// Negative values are logged and ignored. addRecord stores through the
// database; the first record after the database became accessible runs one
// aggregation pass (records replayed from the database's buffer at the
// first unlock do not). With logging on a pass is logged and warns when more
// than 1.2 times the estimated records remain.
//
// No lock of its own: used from the owning service's silo; the database
// takes its own mutex.
//
//   GXActivityAggregator<MotionState> aggregator(db);
//   aggregator.setExpirationRule(604800);
//   aggregator.addRecord(state);
//   aggregator.aggregateRecords();
#pragma once

#include <cfloat>
#include <memory>

#include "geofixd/Shared/GXActivityRecorderDb.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

template <class T>
class GXActivityAggregator {
 public:
  explicit GXActivityAggregator(std::shared_ptr<GXActivityRecorderDb<T>> recorderDb)
      : fRules{GXAggregationRule{0, 0}}, fRecorderDb(std::move(recorderDb)) {}

  void addAggregationRule(double age, double interval) {
    if (age < 0 || interval < 0) {
      GXLOG_ERROR("Programmer error, this rule is not valid (age: %f, interval:%f).\n", age, interval);
      return;
    }
    if (age == 0 && fRules.front().timeFromCurrentS == 0) {
      fRules.front().minimumIntervalS = interval;
      return;
    }
    // Rules out of order would thin the wrong records: the process ends.
    if (!(fRules.back().timeFromCurrentS < age)) fail(__LINE__, "fRules.back().timeFromCurrentS < timeFromCurrentS");
    if (!(fRules.back().minimumIntervalS < interval)) fail(__LINE__, "fRules.back().minimumIntervalS < minimumIntervalS");
    fRules.push_back(GXAggregationRule{age, interval});
  }

  void setExpirationRule(double age) {
    if (age < 0) {
      GXLOG_ERROR("Programmer error, this expiration rule with time %fis not valid.\n", age);
      return;
    }
    fRules.push_back(GXAggregationRule{age, DBL_MAX});
  }

  void addRecord(const T& record) {
    fRecorderDb->storeRecord(record);
    if (!fFirstAggregationDone && fRecorderDb->isDatabaseAccessible()) {
      fFirstAggregationDone = true;
      aggregateRecords();
    }
  }

  long aggregateRecords() {
    if (!fLogAggregation) return fRecorderDb->aggregateRecords(fRules);
    GXLOG("Generic", kGXLogStatus, "Aggregating records start %f, count ~%d\n", GXCommonGetMachContinuousTimeSeconds(),
          fRecorderDb->getRecordCount());
    const long result = fRecorderDb->aggregateRecords(fRules);
    const int32_t count = fRecorderDb->getRecordCount();
    GXLOG("Generic", kGXLogStatus, "Aggregating records stop %f, count ~%d\n", GXCommonGetMachContinuousTimeSeconds(),
          count);
    const int estimate = fRecorderDb->estimateRecordsNeeded(fRules);
    if (count > 1.2 * estimate)
      GXLOG("Generic", kGXLogWarning,
            "Number of records after aggregation is %d and it greatly exceeds the number of records estimated to be "
            "needed %d\n",
            count, estimate);
    return result;
  }

  void setLogAggregation(bool on) { fLogAggregation = on; }
  bool logAggregation() const { return fLogAggregation; }
  const GXAggregationRules& rules() const { return fRules; }
  bool firstAggregationDone() const { return fFirstAggregationDone; }

 private:
  [[noreturn]] static void fail(int line, const char* condition) {
    static constexpr const char* kSource = "Daemon/Providers/Motion/Activity/GXActivityAggregator";
    GXAssertReport(__PRETTY_FUNCTION__, kSource, line, condition);
    GXAssertFailed(kSource, line, __PRETTY_FUNCTION__);
  }

  GXAggregationRules fRules;
  std::shared_ptr<GXActivityRecorderDb<T>> fRecorderDb;
  bool fLogAggregation = true;
  bool fFirstAggregationDone = false;
};
