// GXTimeZoneManager: sets the device's time zone from its location. It
// looks usable fixes up in the time zone database (GXTimeZoneDatabase),
// decides whether the zone found is certain enough to replace the current
// one, and reports it to the platform's time service as the zone of the
// source "Location" (plat::timeservice). The host's own zone is never set.
//
// Which fixes it sees:
// - active mode (the time service's location time-zone mode 2): the
//   location controller's bystander fixes, and every MaximumCheckInterval
//   (or after a failure, airplane mode, reachability) a continuous attempt
//   of ContinuousVodeduzuZuration seconds with fixes it asks for itself
//   under the system service "TimeZone";
// - passive mode (1): nothing but such attempts, which then start only on
//   "AutomaticTimeZoneUpdateNeeded" or when airplane mode ends.
// It runs only while location services are on and "TimeZone" is
// authorized (status 3); otherwise the location source is marked
// unavailable. An attempt with retry that ends without a good-enough fix
// is a failure: "AutomaticTimeZoneUpdateFailed" is posted and the start
// timer checks again MinimumRetryDelay later, MaximumRetryDelay from
// MaxFailures failures on. The zone handed over last is kept as
// "PreviousTimeZone" in the daemon cache across restarts (written only
// while location services are on and the service is authorized).
//
// Contract: made, called and destroyed in its silo
// ("GXTimeZoneManagerSilo"); run-loop timers and system-wide notifications
// arrive on the main thread and hop into the silo synchronously. The
// Environment replaces the parts that tests drive by hand.
//
//   auto manager = std::make_unique<GXTimeZoneManager>(silo);   // in silo
//   ...
//   manager->endService();
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"

class GXSilo;
class GXTimeZoneDatabase;
class GXServiceLocationProvider;
class GXPersistentTimer;
namespace plat {
class RunLoopTimer;
}

class GXTimeZoneManager {
 public:
  static constexpr const char* kServiceName = "GXTimeZoneManager";
  static constexpr const char* kServiceIdentity = "TimeZone";
  static constexpr const char* kUpdateNeededNotification = "AutomaticTimeZoneUpdateNeeded";
  static constexpr const char* kUpdateFailedNotification = "AutomaticTimeZoneUpdateFailed";
  static constexpr const char* kPreviousTimeZoneKey = "PreviousTimeZone";

  enum ContinuousLocationMode : int32_t {
    kContinuousLocationModeOff = 0,
    kContinuousLocationModeActive = 1,
    kContinuousLocationModeActiveWithRetry = 2,
  };

  // The "GXTimeZoneManager." settings, with their defaults.
  struct Settings {
    double maximumTimeZoneChangeSpeed = 125;
    double maximumTimeZoneChangeAccuracy = 100000;
    double startDelay = 60;
    double maxLocationDelay = 180;
    int32_t maxFailures = 2;
    double minimumRetryDelay = 60;
    double maximumRetryDelay = 3600;
    double maximumVerifyInterval = 600;
    double maximumCheckInterval = 3600;
    double earlyCheckProportion = 0.75;
    double continuousLocationDuration = 60;
    double reportPreviousTimezoneInterval = 1200;
    double reachabilityRetryInterval = 900;
    static Settings read();
  };

  struct Environment {
    // Default: GXTimeZoneDatabase::instance().
    GXTimeZoneDatabase* database = nullptr;
    // Default: the "TimeZone" provider's.
    std::function<int32_t()> authorizationStatus;
    std::function<bool(GXClientLocation&)> retrieveLocation;
    // False: no notifier clients (the caller delivers notifications with
    // the on... operations); the registration flags are still kept.
    bool subscribe = true;
  };

  explicit GXTimeZoneManager(std::shared_ptr<GXSilo> silo);
  GXTimeZoneManager(std::shared_ptr<GXSilo> silo, Environment environment);
  ~GXTimeZoneManager();
  GXTimeZoneManager(const GXTimeZoneManager&) = delete;
  GXTimeZoneManager& operator=(const GXTimeZoneManager&) = delete;

