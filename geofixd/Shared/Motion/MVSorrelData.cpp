/*
 * Stores two doubles, sorrel and confidence, on top of a log item and moves them through the coder
 * with the base's timestamp. encodeWithCoder and decode both let the base handle its part first.
 * Decoding reads into local optionals and copies them into the object after both reads have
 * succeeded.
 */
#include "geofixd/Shared/Motion/MVSorrelData.h"

#include <cstdio>

#include "geofixd/Shared/Motion/MVCoding.h"

MVSorrelData::MVSorrelData(double sorrel, double confidence, double timestamp)
    : MVLogItem(timestamp), fSorrel(sorrel), fConfidence(confidence) {}

void MVSorrelData::encodeWithCoder(plat::Value& object) const {
  MVLogItem::encodeWithCoder(object);
  object.setEntry(kSorrelKey, plat::Value::float64(fSorrel));
  object.setEntry(kConfidenceKey, plat::Value::float64(fConfidence));
}

std::unique_ptr<MVLogItem> MVSorrelData::copy() const {
  return std::make_unique<MVSorrelData>(fSorrel, fConfidence, timestamp());
}

std::string MVSorrelData::description() const {
  char text[160];
  // The text is cut at 159 characters, which very large values can reach, since %f prints all
  // their integer digits.
  std::snprintf(text, sizeof text, "%s,<sorrel %f confidence %f @ %f>", className(), fSorrel, fConfidence,
                timestamp());
  return text;
}

std::vector<const char*> MVSorrelData::codingKeys() { return {kTimestampKey, kSorrelKey, kConfidenceKey}; }

plat::StatusOr<std::unique_ptr<MVSorrelData>> MVSorrelData::decode(const plat::Value& object) {
  auto data = std::make_unique<MVSorrelData>(0, 0, 0);
  if (plat::Status s = data->initWithCoder(object); !s.ok()) return s;
  // readNumber fills an optional, while the fields are plain doubles, so the values pass through
  // these locals.
  std::optional<double> sorrel, confidence;
  for (plat::Status s :
       {MVCoding::readNumber(object, kSorrelKey, sorrel), MVCoding::readNumber(object, kConfidenceKey, confidence)})
    if (!s.ok()) return s;
  // A value left empty without an error becomes 0, so a decoded 0 does not show whether the entry
  // held a number.
  data->fSorrel = sorrel.value_or(0);
  data->fConfidence = confidence.value_or(0);
  return data;
}

plat::StatusOr<std::unique_ptr<MVSorrelData>> MVSorrelData::unarchive(const uint8_t* bytes, size_t length) {
  return MVCoding::unarchiveAs<MVSorrelData>(bytes, length);
}
