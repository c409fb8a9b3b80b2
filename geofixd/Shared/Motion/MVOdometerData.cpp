/*
 * Carries five optional odometer values between their object form, their archived bytes and a line
 * of text. encode builds the keyed object, archive turns that object into bytes, and decode fills
 * a new instance from such an object. Dates and plain numbers go through different MVCoding
 * helpers, so each key needs the same kind of helper on the writing and the reading side.
 */
#include "geofixd/Shared/Motion/MVOdometerData.h"

#include "geofixd/Shared/Motion/MVCoding.h"

// Distance comes first here although the dates come first among the fields. All five parameters
// have the same type, so arguments in the wrong order still compile.
MVOdometerData::MVOdometerData(Number distance, Number startDate, Number endDate, Number currentSpeed,
                               Number averageSpeed)
    : fStartDate(startDate),
      fEndDate(endDate),
      fDistance(distance),
      fCurrentSpeed(currentSpeed),
      fAverageSpeed(averageSpeed) {}

plat::ValueRef MVOdometerData::encode() const {
  plat::ValueRef o = MVCoding::object(kClassName);
  MVCoding::putDate(*o, kStartDateKey, fStartDate);
  MVCoding::putDate(*o, kEndDateKey, fEndDate);
  MVCoding::putNumber(*o, kDistanceKey, fDistance);
  MVCoding::putNumber(*o, kCurrentSpeedKey, fCurrentSpeed);
  MVCoding::putNumber(*o, kAverageSpeedKey, fAverageSpeed);
  return o;
}

std::vector<uint8_t> MVOdometerData::archive() const { return MVCoding::archive(*encode()); }

std::string MVOdometerData::description() const {
  return std::string(kClassName) + ",<startDate " + MVCoding::optionalDateText(fStartDate) + ", endDate " +
         MVCoding::optionalDateText(fEndDate) + ", distance " + MVCoding::numberText(fDistance) + ", currentSpeed " +
         MVCoding::numberText(fCurrentSpeed) + ", averageSpeed " + MVCoding::numberText(fAverageSpeed) + ">";
}

// The keys stand in the order in which encode writes them; a new field needs a line in encode,
// decode and this list.
std::vector<const char*> MVOdometerData::codingKeys() {
  return {kStartDateKey, kEndDateKey, kDistanceKey, kCurrentSpeedKey, kAverageSpeedKey};
}

plat::StatusOr<std::unique_ptr<MVOdometerData>> MVOdometerData::decode(const plat::Value& object) {
  // Every value starts out absent, so one that no read fills stays absent instead of turning into
  // 0.
  auto data = std::make_unique<MVOdometerData>(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // The reads write straight into the new object. If one fails, the object is destroyed on return
  // and the caller gets the first failing status in list order.
  for (plat::Status s : {MVCoding::readDate(object, kStartDateKey, data->fStartDate),
                         MVCoding::readDate(object, kEndDateKey, data->fEndDate),
                         MVCoding::readNumber(object, kDistanceKey, data->fDistance),
                         MVCoding::readNumber(object, kCurrentSpeedKey, data->fCurrentSpeed),
                         MVCoding::readNumber(object, kAverageSpeedKey, data->fAverageSpeed)})
    if (!s.ok()) return s;
  return data;
}

plat::StatusOr<std::unique_ptr<MVOdometerData>> MVOdometerData::unarchive(const uint8_t* bytes, size_t length) {
  return MVCoding::unarchiveAs<MVOdometerData>(bytes, length);
}
