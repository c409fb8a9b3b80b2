// GXMotionStateMediator_Type: the motion state mediator's notifications as
// its clients see them, and the client bound to the vended
// "GXMotionStateMediator".
//
// Notifications: 0 a mediated activity, published for every coprocessor
// motion state (MediatedMotionActivity); 1 a workout session's override set
// (overrideAction 1) or cleared (0) (MotionOverride).
//
//   auto client = GXMotionStateMediator_Type::Client::create(&onMediated, this, silo);
//   client->registerForNotification(GXMotionStateMediator_Type::kNotificationMediatedActivitySpectator);
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelFeatures.h"

namespace GXMotionStateMediator_Type {

enum Notification : int32_t {
  kNotificationMediatedActivitySpectator = 0,
  kNotificationActivityOverride = 1,
};

struct MediatedMotionActivity {
  double startTime;           // reference time of the activity below
  GXMotionActivity activity;  // the override's while one is set, else the steadied one
  GXKestrelFeatures kestrelFeatures;
  bool sessionActive;
  bool isBatched;  // came as an earlier state of a batch
};

struct MotionOverride {
  int32_t overrideAction;  // 1 set, 0 cleared
  GXMotionActivity activity;  // the effective activity right after the change
};

union NotificationData {
  NotificationData() : mediated{} {}
  MediatedMotionActivity mediated;
  MotionOverride motionOverride;
};

inline constexpr const char* kServiceName = "GXMotionStateMediator";

class Client : public GXNotifier<Notification, NotificationData, char, char>::Client {
 public:
  using GXNotifier<Notification, NotificationData, char, char>::Client::Client;
  // In `silo`; make and destroy it there.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>(kServiceName, std::move(silo), std::move(callback), context);
  }
};

}  // namespace GXMotionStateMediator_Type
