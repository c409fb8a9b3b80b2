// GXAppMonitor: tells the rest of the daemon what applications do: run-state
// changes, installs and removals, quits from the application switcher, and
// an application staying in the foreground for five seconds.
//
// A notifier (GXNotifier) in the silo "GXAppMonitorSilo", vended as
// "GXAppMonitor" (GXAppMonitorAdapter). Events come from the platform
// stand-in (plat::apps, AppEvents.h): system-wide notifications whose
// payloads wait in a spool. Their callbacks run on the main run loop, outside
// the silo, and run the handler synchronously in the silo under the
// notifier's lock. The state-change observation lives from construction to
// shutdown; the install, removal and quit observations only while a client
// is registered for 7, 8 or 9. Publications go to the clients registered at
// that moment and are not remembered.
//
// Bad events never stop the monitor: a missing or unknown state publishes
// nothing; a missing pid or bundle identifier publishes -1 or ""; an
// unreadable element of "bundleIDs" is reported with GXLOG_ERROR and the
// others are published.
//
// The static queries ask the application registry stand-in directly; they
// take no lock and may run anywhere.
//
//   auto client = GXAppMonitor_Type::Client::create(&onApp, this, mySilo);
//   client->registerForNotification(GXAppMonitor_Type::kNotificationForegroundRunning);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXAppMonitor_Type.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "platform/apps/AppRegistry.h"
#include "platform/value/Value.h"

class GXAppMonitor
    : public GXNotifier<GXAppMonitor_Type::Notification, GXAppMonitor_Type::NotificationData, char, char> {
 public:
  static constexpr double kForegroundDelay = 5.0;

  explicit GXAppMonitor(std::shared_ptr<GXSilo> silo);
  ~GXAppMonitor() override;

  // The running service's monitor (owned by its adapter), or null while the
  // service is not running; `silo` is not used.
  static GXAppMonitor* instance(const std::shared_ptr<GXSilo>& silo);
  // Runs block with the vended monitor in its silo; false when it did not run.
  static bool doSync(const std::function<void(GXAppMonitor*)>& block);

  void shutdown() override;
  std::string notificationName(const GXAppMonitor_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXAppMonitor_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXAppMonitor_Type::Notification& notification) override;

  // Event handlers, in the silo (they take the lock).
  void onApplicationStateChanged(const plat::ValueRef& event);
  void onApplicationRegistered(const plat::ValueRef& event);
  void onApplicationUnregistered(const plat::ValueRef& event);
  void onAppSwitcherQuitApp(const plat::ValueRef& object);
  void onForegroundTimer();

  // True when a foreground application is known.
  bool getForegroundApp(GXAppMonitor_Type::NotificationData& out);
  double foregroundTimerFireTime() const { return fForegroundTimer ? fForegroundTimer->nextFireTime() : 0; }

  static GXAppMonitor_Type::AppType getAppType(const std::string& bundleId);
  static bool isApplicationInstalled(const std::string& identifier);
  static bool isAppExtension(const std::string& identifier);
  static std::optional<std::string> getBundlePath(const std::string& bundleId);
  // A value of the installed application's Info dictionary, read from its
  // bundle; null when the application or the key is not there.
  static plat::ValueRef copyInfoDictionaryValue(const std::string& bundleId, const std::string& key);
  // False when the installation of an identifier could not be told (the
  // applications could not be read): that identifier is in neither list.
  static bool partitionByInstallation(const std::vector<std::string>& identifiers, std::vector<std::string>& notInstalled,
                                      std::vector<std::string>& installed);

 private:
  void observe(const char* name, uint64_t& token, void (GXAppMonitor::*handler)(const plat::ValueRef&),
               const char* payloadKey);
  void stopObserving(uint64_t& token);
  void publishList(const plat::ValueRef& event, GXAppMonitor_Type::Notification notification);
  void publish(GXAppMonitor_Type::Notification notification, const GXAppMonitor_Type::NotificationData& data);

  std::shared_ptr<GXSilo> fMonitorSilo;
  std::shared_ptr<GXTimer> fForegroundTimer;
  GXAppMonitor_Type::NotificationData fForegroundApp;
  uint64_t fStateToken = 0;
  uint64_t fRegisteredToken = 0;
  uint64_t fUnregisteredToken = 0;
  uint64_t fQuitToken = 0;
  // Last; invalidated at shutdown so a late platform callback or timer does nothing.
  GXWeakFactory<GXAppMonitor> fWeak{this, fMonitorSilo};
};

// The registry's record of an application; none (and an error record) when
// there is none.
std::optional<plat::apps::ApplicationRecord> GXAppMonitorGetApplicationRecord(const std::string& bundleId);

namespace GXAppMonitor_Type {
class Client : public GXAppMonitor::Client {
 public:
  using GXAppMonitor::Client::Client;
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>("GXAppMonitor", std::move(silo), std::move(callback), context);
  }
};
}  // namespace GXAppMonitor_Type
