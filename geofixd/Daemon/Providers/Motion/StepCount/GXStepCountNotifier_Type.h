// GXStepCountNotifier_Type: the step-count service's notifications as its
// clients see them, and the client bound to the vended
// "GXStepCountNotifier". Where the service is not vended a client registers
// nothing and is never called.
//
// Notification 0: a step entry as stored, its `count` the cumulative step
// count, with its record id and the database identifier in `sourceId`.
//
//   auto client = GXStepCountNotifier_Type::Client::create(&onSteps, this, silo);
//   client->registerForNotification(GXStepCountNotifier_Type::kNotificationStepCount);
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountEntry.h"

namespace GXStepCountNotifier_Type {

enum Notification : int32_t { kNotificationStepCount = 0, kNotificationStepCountUpdate = kNotificationStepCount };

struct NotificationData {
  GXStepCountEntry entry;
};

inline constexpr const char* kServiceName = "GXStepCountNotifier";

class Client : public GXNotifier<Notification, NotificationData, char, char>::Client {
 public:
  using GXNotifier<Notification, NotificationData, char, char>::Client::Client;
  // In `silo`; make and destroy it there.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>(kServiceName, std::move(silo), std::move(callback), context);
  }
};

}  // namespace GXStepCountNotifier_Type
