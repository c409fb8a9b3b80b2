/*
 * Translates between session types and activity codes, and carries one record in and out of its
 * keyed archive. A single table, indexed by session type, serves both the code and the name
 * lookup; the way back is a separate switch, because several sessions share a code. Writing starts
 * in the base class, which calls encodeWithCoder() on a fresh dictionary; reading goes from
 * unarchive() through MVCoding::unarchiveAs to decode(). A new field has to be added to the
 * constructor, copy(), encodeWithCoder(), codingKeys() and decode() together.
 */
#include "geofixd/Shared/Motion/MVKestrelData.h"

#include <cinttypes>
#include <cstdio>

namespace {

struct Session {
  const char* name;
  int32_t code;
};

// The position is the session type, and archives store that number, so inserting or reordering
// rows changes the meaning of existing records. Row 4, for example, is "OutdoorCycling" with code
// 6.
constexpr Session kSessions[] = {
    {"None", 0},           {"Walking", 4},        {"Running", 8},           {"Cycling", 6},
    {"OutdoorCycling", 6}, {"IndoorCycling", 2010}, {"Yoga", 2150},          {"Dancing", 3015},
    {"CrossTraining", 2061}, {"Elliptical", 2048}, {"Climbing", 2065},       {"StairClimbing", 2065},
    {"Rowing", 2071},      {"ResistanceTraining", 7}, {"GenericWorkout", 7}, {"OutdoorWalking", 4},
    {"IndoorWalking", 17150}, {"OutdoorRunning", 8}, {"IndoorRunning", 12150},
};
constexpr int64_t kSessionCount = static_cast<int64_t>(sizeof kSessions / sizeof kSessions[0]);

}  // namespace

// The range check must come before the indexing. The 0 for an unknown type is also the code of
// "None", so callers cannot tell the two apart.
int32_t activityTypeToActivityCode(int64_t sessionType) {
  return sessionType >= 0 && sessionType < kSessionCount ? kSessions[sessionType].code : 0;
}

// Picks one session for each shared code: type 3 gives code 6, which comes back as 4. Code 41 is
// accepted although the table never produces it.
int64_t activityCodeToActivityType(int32_t code) {
  switch (code) {
    case 4:
    case 41:
      return 15;
    case 6:
      return 4;
    case 7:
      return 14;
    case 8:
      return 17;
    case 2010:
      return 5;
    case 2048:
      return 9;
    case 2061:
      return 8;
    case 2065:
      return 11;
    case 2071:
      return 12;
    case 2150:
      return 6;
    case 3015:
      return 7;
    case 12150:
      return 18;
    case 17150:
      return 16;
    default:
      return 0;
  }
}

// The session is stored without a range check. Integers and doubles convert silently, so swapped
// arguments would still compile.
MVKestrelData::MVKestrelData(double startDate, int64_t recordId, int64_t session, double mets, double kestrels,
                             double basalKestrels, double timestamp, const std::optional<MVCoding::Uuid>& sourceId)
    : MVLogItem(timestamp),
      fRecordId(recordId),
      fStartDate(startDate),
      fSession(session),
      fMets(mets),
      fKestrels(kestrels),
      fBasalKestrels(basalKestrels),
      fSourceId(sourceId) {}

const char* MVKestrelData::sessionName(int64_t session) {
  return session >= 0 && session < kSessionCount ? kSessions[session].name : nullptr;
}

void MVKestrelData::encodeWithCoder(plat::Value& object) const {
  MVLogItem::encodeWithCoder(object);
  object.setEntry(kStartDateKey, plat::Value::float64(fStartDate));
  object.setEntry(kRecordIdKey, plat::Value::int64(fRecordId));
  object.setEntry(kSessionKey, plat::Value::int64(fSession));
  object.setEntry(kMetsKey, plat::Value::float64(fMets));
  object.setEntry(kKestrelsKey, plat::Value::float64(fKestrels));
  object.setEntry(kBasalKestrelsKey, plat::Value::float64(fBasalKestrels));
  MVCoding::putUuid(object, kSourceIdKey, fSourceId);
}

// Takes the timestamp through the base accessor; the new record gets its own internal object.
std::unique_ptr<MVLogItem> MVKestrelData::copy() const {
  return std::make_unique<MVKestrelData>(fStartDate, fRecordId, fSession, fMets, fKestrels, fBasalKestrels,
                                         timestamp(), fSourceId);
}

// The temporary strings behind the c_str() calls live until snprintf returns. Text beyond 511
// characters is cut off.
std::string MVKestrelData::description() const {
  const char* name = sessionName(fSession);
  char text[512];
  std::snprintf(text, sizeof text,
                "%s, <recordId %lu, startDate %s, session %s, mets %s, kestrels %s, basalKestrels %s, sourceId %s> @ %f",
                className(), static_cast<unsigned long>(fRecordId), MVCoding::dateText(fStartDate).c_str(),
                name != nullptr ? name : "", MVCoding::numberText(fMets).c_str(),
                MVCoding::numberText(fKestrels).c_str(), MVCoding::numberText(fBasalKestrels).c_str(),
                fSourceId ? MVCoding::uuidText(*fSourceId).c_str() : "(null)", timestamp());
  return text;
}

std::vector<const char*> MVKestrelData::codingKeys() {
  return {kTimestampKey, kStartDateKey, kRecordIdKey, kSessionKey, kMetsKey, kKestrelsKey, kBasalKestrelsKey,
          kSourceIdKey};
}

plat::StatusOr<std::unique_ptr<MVKestrelData>> MVKestrelData::decode(const plat::Value& object) {
  auto data = std::make_unique<MVKestrelData>(0, 0, 0, 0, 0, 0, 0, std::nullopt);
  if (plat::Status s = data->initWithCoder(object); !s.ok()) return s;
  // The braced list is built before the loop starts, so all seven reads run even if an early one
  // fails. The first failure in list order is returned and the partly filled record is discarded.
  for (plat::Status s : {MVCoding::readDouble(object, kStartDateKey, data->fStartDate),
                         MVCoding::readInt64(object, kRecordIdKey, data->fRecordId),
                         MVCoding::readInt64(object, kSessionKey, data->fSession),
                         MVCoding::readDouble(object, kMetsKey, data->fMets),
                         MVCoding::readDouble(object, kKestrelsKey, data->fKestrels),
                         MVCoding::readDouble(object, kBasalKestrelsKey, data->fBasalKestrels),
                         MVCoding::readUuid(object, kSourceIdKey, data->fSourceId)})
    if (!s.ok()) return s;
  return data;
}

// Hides the base's static function of the same name, which would expect an MVLogItem.
plat::StatusOr<std::unique_ptr<MVKestrelData>> MVKestrelData::unarchive(const uint8_t* bytes, size_t length) {
  return MVCoding::unarchiveAs<MVKestrelData>(bytes, length);
}
