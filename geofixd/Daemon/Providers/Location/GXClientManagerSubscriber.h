// GXClientManagerSubscriber: a client of the vended client manager
// ("GXClientManager") for services below the daemon core: the notifier's own
// client class over the manager's plain notification types, reached by the
// vended name, so nothing of the manager's code is linked by its users.
//
//   auto client = std::make_unique<GXClientManagerSubscriber>(GXClientManagerSubscriber::kService, silo,
//       [](int32_t, const GXClientManager_Type::Notification& n, const GXClientManager_Type::NotificationData& d,
//          void* context) { ... }, context);
//   client->registerForNotification(GXClientManager_Type::kNotificationLocationServicesStatus);
#pragma once

#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"

class GXClientManagerSubscriber
    : public GXNotifier<GXClientManager_Type::Notification, GXClientManager_Type::NotificationData, char,
                        char>::Client {
 public:
  static constexpr const char* kService = "GXClientManager";
  using GXNotifier<GXClientManager_Type::Notification, GXClientManager_Type::NotificationData, char,
                   char>::Client::Client;
};
