// QLSLocation: A position with its accuracy and the per-access-point quality values (degrees x 10^8; an
// accuracy of 10^6 or more is in millionths of the value the server means, see the requester).
#pragma once

#include "geofixd/External/QLS/QLSMessage.h"

// Position and accuracy are required and default to 0, so a location nobody filled reads as 0, 0
// with no sign that it is empty.
class QLSLocation : public QLSMessage {
  QLS_MESSAGE_OPERATIONS(QLSLocation)

  QLS_REQUIRED(int64_t, latitude, Latitude, fLatitude)
  QLS_REQUIRED(int64_t, longitude, Longitude, fLongitude)
  QLS_REQUIRED(int32_t, accuracy, Accuracy, fAccuracy)
  QLS_OPTIONAL(int32_t, locationType, LocationType, fLocationType)
  QLS_OPTIONAL(int32_t, altitude, Altitude, fAltitude)
  QLS_OPTIONAL(int32_t, verticalAccuracy, VerticalAccuracy, fVerticalAccuracy)
  QLS_OPTIONAL(int32_t, confidence, Confidence, fConfidence)
  QLS_OPTIONAL(uint32_t, score, Score, fScore)
  QLS_OPTIONAL(int32_t, reach, Reach, fReach)
  QLS_OPTIONAL(uint32_t, infoMask, InfoMask, fInfoMask)

  // The field list, in wire order.
  static auto fields() {
    // The first three entries are required fields and the rest optional. The tags jump from 7 to
    // 11, so position in the list says nothing about the tag. Each descriptor's type must match
    // its member, because decoding goes by the declared type.
    return std::make_tuple(
        QLSRequiredField<QLSLocation, int64_t>{1, "latitude", &QLSLocation::fLatitude},
        QLSRequiredField<QLSLocation, int64_t>{2, "longitude", &QLSLocation::fLongitude},
        QLSRequiredField<QLSLocation, int32_t>{3, "accuracy", &QLSLocation::fAccuracy},
        QLSOptionalField<QLSLocation, int32_t>{4, "locationType", &QLSLocation::fLocationType},
        QLSOptionalField<QLSLocation, int32_t>{5, "altitude", &QLSLocation::fAltitude},
        QLSOptionalField<QLSLocation, int32_t>{6, "verticalAccuracy", &QLSLocation::fVerticalAccuracy},
        QLSOptionalField<QLSLocation, int32_t>{7, "confidence", &QLSLocation::fConfidence},
        QLSOptionalField<QLSLocation, uint32_t>{11, "score", &QLSLocation::fScore},
        QLSOptionalField<QLSLocation, int32_t>{12, "reach", &QLSLocation::fReach},
        QLSOptionalField<QLSLocation, uint32_t>{13, "infoMask", &QLSLocation::fInfoMask});
  }

 private:
  // Scaled degrees need 64 bits: 37.7 degrees is stored as 3770000000, beyond the int32 limit of
  // 2147483647, which is passed at about 21.5 degrees.
  int64_t fLatitude = 0;
  int64_t fLongitude = 0;
  int32_t fAccuracy = 0;
  // From here on a flag records presence, so an altitude of 0 can be told from no altitude.
  QLSOptional<int32_t> fLocationType;
  QLSOptional<int32_t> fAltitude;
  QLSOptional<int32_t> fVerticalAccuracy;
  QLSOptional<int32_t> fConfidence;
  // Unsigned, unlike reach and confidence; keep the descriptor's type in step if this changes.
  QLSOptional<uint32_t> fScore;
  QLSOptional<int32_t> fReach;
  QLSOptional<uint32_t> fInfoMask;
};
