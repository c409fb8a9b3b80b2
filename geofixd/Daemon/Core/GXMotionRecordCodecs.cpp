/*
 * Converts motion records to named entries of a GXNameValuePair and back. Each encoder and its
 * decoder share the key constants below, so a name is spelled in one place. A decoder stops at the
 * first entry it cannot read and returns false; its outputs may then be partly filled and must not
 * be used.
 */
#include "geofixd/Daemon/Core/GXMotionRecordCodecs.h"

namespace {

constexpr const char* kGeomagneticKeys[8] = {
    "kGXMotionTypeGeomagneticModelDataXKey",           "kGXMotionTypeGeomagneticModelDataYKey",
    "kGXMotionTypeGeomagneticModelDataZKey",           "kGXMotionTypeGeomagneticModelDataMagnitudeKey",
    "kGXMotionTypeGeomagneticModelDataHorizontalKey",  "kGXMotionTypeGeomagneticModelDataDeclinationKey",
    "kGXMotionTypeGeomagneticModelDataInclinationKey", "kGXMotionTypeGeomagneticModelDataTimestampKey",
};

// Paired with kGeomagneticKeys by index, so both lists must change together: index 3 stores
// `magnitude` under the magnitude key. A swap in one list alone would misname values without any
// error.
double GXMotionTypeGeomagneticModelData::*const kGeomagneticFields[8] = {
    &GXMotionTypeGeomagneticModelData::x,           &GXMotionTypeGeomagneticModelData::y,
    &GXMotionTypeGeomagneticModelData::z,           &GXMotionTypeGeomagneticModelData::magnitude,
    &GXMotionTypeGeomagneticModelData::horizontal,  &GXMotionTypeGeomagneticModelData::declination,
    &GXMotionTypeGeomagneticModelData::inclination, &GXMotionTypeGeomagneticModelData::timestamp,
};

// These strings are the names in the encoded record; respelling one makes records encoded earlier
// fail to decode.
constexpr const char* kBiasKeys[3] = {"kGXBiasXKey", "kGXBiasYKey", "kGXBiasZKey"};
constexpr const char* kVarianceKeys[3] = {"kGXVarianceXKey", "kGXVarianceYKey", "kGXVarianceZKey"};
constexpr const char* kEstimatingKey = "KGXDoingBiasEstimationKey";
float GXMotionTypeVector3::*const kAxes[3] = {&GXMotionTypeVector3::x, &GXMotionTypeVector3::y,
                                              &GXMotionTypeVector3::z};

constexpr const char* kAlarmIdKey = "kMVActivityAlarmId";
constexpr const char* kAlarmTriggerKey = "kMVActivityAlarmTrigger";
constexpr const char* kAlarmDurationKey = "kMVActivityAlarmDuration";

}  // namespace

void encodeGeomagneticModelData(const GXMotionTypeGeomagneticModelData& record, GXNameValuePair& out) {
  // The bound 8 is the length of both tables and must grow with them here and in the decoder.
  for (int i = 0; i < 8; ++i) out.set(kGeomagneticKeys[i], record.*kGeomagneticFields[i]);
}

bool decodeGeomagneticModelData(GXMotionTypeGeomagneticModelData& out, const GXNameValuePair& pair) {
  for (int i = 0; i < 8; ++i)
    if (!pair.get(kGeomagneticKeys[i], out.*kGeomagneticFields[i], -1)) return false;
  return true;
}

void encodeGyroBiasAndVariance(const GXMotionTypeVector3& bias, const GXMotionTypeVector3& variance,
                               bool estimating, GXNameValuePair& out) {
  // Widening float to double is exact, so an axis loses nothing when it is stored.
  for (int i = 0; i < 3; ++i) out.set(kBiasKeys[i], static_cast<double>(bias.*kAxes[i]));
  for (int i = 0; i < 3; ++i) out.set(kVarianceKeys[i], static_cast<double>(variance.*kAxes[i]));
  out.set(kEstimatingKey, estimating);
}

bool decodeGyroBiasAndVariance(GXMotionTypeVector3& bias, GXMotionTypeVector3& variance, bool& estimating,
                               const GXNameValuePair& pair) {
  for (int i = 0; i < 3; ++i)
    if (!pair.get(kBiasKeys[i], bias.*kAxes[i], -1)) return false;
  for (int i = 0; i < 3; ++i)
    if (!pair.get(kVarianceKeys[i], variance.*kAxes[i], -1)) return false;
  // The flag is required too: a record with all six numbers but no flag is refused.
  return pair.get(kEstimatingKey, estimating, -1);
}

void encodeActivityAlarm(int id, int trigger, double duration, GXNameValuePair& out) {
  out.set(kAlarmIdKey, id);
  out.set(kAlarmTriggerKey, trigger);
  out.set(kAlarmDurationKey, duration);
}

bool decodeActivityAlarm(int& id, int& trigger, double& duration, const GXNameValuePair& pair) {
  // The && chain reads in order and stops early: with the trigger missing, `id` may already be
  // overwritten while `duration` is untouched.
  return pair.get(kAlarmIdKey, id, -1) && pair.get(kAlarmTriggerKey, trigger, -1) &&
         pair.get(kAlarmDurationKey, duration, -1);
}