  // Keeps the current zone as "PreviousTimeZone" where allowed; stops the
  // run-loop timers.
  void endService();

  // What the clients, timers and observers deliver (in the silo).
  void onLocationNotification(GXLocationProvider_Type::Notification notification,
                              const GXLocationProvider_Type::NotificationData& data);
  void onStatusNotification(GXDaemonStatus_Type::Notification notification,
                            const GXDaemonStatus_Type::NotificationData& data);
  void onManagerNotification(int32_t notification);
  void onTelephonyNotification(const std::string& name);
  void onTimeZoneModeChanged();
  void onUpdateNeeded();
  void reloadSettings();

  // State (tests).
  int32_t continuousMode() const { return fContinuousMode; }
  int32_t failureCount() const { return fFailureCount; }
  bool active() const { return fActive; }
  bool registeredFor(GXLocationProvider_Type::Notification notification) const;
  const std::string& currentZone() const { return fCurrentZone; }
  const std::string& unconfirmedZone() const { return fUnconfirmedZone; }
  double borderDistance() const { return fBorderDistance; }
  const Settings& settings() const { return fSettings; }
  // When the start timer fires next (reference time; never: the largest double).
  double startTimerFireDate() const;

 private:
  void checkStatus();
  int32_t timeZoneMode();
  void refreshTimeZoneMode();
  void startPassive();
  void startActive();
  void enterActiveMode();
  void exitActiveMode();
  void stop();
  void onActiveModeTimer();
  void enterContinuousLocationMode(int32_t mode, bool restart);
  void exitContinuousLocationMode();
  void onContinuousTimer();
  void onStartTimer();
  void onReachabilityTimer();
  void handleNewLocation(const GXClientLocation& location, bool forced);
  bool shouldSetSystemTimeZone(const std::string& zone, const GXClientLocation& location, double& distance);
  bool setTimeZoneIfAppropriate(const std::string& zone, const GXClientLocation& location);
  bool setSystemTimeZone(const std::string& zone);
  void locationFailed(bool exiting);
  bool authorized();
  GXTimeZoneDatabase* database();
  void registerService(GXLocationProvider_Type::Notification notification);
  void unregisterService(GXLocationProvider_Type::Notification notification);
  std::shared_ptr<plat::RunLoopTimer> makeTimer(void (GXTimeZoneManager::*handler)());
  void removeCacheKeys();

  std::shared_ptr<GXSilo> fSilo;
  Environment fEnvironment;
  Settings fSettings;
  GXTimeZoneDatabase* fDatabase = nullptr;
  std::unique_ptr<GXServiceLocationProvider> fServiceProvider;
  struct Clients;
  std::unique_ptr<Clients> fClients;
  double fBorderDistance = -1;
  double fUnconfirmedBorderDistance = -1;
  std::string fCurrentZone;
  std::string fUnconfirmedZone;
  double fLastReportTime = 0;
  GXClientLocation fLastUsedLocation;
  GXClientLocation fUnconfirmedLocation;
  GXClientLocation fBestContinuousLocation;
  int32_t fContinuousMode = kContinuousLocationModeOff;
  int32_t fFailureCount = 0;
  bool fActive = false;
  // The last setTimeZoneIfAppropriate could not bill its fix.
  bool fBillingFailed = false;
  std::shared_ptr<plat::RunLoopTimer> fStartTimer;
  std::unique_ptr<GXPersistentTimer> fActiveModeTimer;
  std::shared_ptr<plat::RunLoopTimer> fContinuousTimer;
  int32_t fTimeZoneMode = -1;
  double fLastReachabilityAttempt = -1;
  std::shared_ptr<plat::RunLoopTimer> fReachabilityTimer;
  std::array<bool, GXLocationProvider_Type::kNotificationCount> fRegistrations{};
  uint64_t fModeObserver = 0;
  uint64_t fUpdateNeededObserver = 0;
  GXWeakFactory<GXTimeZoneManager> fWeak;  // last member
};
