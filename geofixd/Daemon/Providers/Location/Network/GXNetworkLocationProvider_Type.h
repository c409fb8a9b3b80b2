// GXNetworkLocationProvider_Type: the notifications of the network location
// service and their data.
//
//   0 kNotificationQueryResponseCell          an answer located one cell
//   1 kNotificationQueryResponseWifi          an answer located one access point
//   2 kNotificationQueryResponseFinishedCells a request finished, >= 1 cell stored
//   3 kNotificationQueryResponseFinishedWifis a request finished, >= 1 access point stored
//   5 kNotificationQueryResponseFinished      a request finished (always, after 2 and 3)
//   6 kNotificationQueryResponseError         a request failed and is not retried
//   7 kNotificationQueryResponseRetry         a location request failed, a retry is armed
// For 2, 3 and 5 the counts are those stored for the request; otherwise 0.
#pragma once

#include <cstdint>

namespace GXNetworkLocationProvider_Type {

enum Notification : int32_t {
  kNotificationQueryResponseCell = 0,
  kNotificationQueryResponseWifi = 1,
  kNotificationQueryResponseFinishedCells = 2,
  kNotificationQueryResponseFinishedWifis = 3,
  kNotificationQueryResponseFinished = 5,
  kNotificationQueryResponseError = 6,
  kNotificationQueryResponseRetry = 7,
};

struct NotificationData {
  int32_t tag = -1;
  int32_t wifiCount = 0;
  int32_t cellCount = 0;
};

class Client;

}  // namespace GXNetworkLocationProvider_Type
