// GXFilteredLocationController: the location source that client sessions
// subscribe to (provider name "filtered"). It sits between its clients and
// the upstream sources (the location controller for local fixes, the streamed
// location provider for fixes from a paired watch's companion) and:
// - passes a fix to a client only when the client moved farther than its
//   distanceFilter from its reference location (the last fix it was given);
//   a fix exactly at the filter distance is not delivered; LocationUnavailable
//   clears the reference of every location level the client holds, so its
//   next fix passes whatever the distance;
// - keeps exactly one upstream subscription, at the finest level any client
//   asked for (Location, then LocationFine, then LocationCoarse);
// - when even the smallest distance filter cannot be exceeded for more than
//   15 s (distance / 250 m/s), switches the upstream requests off after a
//   fix and on again by its request timer;
// - replays the last confident location (GXLastConfidentLocation) to a
//   client that registers for a location level.
// Only the watch of a pair uses streamed fixes; on every other device, this
// platform included, the local source is the only one (states Off,
// LocalOnly, LocalPreferred).
//
// Threading: construct, use and destroy in the controller's silo; every
// operation runs there under the notifier lock (fMutex). Upstream callbacks
// arrive in the silo through their clients. Synchronous questions to the
// upstream (its stored data, its last location) go through the Upstream
// hooks, which enter the upstream's silo synchronously, so the upstream must
// live in another silo. The request timer is a timer of the controller's
// silo.
//
// The upstream is given by hooks so that the controller runs over any
// GXLocationProvider_Type notifier; the daemon's adapter binds them to the
// location controller.
//
//   GXFilteredLocationController::Upstream local;
//   local.createClient = [](auto cb, void* ctx, auto silo) { return makeClientOfUpstream(cb, ctx, silo); };
//   local.getLastLocation = [](GXClientLocation& l) { return askUpstream(l); };
//   auto filtered = std::make_unique<GXFilteredLocationController>(silo, local, GXFilteredLocationController::Upstream{});
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "geofixd/Daemon/Providers/Location/GXLastConfidentLocation.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"
#include "geofixd/Shared/GXDistanceCalc.h"

class GXClientManagerSubscriber;

class GXTimer;

class GXFilteredLocationController : public GXLocationProvider, public GXLastConfidentLocation::INotifier {
 public:
  enum LocationSourceState : int32_t {
    kLocationSourceStateOff = 0,
    kLocationSourceStateStreamingPreferred = 1,
    kLocationSourceStateStreamingOnly = 2,
    kLocationSourceStateLocalPreferred = 3,
    kLocationSourceStateLocalOnly = 4,
  };
  static const char* locationSourceStateName(int32_t state);

  static constexpr double kTravelSpeed = 250;     // m/s
  static constexpr double kMinimumOffTime = 15;   // s
  static constexpr double kStalenessLimit = 1;    // s

  using SubscriptionModifier = std::function<void(const Notification&, bool)>;

  // One upstream source. Hooks left empty answer false / make no client.
  struct Upstream {
    std::function<std::unique_ptr<GXLocationProvider_Type::Client>(
        GXLocationProvider_Type::Client::Callback, void*, std::shared_ptr<GXSilo>)>
        createClient;
    std::function<bool(const Notification&, NotificationData&)> getNotification;
    std::function<bool(GXClientLocation&)> getLastLocation;
    std::function<bool()> isLocationUnavailableSent;
  };

  // In `silo`. `streamingDevice`: this is the watch of a pair (streamed
  // fixes may be chosen).
  GXFilteredLocationController(std::shared_ptr<GXSilo> silo, Upstream local, Upstream streamed,
                               bool streamingDevice = false);
  ~GXFilteredLocationController() override;

  // ---- GXLocationProvider, overridden ----
  bool registerForNotification(int32_t client, const Notification& notification) override;
  bool registerForNotification(int32_t client, const Notification& notification, const RegInfo& info) override;
  bool unregisterForNotification(int32_t client, const Notification& notification) override;
  bool getNotification(const Notification& notification, NotificationData& data) override;
  bool registerForNotificationInternal(const Notification& notification) override;
  bool unregisterForNotificationInternal(const Notification& notification) override;
  bool shouldNotifyClient(int32_t client, const Notification& notification, const NotificationData& data,
                          const char& info, RegInfo& registration) override;
  bool getLastLocation(GXClientLocation& location) override;
  bool isLocationUnavailableSent() override;
  void setSimulationEnabled(bool enabled) override;
  void storeLastLocation(const GXClientLocation& location) override;

