// MVPedometerData: a pedometer record handed to clients: dates, steps,
// distance, floors, record id, pace, cadence, active time, the source's
// identifier and the two odometer flags, each an object that may be absent.
// Archived under the "kMVPedometerDataCodingKey" keys (the identifier under
// "kMVPedometerDatacodingKeyUUID"); dates and the identifier are decoded as
// their own kinds, every other key as a number. No log item timestamp.
//
//   MVPedometerData p(start, end, 120, 90.0, 1, 0, 7, pace, cadence, active, uuid, false, false);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Shared/Motion/MVCoding.h"
#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

class MVPedometerData {
 public:
  static constexpr const char* kClassName = "MVPedometerData";
  static constexpr const char* kStartDateKey = "kMVPedometerDataCodingKeyStartDate";
  static constexpr const char* kEndDateKey = "kMVPedometerDataCodingKeyEndDate";
  static constexpr const char* kNumberOfStepsKey = "kMVPedometerDataCodingKeyNumberOfSteps";
  static constexpr const char* kDistanceKey = "kMVPedometerDataCodingKeyDistance";
  static constexpr const char* kFloorsAscendedKey = "kMVPedometerDataCodingKeyFloorAscended";
  static constexpr const char* kFloorsDescendedKey = "kMVPedometerDataCodingKeyFloorDescended";
  static constexpr const char* kRecordIdKey = "kMVPedometerDataCodingKeyRecordId";
  static constexpr const char* kPaceKey = "kMVPedometerDataCodingKeyPace";
  static constexpr const char* kCurrentCadenceKey = "kMVPedometerDataCodingKeyCurrentCadence";
  static constexpr const char* kActiveTimeKey = "kMVPedometerDataCodingKeyActiveTime";
  static constexpr const char* kSourceIdKey = "kMVPedometerDatacodingKeyUUID";
  static constexpr const char* kIsOdometerDistanceKey = "kMVPedometerDataCodingKeyIsOdometerDistance";
  static constexpr const char* kIsOdometerPaceKey = "kMVPedometerDataCodingKeyIsOdometerPace";

  using Number = std::optional<double>;

  MVPedometerData(double startTime, double endTime, int32_t steps, double distance, Number floorsAscended,
                  Number floorsDescended, int64_t recordId, Number currentPace, Number currentCadence,
                  Number activeTime, const std::optional<MVCoding::Uuid>& sourceId, Number isOdometerDistance,
                  Number isOdometerPace);

  static bool supportsSecureCoding() { return true; }
  static long maxPedometerEntries() { return 5000; }
  plat::ValueRef encode() const;
  std::vector<uint8_t> archive() const;
  std::unique_ptr<MVPedometerData> copy() const { return std::make_unique<MVPedometerData>(*this); }
  std::string description() const;

  const Number& startDate() const { return fStartDate; }
  const Number& endDate() const { return fEndDate; }
  const Number& numberOfSteps() const { return fNumberOfSteps; }
  const Number& distance() const { return fDistance; }
  const Number& floorsAscended() const { return fFloorsAscended; }
  const Number& floorsDescended() const { return fFloorsDescended; }
  const Number& currentPace() const { return fCurrentPace; }
  const Number& pace() const { return fCurrentPace; }
  const Number& currentCadence() const { return fCurrentCadence; }
  const Number& activeTime() const { return fActiveTime; }
  // Active time over distance; nothing when the distance is 0 (or absent).
  Number averageActivePace() const;
  int64_t recordId() const { return fRecordId.value_or(0); }
  const std::optional<MVCoding::Uuid>& sourceId() const { return fSourceId; }
  bool isOdometerDistance() const { return fIsOdometerDistance.value_or(0) != 0; }
  bool isOdometerPace() const { return fIsOdometerPace.value_or(0) != 0; }

  static std::vector<const char*> codingKeys();
  static plat::StatusOr<std::unique_ptr<MVPedometerData>> decode(const plat::Value& object);
  static plat::StatusOr<std::unique_ptr<MVPedometerData>> unarchive(const uint8_t* bytes, size_t length);

 private:
  Number fStartDate;
  Number fEndDate;
  Number fNumberOfSteps;
  Number fDistance;
  Number fFloorsAscended;
  Number fFloorsDescended;
  std::optional<int64_t> fRecordId;
  Number fCurrentPace;
  Number fCurrentCadence;
  Number fActiveTime;
  std::optional<MVCoding::Uuid> fSourceId;
  Number fIsOdometerDistance;
  Number fIsOdometerPace;
};
