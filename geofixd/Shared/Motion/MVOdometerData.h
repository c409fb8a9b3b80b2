// MVOdometerData: an odometer record handed to clients: start and end dates,
// distance (m), current and average speed, each an object that may be
// absent. Archived under the "kMVOdometerDataCodingKey" keys StartDate,
// EndDate (dates), Distance, CurrentSpeed, AverageSpeed (numbers); no log
// item timestamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

class MVOdometerData {
 public:
  static constexpr const char* kClassName = "MVOdometerData";
  static constexpr const char* kStartDateKey = "kMVOdometerDataCodingKeyStartDate";
  static constexpr const char* kEndDateKey = "kMVOdometerDataCodingKeyEndDate";
  static constexpr const char* kDistanceKey = "kMVOdometerDataCodingKeyDistance";
  static constexpr const char* kCurrentSpeedKey = "kMVOdometerDataCodingKeyCurrentSpeed";
  static constexpr const char* kAverageSpeedKey = "kMVOdometerDataCodingKeyAverageSpeed";

  using Number = std::optional<double>;

  MVOdometerData(Number distance, Number startDate, Number endDate, Number currentSpeed, Number averageSpeed);

  static bool supportsSecureCoding() { return true; }
  plat::ValueRef encode() const;
  std::vector<uint8_t> archive() const;
  std::unique_ptr<MVOdometerData> copy() const { return std::make_unique<MVOdometerData>(*this); }
  std::string description() const;

  const Number& startDate() const { return fStartDate; }
  const Number& endDate() const { return fEndDate; }
  const Number& distance() const { return fDistance; }
  const Number& currentSpeed() const { return fCurrentSpeed; }
  const Number& averageSpeed() const { return fAverageSpeed; }

  static std::vector<const char*> codingKeys();
  static plat::StatusOr<std::unique_ptr<MVOdometerData>> decode(const plat::Value& object);
  static plat::StatusOr<std::unique_ptr<MVOdometerData>> unarchive(const uint8_t* bytes, size_t length);

 private:
  Number fStartDate;
  Number fEndDate;
  Number fDistance;
  Number fCurrentSpeed;
  Number fAverageSpeed;
};
