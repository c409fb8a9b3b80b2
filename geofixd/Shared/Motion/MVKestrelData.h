// MVKestrelData: a calorie record handed to clients (record id, start date,
// workout session type, METs, calories, basal calories, source), archived
// with its log item's timestamp, then StartDate, RecordId, Session, Mets,
// Kestrels, BasalKestrels (the "kKestrelDataCodingKey" keys; integers and
// doubles) and SourceId (an identifier). Also the two tables between
// workout session types (0 to 18, named by sessionName) and activity type
// codes: the way back maps walking, cycling and running to their outdoor
// sessions, semi-stationary to "GenericWorkout" and stair climbing to
// "StairClimbing".
//
//   MVKestrelData k(startDate, 7, 1, 3.5, 120, 40, timestamp, uuid);
//   int32_t code = activityTypeToActivityCode(k.session());
#pragma once

#include <cstdint>
#include <optional>

#include "geofixd/Shared/Motion/MVCoding.h"
#include "geofixd/Shared/Motion/MVLogItem.h"

// The activity type code of a session type; 0 outside 0 to 18.
int32_t activityTypeToActivityCode(int64_t sessionType);
// The session type of an activity type code; 0 for codes without one.
int64_t activityCodeToActivityType(int32_t activityCode);

class MVKestrelData : public MVLogItem {
 public:
  static constexpr const char* kClassName = "MVKestrelData";
  static constexpr const char* kRecordIdKey = "kKestrelDataCodingKeyRecordId";
  static constexpr const char* kStartDateKey = "kKestrelDataCodingKeyStartDate";
  static constexpr const char* kSessionKey = "kKestrelDataCodingKeySession";
  static constexpr const char* kMetsKey = "kKestrelDataCodingKeyMets";
  static constexpr const char* kKestrelsKey = "kKestrelDataCodingKeyKestrels";
  static constexpr const char* kBasalKestrelsKey = "kKestrelDataCodingKeyBasalKestrels";
  static constexpr const char* kSourceIdKey = "kKestrelDataCodingKeySourceId";

  MVKestrelData(double startDate, int64_t recordId, int64_t session, double mets, double kestrels,
                double basalKestrels, double timestamp, const std::optional<MVCoding::Uuid>& sourceId);

  const char* className() const override { return kClassName; }
  void encodeWithCoder(plat::Value& object) const override;
  std::unique_ptr<MVLogItem> copy() const override;
  std::string description() const override;

  double startDate() const { return fStartDate; }
  int64_t recordId() const { return fRecordId; }
  int64_t session() const { return fSession; }
  double mets() const { return fMets; }
  double kestrels() const { return fKestrels; }
  double basalKestrels() const { return fBasalKestrels; }
  const std::optional<MVCoding::Uuid>& sourceId() const { return fSourceId; }

  static long maxKestrelEntries() { return 5000; }
  // The session's name; null outside 0 to 18.
  static const char* sessionName(int64_t session);

  static std::vector<const char*> codingKeys();
  static plat::StatusOr<std::unique_ptr<MVKestrelData>> decode(const plat::Value& object);
  static plat::StatusOr<std::unique_ptr<MVKestrelData>> unarchive(const uint8_t* bytes, size_t length);

 private:
  int64_t fRecordId;
  double fStartDate;
  int64_t fSession;
  double fMets;
  double fKestrels;
  double fBasalKestrels;
  std::optional<MVCoding::Uuid> fSourceId;
};
