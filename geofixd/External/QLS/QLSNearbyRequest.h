// QLSNearbyRequest: The nearby query: what lies around a position (degrees x 10^8). Request type code 3;
// answered by QLSNearbyResponse. needCellsTowers is the one bool of the message set.
#pragma once

#include "geofixd/External/QLS/QLSMessage.h"
#include "geofixd/External/QLS/QLSNearbyResponse.h"

class QLSNearbyRequest : public QLSMessage {
  QLS_MESSAGE_OPERATIONS(QLSNearbyRequest)

  QLS_REQUIRED(int64_t, latitude, Latitude, fLatitude)
  QLS_REQUIRED(int64_t, longitude, Longitude, fLongitude)
  QLS_OPTIONAL(bool, needCellsTowers, NeedCellsTowers, fNeedCellsTowers)
  QLS_OPTIONAL(int32_t, numberOfSurroundingWifis, NumberOfSurroundingWifis, fNumberOfSurroundingWifis)
  QLS_OPTIONAL(int32_t, technology, Technology, fTechnology)
  QLS_OPTIONAL(int32_t, wifiGranularity, WifiGranularity, fWifiGranularity)
  QLS_OPTIONAL(int32_t, radius, Radius, fRadius)

  static constexpr uint32_t kRequestTypeCode = 3;
  uint32_t requestTypeCode() const { return kRequestTypeCode; }
  // responseClass: a new, empty answer of the class this request is answered with.
  using Response = QLSNearbyResponse;
  static std::unique_ptr<Response> makeResponse() { return std::make_unique<Response>(); }

  // The field list, in wire order.
  static auto fields() {
    return std::make_tuple(
        QLSRequiredField<QLSNearbyRequest, int64_t>{1, "latitude", &QLSNearbyRequest::fLatitude},
        QLSRequiredField<QLSNearbyRequest, int64_t>{2, "longitude", &QLSNearbyRequest::fLongitude},
        QLSOptionalField<QLSNearbyRequest, bool>{3, "needCellsTowers", &QLSNearbyRequest::fNeedCellsTowers},
        QLSOptionalField<QLSNearbyRequest, int32_t>{4, "numberOfSurroundingWifis", &QLSNearbyRequest::fNumberOfSurroundingWifis},
        QLSOptionalField<QLSNearbyRequest, int32_t>{21, "technology", &QLSNearbyRequest::fTechnology},
        QLSOptionalField<QLSNearbyRequest, int32_t>{31, "wifiGranularity", &QLSNearbyRequest::fWifiGranularity},
        QLSOptionalField<QLSNearbyRequest, int32_t>{32, "radius", &QLSNearbyRequest::fRadius});
  }

 private:
  int64_t fLatitude = 0;
  int64_t fLongitude = 0;
  QLSOptional<bool> fNeedCellsTowers;
  QLSOptional<int32_t> fNumberOfSurroundingWifis;
  QLSOptional<int32_t> fTechnology;
  QLSOptional<int32_t> fWifiGranularity;
  QLSOptional<int32_t> fRadius;
};
