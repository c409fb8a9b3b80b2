// GXCarrierSettings: the read-only view of the carrier bundle's settings, the
// preferences domain "com.zarvo.carrier" of "mobile". Reloaded whenever the
// telephony server announces a new carrier's settings; each successful reload
// publishes kNotificationCarrierSettingsChanged (empty data) so that clients
// re-read the keys they need with their own defaults. Writes are refused.
//
// Vended as "GXCarrierSettings" (adapter GXCarrierSettingsAdapter) in the
// silo "GXCarrierSettingsSilo".
//
//   proxy->syncget(&GXCarrierSettingsProtocol::syncgetDoSync,
//                  GXCarrierSettingsProtocol::Block([&](GXCarrierSettings* s) {
//                    s->get("LocationServicesAvailable", available, -1); }));
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Utilities/GXPreferences.h"
#include "geofixd/Shared/GXTelephonyService.h"

namespace GXCarrierSettings_Type {
enum Notification : int32_t { kNotificationCarrierSettingsChanged = 0 };
class Client;
}  // namespace GXCarrierSettings_Type

class GXCarrierSettings
    : public GXPreferences,
      public GXNotifier<GXCarrierSettings_Type::Notification, GXNotifier_Type::NotificationData, char, char> {
 public:
  using Block = std::function<void(GXCarrierSettings*)>;
  static constexpr const char* kDomain = "com.zarvo.carrier";

  // In the silo. Listens to the vended telephony service, or to `telephony`
  // directly when given (a service in this same silo).
  explicit GXCarrierSettings(std::shared_ptr<GXSilo> silo, GXTelephonyService* telephony = nullptr);
  ~GXCarrierSettings() override;

  void setInternal(const std::string& key, const plat::ValueRef& value) override;
  std::string notificationName(const GXCarrierSettings_Type::Notification& n) override;
  bool registerForNotificationInternal(const GXCarrierSettings_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXCarrierSettings_Type::Notification&) override { return true; }

  void onTelephonyNotification(const GXTelephonyService_Type::Notification& notification);

 private:
  std::unique_ptr<GXTelephonyService_Type::Client> fTelephonyClient;
  // Last: a telephony notification still queued finds destroyed settings gone.
  GXWeakFactory<GXCarrierSettings> fWeak{this, fSilo};
};

class GXCarrierSettingsProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXCarrierSettings::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  // Runs the block with the service; answers false.
  virtual bool syncgetDoSync(Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};

class GXCarrierSettingsClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXCarrierSettingsAdapter
    : public GXServiceAdapter<GXCarrierSettingsAdapter, GXNotifierServiceAdapter, GXCarrierSettingsProtocol> {
 public:
  static constexpr const char* kSiloName = "GXCarrierSettingsSilo";
  static bool isSupported() { return true; }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXCarrierSettings* adaptee() const;
};

namespace GXCarrierSettings_Type {
class Client : public GXCarrierSettings::Client {
 public:
  using GXCarrierSettings::Client::Client;
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>("GXCarrierSettings", std::move(silo), std::move(callback), context);
  }
};
}  // namespace GXCarrierSettings_Type
