/*
 * Turns a motion activity into a keyed dictionary and back, and formats it as text for logs.
 * Encoding writes the log item's part first and then one entry per archived field; decoding reads
 * them through the MVCoding readers and checks the tilt before it fills the result. A new archived
 * field has to be added to encodeWithCoder, codingKeys and decode together.
 */
#include "geofixd/Shared/Motion/MVActivity.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "geofixd/Shared/Motion/MVCoding.h"

MVActivity::MVActivity(const GXMotionActivity& activity) : MVLogItem(activity.timestamp), fActivity(activity) {}

void MVActivity::encodeWithCoder(plat::Value& object) const {
  MVLogItem::encodeWithCoder(object);
  const GXMotionActivity& a = fActivity;
  object.setEntry(kTypeKey, plat::Value::int32(a.type));
  object.setEntry(kConfidenceKey, plat::Value::int32(a.confidence));
  object.setEntry(kMountedKey, plat::Value::int32(a.mountedState));
  object.setEntry(kMountedConfidenceKey, plat::Value::int32(a.mountedConfidence));
  object.setEntry(kIsStandingKey, plat::Value::boolean(a.isStanding));
  // The float tilt is widened to a double, which is exact, so the narrowing in decode restores the
  // same value.
  object.setEntry(kTiltAngleKey, plat::Value::float64(a.tilt));
  object.setEntry(kActivityTimestampKey, plat::Value::float64(a.timestamp));
  object.setEntry(kVehicleExitStateKey, plat::Value::int32(a.exitState));
  object.setEntry(kEstExitTimeKey, plat::Value::float64(a.estExitTime));
  object.setEntry(kStartTimeKey, plat::Value::float64(a.startTime));
}

// The private constructor takes the log item's timestamp separately. A decoded item can hold one
// that differs from the activity's own, and the public constructor would overwrite it.
// std::make_unique cannot reach a private constructor, hence the plain new.
std::unique_ptr<MVLogItem> MVActivity::copy() const {
  return std::unique_ptr<MVLogItem>(new MVActivity(timestamp(), fActivity));
}

std::string MVActivity::description() const {
  const GXMotionActivity& a = fActivity;
  char text[512];
  // snprintf cuts the text at 511 characters; one %f of a huge double can take over 300. The
  // temporary string from dateText lives until the call ends, so its c_str() stays valid.
  std::snprintf(text, sizeof text,
                "%s @ %f,<startDate,%s,type,%s,confidence,%s,mountedState,%d,mountedConfidence,%s,isStanding,%d,"
                "tiltAngle,%f,exitState,%d,estExitTime,%f>",
                className(), timestamp(), MVCoding::dateText(a.startTime).c_str(),
                GXMotionActivity::activityTypeToString(a.type), GXMotionActivity::activityConfidenceToString(a.confidence),
                a.mountedState, GXMotionActivity::activityConfidenceToString(a.mountedConfidence), a.isStanding,
                static_cast<double>(a.tilt), a.exitState, a.estExitTime);
  return text;
}

std::vector<const char*> MVActivity::codingKeys() {
  return {kTimestampKey,  kTypeKey,      kConfidenceKey,        kMountedKey,         kMountedConfidenceKey, kIsStandingKey,
          kTiltAngleKey, kActivityTimestampKey, kVehicleExitStateKey, kEstExitTimeKey, kStartTimeKey};
}

plat::StatusOr<std::unique_ptr<MVActivity>> MVActivity::decode(const plat::Value& object) {
  auto result = std::unique_ptr<MVActivity>(new MVActivity(0, GXMotionActivity::getInit()));
  if (plat::Status s = result->initWithCoder(object); !s.ok()) return s;
  GXMotionActivity a = GXMotionActivity::getInit();
  double tilt = 0;
  // All ten reads run, in list order, before the loop looks at the first status, so the error
  // returned is that of the first bad key in this list. A missing key is no error and overwrites
  // the getInit() value with 0 or false.
  for (plat::Status s : {MVCoding::readInt32(object, kTypeKey, a.type),
                         MVCoding::readInt32(object, kConfidenceKey, a.confidence),
                         MVCoding::readInt32(object, kMountedKey, a.mountedState),
                         MVCoding::readInt32(object, kMountedConfidenceKey, a.mountedConfidence),
                         MVCoding::readBool(object, kIsStandingKey, a.isStanding),
                         MVCoding::readDouble(object, kTiltAngleKey, tilt),
                         MVCoding::readDouble(object, kActivityTimestampKey, a.timestamp),
                         MVCoding::readInt32(object, kVehicleExitStateKey, a.exitState),
                         MVCoding::readDouble(object, kEstExitTimeKey, a.estExitTime),
                         MVCoding::readDouble(object, kStartTimeKey, a.startTime)})
    if (!s.ok()) return s;
  // Converting a finite double beyond the float range is undefined, so a tilt of 1e39 is refused.
  // Infinities and NaN convert properly and pass through.
  if (std::isfinite(tilt) && std::fabs(tilt) > std::numeric_limits<float>::max())
    return plat::invalidArgumentError("the tilt angle is out of range");
  a.tilt = static_cast<float>(tilt);
  a.isVehicleConnected = false;
  // The activity is stored only after every check has passed; the early returns above simply free
  // the half-built result.
  result->fActivity = a;
  return result;
}

plat::StatusOr<std::unique_ptr<MVActivity>> MVActivity::unarchive(const uint8_t* bytes, size_t length) {
  return MVCoding::unarchiveAs<MVActivity>(bytes, length);
}
