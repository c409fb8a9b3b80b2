/*
 * Carries one pedometer record between its fields, a keyed object, archived bytes and a line of
 * text. Every field is held as an optional, so a decoded record can tell an absent value from a
 * zero, while the constructor takes five of them as plain values. encode and decode pair up key by
 * key, each with a helper for a date, number, integer or identifier. Only the two odometer flags
 * are written directly as booleans and read back as numbers.
 */
#include "geofixd/Shared/Motion/MVPedometerData.h"

// Start, end, steps, distance and record id are plain values, so a record built here has them
// present even when they are 0. The step count becomes a double, which holds every 32-bit integer
// exactly.
MVPedometerData::MVPedometerData(double startTime, double endTime, int32_t steps, double distance,
                                 Number floorsAscended, Number floorsDescended, int64_t recordId, Number currentPace,
                                 Number currentCadence, Number activeTime,
                                 const std::optional<MVCoding::Uuid>& sourceId, Number isOdometerDistance,
                                 Number isOdometerPace)
    : fStartDate(startTime),
      fEndDate(endTime),
      fNumberOfSteps(steps),
      fDistance(distance),
      fFloorsAscended(floorsAscended),
      fFloorsDescended(floorsDescended),
      fRecordId(recordId),
      fCurrentPace(currentPace),
      fCurrentCadence(currentCadence),
      fActiveTime(activeTime),
      fSourceId(sourceId),
      fIsOdometerDistance(isOdometerDistance),
      fIsOdometerPace(isOdometerPace) {}

MVPedometerData::Number MVPedometerData::averageActivePace() const {
  // This check also keeps the division below from dereferencing an absent distance or dividing by
  // zero.
  if (!fDistance || *fDistance == 0) return std::nullopt;
  // An active time of 60 over a distance of 90 gives about 0.67. An absent active time counts as
  // 0, so the result is then 0 and not nothing.
  return fActiveTime.value_or(0) / *fDistance;
}

plat::ValueRef MVPedometerData::encode() const {
  plat::ValueRef o = MVCoding::object(kClassName);
  MVCoding::putDate(*o, kStartDateKey, fStartDate);
  MVCoding::putDate(*o, kEndDateKey, fEndDate);
  MVCoding::putNumber(*o, kNumberOfStepsKey, fNumberOfSteps);
  MVCoding::putNumber(*o, kDistanceKey, fDistance);
  MVCoding::putNumber(*o, kFloorsAscendedKey, fFloorsAscended);
  MVCoding::putNumber(*o, kFloorsDescendedKey, fFloorsDescended);
  // The record id stays an integer all the way because a double cannot hold every 64-bit value:
  // 9007199254740993 would come back as 9007199254740992.
  MVCoding::putInteger(*o, kRecordIdKey, fRecordId);
  MVCoding::putNumber(*o, kPaceKey, fCurrentPace);
  MVCoding::putNumber(*o, kCurrentCadenceKey, fCurrentCadence);
  MVCoding::putNumber(*o, kActiveTimeKey, fActiveTime);
  MVCoding::putUuid(*o, kSourceIdKey, fSourceId);
  // An absent flag writes no entry, which keeps it distinct from false in the archive, although
  // isOdometerDistance and isOdometerPace report false for both. A present value is reduced to
  // true or false, so 2 is written as true.
  if (fIsOdometerDistance) o->setEntry(kIsOdometerDistanceKey, plat::Value::boolean(*fIsOdometerDistance != 0));
  if (fIsOdometerPace) o->setEntry(kIsOdometerPaceKey, plat::Value::boolean(*fIsOdometerPace != 0));
  return o;
}

std::vector<uint8_t> MVPedometerData::archive() const { return MVCoding::archive(*encode()); }

std::string MVPedometerData::description() const {
  using MVCoding::numberText;
  // The text leaves out the record id, active time, source identifier and both odometer flags, so
  // two different records can print alike.
  return std::string(kClassName) + ",<startDate " + MVCoding::optionalDateText(fStartDate) + ", endDate " +
         MVCoding::optionalDateText(fEndDate) + ", steps " + numberText(fNumberOfSteps) + ", distance " +
         numberText(fDistance) + ", floorsAscended " + numberText(fFloorsAscended) + ", floorsDescended " +
         numberText(fFloorsDescended) + " currentPace " + numberText(fCurrentPace) + " currentCadence " +
         numberText(fCurrentCadence) + ">";
}

// These are the thirteen keys in the order encode writes them. Both flag keys are listed even
// though encode may skip them.
std::vector<const char*> MVPedometerData::codingKeys() {
  return {kStartDateKey, kEndDateKey,     kNumberOfStepsKey, kDistanceKey,           kFloorsAscendedKey,
          kFloorsDescendedKey, kRecordIdKey, kPaceKey,       kCurrentCadenceKey,     kActiveTimeKey,
          kSourceIdKey,  kIsOdometerDistanceKey, kIsOdometerPaceKey};
}

plat::StatusOr<std::unique_ptr<MVPedometerData>> MVPedometerData::decode(const plat::Value& object) {
  // The zeros only satisfy the constructor's plain parameters.
  auto data = std::make_unique<MVPedometerData>(0, 0, 0, 0, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // Without these resets, the five values would be present as 0, and a field that no read fills
  // would look like a real zero. The other fields already start absent.
  data->fStartDate.reset();
  data->fEndDate.reset();
  data->fNumberOfSteps.reset();
  data->fDistance.reset();
  data->fRecordId.reset();
  // All thirteen reads run while the list is built, before any status is looked at. The first
  // failure in list order is returned, and the partly filled record is destroyed with it.
  for (plat::Status s : {MVCoding::readDate(object, kStartDateKey, data->fStartDate),
                         MVCoding::readDate(object, kEndDateKey, data->fEndDate),
                         MVCoding::readNumber(object, kNumberOfStepsKey, data->fNumberOfSteps),
                         MVCoding::readNumber(object, kDistanceKey, data->fDistance),
                         MVCoding::readNumber(object, kFloorsAscendedKey, data->fFloorsAscended),
                         MVCoding::readNumber(object, kFloorsDescendedKey, data->fFloorsDescended),
                         MVCoding::readInteger(object, kRecordIdKey, data->fRecordId),
                         MVCoding::readNumber(object, kPaceKey, data->fCurrentPace),
                         MVCoding::readNumber(object, kCurrentCadenceKey, data->fCurrentCadence),
                         MVCoding::readNumber(object, kActiveTimeKey, data->fActiveTime),
                         MVCoding::readUuid(object, kSourceIdKey, data->fSourceId),
                         MVCoding::readNumber(object, kIsOdometerDistanceKey, data->fIsOdometerDistance),
                         MVCoding::readNumber(object, kIsOdometerPaceKey, data->fIsOdometerPace)})
    if (!s.ok()) return s;
  return data;
}

plat::StatusOr<std::unique_ptr<MVPedometerData>> MVPedometerData::unarchive(const uint8_t* bytes, size_t length) {
  return MVCoding::unarchiveAs<MVPedometerData>(bytes, length);
}
