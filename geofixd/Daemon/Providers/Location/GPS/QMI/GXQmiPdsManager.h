// GXQmiPdsManager: the baseband modem's position (PDS) client manager, as far
// as cell positioning needs it: PPM reports (notification 5) and the switch
// that turns them on or off.
//
// The modem's QMI service is not started on this platform: the vendor knows
// "GXQmiPdsManager" by name but answers isSupported false, so a
// GXQmiPdsManager_Type::Client has no proxy and is never called, and doSync
// runs its block with null. The baseband positioning issue fills the rest in.
//
//   GXQmiPdsManager::doSync([](GXQmiPdsManager* m) { if (m) m->sendSetPpmReportingState(true, 5); });
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Providers/Location/GPS/QMI/GXQmiClientManager_Type.h"

class GXQmiPdsManager
    : public GXNotifier<GXQmiClientManager_Type::Notification, GXQmiClientManager_Type::NotificationData, char,
                        GXQmiClientManager_Type::RegInfo> {
 public:
  static constexpr const char* kServiceName = "GXQmiPdsManager";
  using Block = std::function<void(GXQmiPdsManager*)>;

  explicit GXQmiPdsManager(std::shared_ptr<GXSilo> silo);

  // Runs the block with the running manager in its silo; with null while none
  // runs (always, on this platform).
  static void doSync(const Block& block);

  std::string notificationName(const GXQmiClientManager_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXQmiClientManager_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXQmiClientManager_Type::Notification&) override { return true; }

  // Switches the modem's PPM reports on (every `period` seconds) or off.
  void sendSetPpmReportingState(bool enable, int period);
  bool isPpmReportingEnabled() const { return fPpmReporting; }

 private:
  bool fPpmReporting = false;
};

// The vendor's entry for "GXQmiPdsManager": known by name, not supported.
class GXQmiPdsManagerAdapter final : public GXIntersiloService {
 public:
  static bool isSupported() { return false; }
  static std::shared_ptr<GXSilo> getSilo() { return nullptr; }
  void initInSilo(const std::shared_ptr<GXSilo>&) override {}
  void beginService() override {}
  void endService() override {}
};

namespace GXQmiPdsManager_Type {
class Client : public GXQmiPdsManager::Client {
 public:
  using GXQmiPdsManager::Client::Client;
  // Bound to the vended "GXQmiPdsManager" (no proxy while it is not supported).
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXQmiPdsManager_Type
