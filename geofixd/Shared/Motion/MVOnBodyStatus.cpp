/*
 * Stores an on-body result with its confidence and moves both through the coder as 32-bit
 * integers, next to the timestamp that the log item base writes and reads. Decoding starts from a
 * zeroed object, lets the base read its part, then reads the two integers into it.
 */
#include "geofixd/Shared/Motion/MVOnBodyStatus.h"

#include <cstdio>

#include "geofixd/Shared/Motion/MVCoding.h"

MVOnBodyStatus::MVOnBodyStatus(int32_t result, int32_t confidence, double timestamp)
    : MVLogItem(timestamp), fResult(result), fConfidence(confidence) {}

void MVOnBodyStatus::encodeWithCoder(plat::Value& object) const {
  MVLogItem::encodeWithCoder(object);
  object.setEntry(kResultKey, plat::Value::int32(fResult));
  object.setEntry(kConfidenceKey, plat::Value::int32(fConfidence));
}

std::unique_ptr<MVLogItem> MVOnBodyStatus::copy() const {
  return std::make_unique<MVOnBodyStatus>(fResult, fConfidence, timestamp());
}

std::string MVOnBodyStatus::description() const {
  // The words and two integers of up to 11 characters take at most 52 of the 127 usable
  // characters, which leaves 75 for the timestamp; anything longer is cut.
  char text[128];
  std::snprintf(text, sizeof text, "result %d confidence %d timestamp %f", fResult, fConfidence, timestamp());
  return text;
}

std::vector<const char*> MVOnBodyStatus::codingKeys() { return {kTimestampKey, kResultKey, kConfidenceKey}; }

plat::StatusOr<std::unique_ptr<MVOnBodyStatus>> MVOnBodyStatus::decode(const plat::Value& object) {
  auto status = std::make_unique<MVOnBodyStatus>(0, 0, 0);
  // A failure in the base part returns before either integer is read.
  if (plat::Status s = status->initWithCoder(object); !s.ok()) return s;
  // Both reads run before the first status is checked; the result's error wins if both fail.
  for (plat::Status s :
       {MVCoding::readInt32(object, kResultKey, status->fResult), MVCoding::readInt32(object, kConfidenceKey, status->fConfidence)})
    if (!s.ok()) return s;
  return status;
}

plat::StatusOr<std::unique_ptr<MVOnBodyStatus>> MVOnBodyStatus::unarchive(const uint8_t* bytes, size_t length) {
  return MVCoding::unarchiveAs<MVOnBodyStatus>(bytes, length);
}
