/*
 * Carries one sedentary alarm between its four fields, a keyed object, archived bytes and a line
 * of text. No field is optional, so each one is written on every encode, and decode starts from
 * zeros and false. The alarm type travels as a raw number and is turned into a name only for the
 * text.
 */
#include "geofixd/Shared/Motion/MVSedentaryTimerData.h"

#include "geofixd/Shared/Motion/MVCoding.h"

plat::ValueRef MVSedentaryTimerData::encode() const {
  plat::ValueRef o = MVCoding::object(kClassName);
  // Both dates are stored as bare doubles, not through the date helper, and decode relies on that
  // by using readDouble.
  o->setEntry(kStartDateKey, plat::Value::float64(fStartDate));
  o->setEntry(kFiredDateKey, plat::Value::float64(fFiredDate));
  o->setEntry(kAlarmTypeKey, plat::Value::int64(fAlarmType));
  o->setEntry(kDidWakeKey, plat::Value::boolean(fDidWake));
  return o;
}

std::vector<uint8_t> MVSedentaryTimerData::archive() const { return MVCoding::archive(*encode()); }

const char* MVSedentaryTimerData::alarmTypeName(int64_t type) {
  switch (type) {
    case 0: return "Reminder";
    case 1: return "Final";
    case 2: return "Reset";
    case 3: return "ActiveReminder";
    // A type without a name keeps its number through encoding and decoding; only the text loses
    // it. Callers must check for null before making a string of the result.
    default: return nullptr;
  }
}

std::string MVSedentaryTimerData::description() const {
  const char* name = alarmTypeName(fAlarmType);
  // The null check on the name is needed because appending a null character pointer to a
  // std::string is undefined. Type 2 prints as Reset, and type 7 prints as (null).
  return std::string(kClassName) + ", <startDate " + MVCoding::dateText(fStartDate) + ", firedDate " +
         MVCoding::dateText(fFiredDate) + ", alarmType " + (name ? name : "(null)") + ", didWake " +
         (fDidWake ? "1" : "0") + ">";
}

std::vector<const char*> MVSedentaryTimerData::codingKeys() {
  return {kStartDateKey, kFiredDateKey, kAlarmTypeKey, kDidWakeKey};
}

plat::StatusOr<std::unique_ptr<MVSedentaryTimerData>> MVSedentaryTimerData::decode(const plat::Value& object) {
  auto data = std::make_unique<MVSedentaryTimerData>(0, 0, 0, false);
  // Every read runs before the first status is checked, and a failure discards the object.
  for (plat::Status s : {MVCoding::readDouble(object, kStartDateKey, data->fStartDate),
                         MVCoding::readDouble(object, kFiredDateKey, data->fFiredDate),
                         MVCoding::readInt64(object, kAlarmTypeKey, data->fAlarmType),
                         MVCoding::readBool(object, kDidWakeKey, data->fDidWake)})
    if (!s.ok()) return s;
  return data;
}

plat::StatusOr<std::unique_ptr<MVSedentaryTimerData>> MVSedentaryTimerData::unarchive(const uint8_t* bytes,
                                                                                     size_t length) {
  return MVCoding::unarchiveAs<MVSedentaryTimerData>(bytes, length);
}
