// GXNotifierServiceClientProtocol: the outbound (client) protocol of every
// notifier service, and the base of each service's own client protocol
// (e.g. GXTimeManagerClientProtocol, which declares nothing more).
//
// onNotificationWithData is asynchronous: the notifier queues it through the
// proxy end leading back to a client, and it runs in the client's silo on the
// client's GXNotifierClientAdapter, only while that adapter is valid. The
// data is shared by every delivery of one publication and is read-only.
//
//   coparty->async(&GXNotifierServiceClientProtocol::onNotificationWithData, 3, data);
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"

class GXNotifierData;
class GXNotifierDataList;

class GXNotifierServiceClientProtocol : public virtual GXIntersiloClientProtocol {
 public:
  virtual void onNotificationWithData(int32_t notification, const std::shared_ptr<GXNotifierData>& data) = 0;
  // Several publications of one notification in a row (the items of `list`
  // at `items`), each as onNotificationWithData would deliver it, in order.
  virtual void onNotificationsWithData(int32_t notification, const std::shared_ptr<GXNotifierDataList>& list,
                                       const std::vector<uint32_t>& items) = 0;

  static const GXIntersiloProtocol& protocol();
};
