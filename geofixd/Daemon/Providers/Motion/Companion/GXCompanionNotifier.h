// GXCompanionNotifier: the service "GXCompanionNotifier" that carries motion
// data between this device and a paired watch, and tells its clients when the
// watch comes into or goes out of reach.
//
// Linux offers no paired-device messaging, so the service is not vended here:
// clients made with GXCompanionNotifier_Type::Client::create register nothing
// and hear nothing, and doSync runs its block with null. What clients rely on
// (the notifications, their data, the registration information, the
// connection query) is defined here so that the service fills it in later.
//
//   fCompanionClient = GXCompanionNotifier_Type::Client::create(callback, this, fSilo);
//   fCompanionClient->registerForNotification(GXCompanionNotifier_Type::kNotificationConnectionUpdate);
//   GXCompanionNotifier::doSync([&](GXCompanionNotifier* n) { connected = n && n->isConnected(); });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifier_Type.h"

namespace GXCompanionNotifier_Type {

// Only these values are published.
enum Notification : int32_t {
  kNotificationTrackUpdate = 0,
  kNotificationOdometerCycling = 3,
  kNotificationOdometerElevation = 4,
  kNotificationConnectionUpdate = 5,
  kNotificationOdometerCoarseElevation = 7,
};

// For kNotificationConnectionUpdate: whether the paired device is in reach.
// The odometer notifications (3, 4, 7) carry the entry the phone sent, laid
// out as the odometer notifier's own data.
struct NotificationData {
  bool connected = false;
  GXOdometerNotifier_Type::NotificationData odometer;
};

struct RegistrationInfo {
  // The stride-calibration session whose track a TrackUpdate registrant wants.
  int64_t overriddenSession = 0;
};

class Client;

}  // namespace GXCompanionNotifier_Type

class GXCompanionNotifier
    : public GXNotifier<GXCompanionNotifier_Type::Notification, GXCompanionNotifier_Type::NotificationData, char,
                        GXCompanionNotifier_Type::RegistrationInfo> {
 public:
  static constexpr const char* kServiceName = "GXCompanionNotifier";
  using Block = std::function<void(GXCompanionNotifier*)>;

  explicit GXCompanionNotifier(std::shared_ptr<GXSilo> silo);

  // Runs `block` with the vended notifier in its silo and waits; with null
  // when the service is not vended (always, on this platform).
  static void doSync(const Block& block);

  // Whether the paired device is connected. No transport exists here.
  bool isConnected() const { return false; }

  // The companion notification that carries an odometer notification:
  // OdometerActive 3, Elevation 4, CoarseElevation 7, any other -1.
  static int32_t subscriptionMessageType(int32_t odometerNotification);

  // Runs `block` with the vended notifier in its silo, later; nothing when
  // the service is not vended (always, on this platform).
  static void doAsync(const Block& block);

  // Tells the phone to batch odometer entries. No transport exists here.
  void setBatchMode(bool) {}

 protected:
  std::string notificationName(const GXCompanionNotifier_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXCompanionNotifier_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXCompanionNotifier_Type::Notification&) override { return true; }
};

namespace GXCompanionNotifier_Type {
class Client : public GXCompanionNotifier::Client {
 public:
  using GXCompanionNotifier::Client::Client;

  // A client of the vended "GXCompanionNotifier" whose callback runs in
  // `silo`. Make and destroy it in `silo`.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXCompanionNotifier_Type

// Known to the vendor, never supported here (see the header comment).
class GXCompanionNotifierAdapter final : public GXIntersiloService {
 public:
  static bool isSupported() { return false; }
  static std::shared_ptr<GXSilo> getSilo() { return nullptr; }
  void initInSilo(const std::shared_ptr<GXSilo>&) override {}
  void beginService() override {}
  void endService() override {}
};
