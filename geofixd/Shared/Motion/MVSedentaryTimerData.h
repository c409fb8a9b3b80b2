// MVSedentaryTimerData: a sedentary alarm handed to clients: start and fired
// dates (reference-date seconds), the alarm type and whether it woke the
// device. Archived under "kSedentaryTimerDataCodingKeyStartDate" and
// "...FiredDate" (doubles), "...AlarmType" (an integer) and "...DidWake" (a
// bool). The description names the type ("Reminder" 0, "Final" 1, "Reset"
// 2, "ActiveReminder" 3; any other prints as the null object).
//
//   MVSedentaryTimerData d(record.startTime, record.firedTime, record.alarmType, record.didWake);
//   std::vector<uint8_t> bytes = d.archive();
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

class MVSedentaryTimerData {
 public:
  static constexpr const char* kClassName = "MVSedentaryTimerData";
  static constexpr const char* kStartDateKey = "kSedentaryTimerDataCodingKeyStartDate";
  static constexpr const char* kFiredDateKey = "kSedentaryTimerDataCodingKeyFiredDate";
  static constexpr const char* kAlarmTypeKey = "kSedentaryTimerDataCodingKeyAlarmType";
  static constexpr const char* kDidWakeKey = "kSedentaryTimerDataCodingKeyDidWake";

  MVSedentaryTimerData(double startDate, double firedDate, int64_t alarmType, bool didWake)
      : fStartDate(startDate), fFiredDate(firedDate), fAlarmType(alarmType), fDidWake(didWake) {}

  static bool supportsSecureCoding() { return true; }
  plat::ValueRef encode() const;
  std::vector<uint8_t> archive() const;
  std::unique_ptr<MVSedentaryTimerData> copy() const { return std::make_unique<MVSedentaryTimerData>(*this); }
  std::string description() const;

  double startDate() const { return fStartDate; }
  double firedDate() const { return fFiredDate; }
  int64_t alarmType() const { return fAlarmType; }
  bool didWake() const { return fDidWake; }
  // The type's name; null for a type without one.
  static const char* alarmTypeName(int64_t type);

  static std::vector<const char*> codingKeys();
  static plat::StatusOr<std::unique_ptr<MVSedentaryTimerData>> decode(const plat::Value& object);
  static plat::StatusOr<std::unique_ptr<MVSedentaryTimerData>> unarchive(const uint8_t* bytes, size_t length);

 private:
  double fStartDate;
  double fFiredDate;
  int64_t fAlarmType;
  bool fDidWake;
};
