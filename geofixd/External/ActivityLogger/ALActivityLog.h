// One activity-log record: a time stamp and the sub-message of its kind.
// Only the kinds the motion services fill so far are here.
#pragma once

#include <optional>

#include "geofixd/External/ActivityLogger/ALGXSedentaryAlarmData.h"
#include "geofixd/External/ActivityLogger/ALGXStepCountEntry.h"

class ALActivityLog {
 public:
  void setTimestamp(double timestamp) { fTimestamp = timestamp; }
  void setSedentaryAlarmData(const ALGXSedentaryAlarmData& data) { fSedentaryAlarmData = data; }
  void setStepCountData(const ALGXStepCountEntry& data) { fStepCountData = data; }

  std::optional<double> timestamp() const { return fTimestamp; }
  const std::optional<ALGXSedentaryAlarmData>& sedentaryAlarmData() const { return fSedentaryAlarmData; }
  const std::optional<ALGXStepCountEntry>& stepCountData() const { return fStepCountData; }

  bool operator==(const ALActivityLog&) const = default;

 private:
  std::optional<double> fTimestamp;
  std::optional<ALGXSedentaryAlarmData> fSedentaryAlarmData;
  std::optional<ALGXStepCountEntry> fStepCountData;
};
