// GXFenceMonitorNotifier: the notifier the fence monitor and its three
// sub-monitors publish through, with the overrides they share: a
// notification's name is its decimal value, and every registration is
// accepted without starting or stopping any work.
//
// The monitors are member objects of the fence manager, not vended: their
// clients are bound to the notifier object itself and live in its silo
// (the fence manager's). Registration information is an unused string.
//
//   auto client = GXFenceMonitor_Type::Client::create(&monitor, &onMonitor, this, silo);
//   client->registerForNotification(GXFenceMonitor_Type::kNotificationFenceStatusChange);
#pragma once

#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitor_Type.h"

class GXFenceMonitorNotifier
    : public GXNotifier<GXFenceMonitor_Type::Notification, GXFenceMonitor_Type::NotificationData, char, std::string> {
 public:
  using Base =
      GXNotifier<GXFenceMonitor_Type::Notification, GXFenceMonitor_Type::NotificationData, char, std::string>;

  // In `silo`; `name` is "FenceMonitor" or the sub-monitor's class name.
  GXFenceMonitorNotifier(const char* name, std::shared_ptr<GXSilo> silo);

  // "%d" of the value.
  std::string notificationName(const GXFenceMonitor_Type::Notification& notification) override;
  // Always true.
  bool registerForNotificationInternal(const GXFenceMonitor_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXFenceMonitor_Type::Notification& notification) override;
};

// A client of the fence monitor.
class GXFenceMonitor_Type::Client : public GXFenceMonitorNotifier::Client {
 public:
  using GXFenceMonitorNotifier::Client::Client;
  // Bound to `monitor`, in its silo.
  static std::unique_ptr<Client> create(GXFenceMonitorNotifier* monitor, Callback callback, void* context,
                                        std::shared_ptr<GXSilo> silo);
};
