// GXFenceMonitorCell_Type: the client through which the fence monitor
// follows the cell fence monitor ("GXFenceMonitorCell"): bound to the
// sub-monitor object, in its silo (the fence manager's), never looked up by
// name.
//
//   auto client = GXFenceMonitorCell_Type::Client::create(&subMonitor, &onTrigger, this, silo);
//   client->registerForNotification(GXFenceMonitor_Type::kNotificationTriggerReceived);
#pragma once

#include <memory>
#include <utility>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorNotifier.h"

namespace GXFenceMonitorCell_Type {

class Client : public GXFenceMonitorNotifier::Client {
 public:
  using GXFenceMonitorNotifier::Client::Client;
  static std::unique_ptr<Client> create(GXFenceMonitorNotifier* monitor, Callback callback, void* context,
                                        std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>(static_cast<GXNotifierBase*>(monitor), std::move(silo), std::move(callback),
                                    context);
  }
};

}  // namespace GXFenceMonitorCell_Type
