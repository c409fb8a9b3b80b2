// MVOnBodyStatus: an on-body result and its confidence (the on-body
// notifier's values) handed to clients; archived with its log item's
// timestamp, then "kMVOnBodyStatusResult" and "kMVOnBodyStatusConfidence"
// (32-bit integers).
#pragma once

#include <cstdint>

#include "geofixd/Shared/Motion/MVLogItem.h"

class MVOnBodyStatus : public MVLogItem {
 public:
  static constexpr const char* kClassName = "MVOnBodyStatus";
  static constexpr const char* kResultKey = "kMVOnBodyStatusResult";
  static constexpr const char* kConfidenceKey = "kMVOnBodyStatusConfidence";

  MVOnBodyStatus(int32_t result, int32_t confidence, double timestamp);

  const char* className() const override { return kClassName; }
  void encodeWithCoder(plat::Value& object) const override;
  std::unique_ptr<MVLogItem> copy() const override;
  std::string description() const override;

  long result() const { return fResult; }
  long confidence() const { return fConfidence; }

  static std::vector<const char*> codingKeys();
  static plat::StatusOr<std::unique_ptr<MVOnBodyStatus>> decode(const plat::Value& object);
  static plat::StatusOr<std::unique_ptr<MVOnBodyStatus>> unarchive(const uint8_t* bytes, size_t length);

 private:
  int32_t fResult;
  int32_t fConfidence;
};
