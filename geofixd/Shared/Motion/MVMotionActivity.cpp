/*
 * Holds one motion activity record, writes it into a coder object and reads it back, and prints it
 * as one line of text. The log item base handles the timestamp, and the code here adds four
 * entries taken from the record. Decoding fills a scratch record and assigns it to the new object
 * once every read has succeeded, so a failed read gives the caller a status and no object.
 */
#include "geofixd/Shared/Motion/MVMotionActivity.h"

#include <cstdio>

#include "geofixd/Shared/Motion/MVCoding.h"

MVMotionActivity::MVMotionActivity(const GXMotionActivity& activity)
    : MVLogItem(activity.timestamp), fState(activity) {}

void MVMotionActivity::encodeWithCoder(plat::Value& object) const {
  MVLogItem::encodeWithCoder(object);
  object.setEntry(kTypeKey, plat::Value::int32(fState.type));
  object.setEntry(kConfidenceKey, plat::Value::int32(fState.confidence));
  object.setEntry(kStartTimeKey, plat::Value::float64(fState.startTime));
  // The flag goes out as a double, and decode reads it with readDouble, so the two must change
  // together.
  object.setEntry(kVehicleConnectedKey, plat::Value::float64(fState.isVehicleConnected ? 1.0 : 0.0));
}

std::unique_ptr<MVLogItem> MVMotionActivity::copy() const {
  // The private constructor takes the timestamp separately because decode leaves the record's own
  // timestamp at its initial value; copying through the public constructor would lose the decoded
  // one. make_unique cannot reach a private constructor, hence the plain new.
  return std::unique_ptr<MVLogItem>(new MVMotionActivity(timestamp(), fState));
}

std::string MVMotionActivity::description() const {
  char text[512];
  // snprintf cuts the text at 511 characters and still terminates it.
  std::snprintf(text, sizeof text,
                "%s @ %f,<startDate,%s,confidence,%ld,unknown,%d,stationary,%d,walking,%d,running,%d,automotive,%d,"
                "cycling,%d>",
                className(), timestamp(), MVCoding::dateText(startDate()).c_str(), confidence(), unknown(),
                stationary(), walking(), running(), automotive(), cycling());
  return text;
}

std::vector<const char*> MVMotionActivity::codingKeys() {
  return {kTimestampKey, kTypeKey, kConfidenceKey, kStartTimeKey, kVehicleConnectedKey};
}

plat::StatusOr<std::unique_ptr<MVMotionActivity>> MVMotionActivity::decode(const plat::Value& object) {
  auto a = std::make_unique<MVMotionActivity>(GXMotionActivity::getInit());
  if (plat::Status s = a->initWithCoder(object); !s.ok()) return s;
  GXMotionActivity state = GXMotionActivity::getInit();
  double connected = 0;
  // The braced list is built before the loop starts, so all four reads run even if the first
  // fails; the first failure in list order is the one returned.
  for (plat::Status s : {MVCoding::readInt32(object, kTypeKey, state.type),
                         MVCoding::readInt32(object, kConfidenceKey, state.confidence),
                         MVCoding::readDouble(object, kStartTimeKey, state.startTime),
                         MVCoding::readDouble(object, kVehicleConnectedKey, connected)})
    if (!s.ok()) return s;
  // Any nonzero number counts as connected, so 0.5 reads as true and would be encoded again as
  // 1.0.
  state.isVehicleConnected = connected != 0.0;
  a->fState = state;
  return a;
}

plat::StatusOr<std::unique_ptr<MVMotionActivity>> MVMotionActivity::unarchive(const uint8_t* bytes, size_t length) {
  return MVCoding::unarchiveAs<MVMotionActivity>(bytes, length);
}
