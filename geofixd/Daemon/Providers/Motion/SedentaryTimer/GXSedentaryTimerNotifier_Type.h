// GXSedentaryTimerNotifier_Type: the sedentary timer's notification as its
// clients see it, and the client bound to the vended
// "GXSedentaryTimerNotifier".
//
// Notification 0: the alarms recorded since the last publication, oldest
// first (one, as each is stored; on a first registration every one since the
// last publication). Publications are not kept for later clients.
//
//   auto client = GXSedentaryTimerNotifier_Type::Client::create(&onAlarms, this, silo);
//   client->registerForNotification(GXSedentaryTimerNotifier_Type::kNotificationSedentaryAlarm);
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryAlarmData.h"

namespace GXSedentaryTimerNotifier_Type {

enum Notification : int32_t { kNotificationSedentaryAlarm = 0 };

using NotificationData = std::vector<GXSedentaryAlarmData>;

inline constexpr const char* kServiceName = "GXSedentaryTimerNotifier";

class Client : public GXNotifier<Notification, NotificationData, char, char>::Client {
 public:
  using GXNotifier<Notification, NotificationData, char, char>::Client::Client;
  // In `silo`; make and destroy it there.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>(kServiceName, std::move(silo), std::move(callback), context);
  }
};

}  // namespace GXSedentaryTimerNotifier_Type
