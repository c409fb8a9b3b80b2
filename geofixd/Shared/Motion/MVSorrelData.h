// MVSorrelData: a heart-rate value and its confidence handed to clients;
// archived with its log item's timestamp, then
// "kMVSorrelDataCodingKeySorrel" and "kMVSorrelDataCodingKeyConfidence",
// each a number object holding the double.
#pragma once

#include "geofixd/Shared/Motion/MVLogItem.h"

class MVSorrelData : public MVLogItem {
 public:
  static constexpr const char* kClassName = "MVSorrelData";
  static constexpr const char* kSorrelKey = "kMVSorrelDataCodingKeySorrel";
  static constexpr const char* kConfidenceKey = "kMVSorrelDataCodingKeyConfidence";

  MVSorrelData(double sorrel, double confidence, double timestamp);

  const char* className() const override { return kClassName; }
  void encodeWithCoder(plat::Value& object) const override;
  std::unique_ptr<MVLogItem> copy() const override;
  std::string description() const override;

  double sorrel() const { return fSorrel; }
  double confidence() const { return fConfidence; }

  static std::vector<const char*> codingKeys();
  static plat::StatusOr<std::unique_ptr<MVSorrelData>> decode(const plat::Value& object);
  static plat::StatusOr<std::unique_ptr<MVSorrelData>> unarchive(const uint8_t* bytes, size_t length);

 private:
  double fSorrel;
  double fConfidence;
};
