// GXOperatorSettings: the read-only view of the operator bundle's settings,
// the preferences domain "com.zarvo.operator" of "mobile". Reloaded on the
// system-wide notification "NewOperatorNotification" (delivered on the main
// run loop, then run synchronously in the service's silo); each successful
// reload publishes kNotificationOperatorSettingsChanged (empty data). Writes
// are refused. isUnknownBundle tells whether the domain's file links into
// the placeholder "Unknown.bundle".
//
// Vended as "GXOperatorSettings" (adapter GXOperatorSettingsAdapter) in the
// silo "GXOperatorSettingsSilo"; never retired.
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

namespace GXOperatorSettings_Type {
enum Notification : int32_t { kNotificationOperatorSettingsChanged = 0 };
class Client;
}  // namespace GXOperatorSettings_Type

class GXOperatorSettings
    : public GXPreferences,
      public GXNotifier<GXOperatorSettings_Type::Notification, GXNotifier_Type::NotificationData, char, char> {
 public:
  using Block = std::function<void(GXOperatorSettings*)>;
  static constexpr const char* kDomain = "com.zarvo.operator";
  static constexpr const char* kNewOperatorNotification = "NewOperatorNotification";

  explicit GXOperatorSettings(std::shared_ptr<GXSilo> silo);
  ~GXOperatorSettings() override;

  void setInternal(const std::string& key, const plat::ValueRef& value) override;
  std::string notificationName(const GXOperatorSettings_Type::Notification& n) override;
  bool registerForNotificationInternal(const GXOperatorSettings_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXOperatorSettings_Type::Notification&) override { return true; }

  void onOperatorChangeNotification();
  bool isUnknownBundle();

 private:
  uint64_t fObserver = 0;
  // Last: a notification already under way when the settings are destroyed
  // finds them gone.
  GXWeakFactory<GXOperatorSettings> fWeak{this, fSilo};
};

class GXOperatorSettingsProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXOperatorSettings::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  // Runs the block with the service; answers false.
  virtual bool syncgetDoSync(Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};

class GXOperatorSettingsClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXOperatorSettingsAdapter
    : public GXServiceAdapter<GXOperatorSettingsAdapter, GXNotifierServiceAdapter, GXOperatorSettingsProtocol> {
 public:
  static constexpr const char* kSiloName = "GXOperatorSettingsSilo";
  static bool isSupported() { return true; }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXOperatorSettings* adaptee() const;
};

namespace GXOperatorSettings_Type {
class Client : public GXOperatorSettings::Client {
 public:
  using GXOperatorSettings::Client::Client;
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>("GXOperatorSettings", std::move(silo), std::move(callback), context);
  }
};
}  // namespace GXOperatorSettings_Type