  // ---- GXLastConfidentLocation::INotifier ----
  void lastConfidentLocationNotification(GXTypeLocation& location) override;

  // Location services switched on or off / reset (from the client manager).
  void onLocationServicesStatus(bool enabled);
  void onLocationServicesReset();

  // The request timer's work (the timer calls it).
  void onRequestTimer();

  // ---- inspection, in the silo ----
  double distanceFilter() const { return fDistanceFilter; }
  double requestInterval() const { return fRequestInterval; }
  double wakeInterval() const { return fWakeInterval; }
  double requestTimerFireTime() const;
  int32_t locationSourceState() const { return fLocationSourceState; }
  const std::map<Notification, bool>& localRegistrations() const { return fLocalRegistrations; }
  const std::map<Notification, bool>& streamedRegistrations() const { return fStreamedRegistrations; }
  GXLastConfidentLocation& lastConfidentLocation() { return fLastConfidentLocation; }

 private:
  void initializeModifierFunctions();
  void checkMinimumDistanceFilter();
  // `local`: from the location controller, which also hands the fix to the
  // leech clients through their pass-through.
  void onLocationNotification(const Notification& notification, const NotificationData& data, bool local);
  void onLocalLocationNotification(int32_t client, const Notification& notification, const NotificationData& data);
  void onStreamedLocationNotification(int32_t client, const Notification& notification,
                                      const NotificationData& data);
  double nextLocationRequestTime(const GXClientLocation& location);
  // What a source last gave for the request pause to be judged by.
  struct SourceFix {
    GXClientLocation last;
    // A level was registered there anew and nothing has come since: the
    // source's kept fix may come first, re-stamped.
    bool awaitingKeptCopy = false;
  };
  // The fix the request pause is judged by: the source's last one when `fix`
  // is only its re-stamped copy (the source's kept fix, as asked for, or the
  // first delivery after a new registration), else `fix`, which becomes the
  // last one.
  const GXClientLocation& judgedFix(const GXClientLocation& fix, SourceFix& source, bool keptFix);
  void scheduleWake();
  void cancelWake();
  // Takes (add) or releases the daemon status's power keep-alive of this
  // controller, synchronously in its silo; false when none was taken.
  bool powerKeepAlive(bool add);

  void changeLocationSourceState(int32_t state);
  void startLocationForProvider(const SubscriptionModifier& modifier);
  void unregisterAllLocationNotifications();
  void updateLocationSourceState();
  // A level of `registrations` is on, and it is not the finest level asked for.
  bool offTheFinestLevel(const std::map<Notification, bool>& registrations);
  void applyLocationSourceState();
  void updateStateForSourceNotification(const Notification& notification, int32_t preferred, int32_t only);

  bool hasClients(Notification notification);
  bool hasLocationClients();
  SubscriptionModifier makeModifier(std::map<Notification, bool>* registrations, SourceFix* source,
                                    std::unique_ptr<GXLocationProvider_Type::Client>* client);

  GXDistanceCalc fDistanceCalc;
  Upstream fLocal;
  Upstream fStreamed;
  bool fStreamingDevice;
  std::unique_ptr<GXLocationProvider_Type::Client> fLocalClient;
  std::unique_ptr<GXLocationProvider_Type::Client> fStreamedClient;
  GXLastConfidentLocation fLastConfidentLocation;
  // Location services switched on or off and reset, from the client manager
  // (absent when the manager is not vended).
  std::unique_ptr<GXClientManagerSubscriber> fClientManagerClient;
  // While a registration hands on the cached fix: the registering client
  // (-1, every client, otherwise).
  int32_t fConfidentLocationTarget = -1;
  // While a local fix is published as Location: its leech level is left out.
  bool fPublishingLocalFix = false;
  std::shared_ptr<GXTimer> fRequestTimer;
  double fDistanceFilter = -1;
  double fRequestInterval = -1;
  std::map<Notification, bool> fLocalRegistrations;
  std::map<Notification, bool> fStreamedRegistrations;
  SourceFix fLocalFix;
  SourceFix fStreamedFix;
  double fWakeInterval = -1;
  double fWakeDate = -1;  // < 0: no wake scheduled
  int32_t fLocationSourceState = kLocationSourceStateOff;
  SubscriptionModifier fLocalModifier;
  SubscriptionModifier fStreamedModifier;
};
