// GXLocationProvider: the base class of every location provider and of both
// location controllers, a notifier (GXNotifier.h) over the location
// notifications of GXLocationProvider_Type.
//
// On top of the template it adds:
// - the enable switch: the daemon setting "LocationProviders" (a dictionary of
//   booleans keyed by provider name; absent = enabled). A disabled provider
//   runs but publishes nothing but XtraFileAvailable.
// - simulation gating: with simulation on only simulated location data passes,
//   with it off simulated data is dropped.
// - validation of every published Location: coordinates within -90..90 and
//   -180..180 (NaN fails), never <0,0>, and with verticalAccuracy >= 0 an
//   altitude strictly between -500 and 1000000 m. An invalid fix is logged at
//   ERROR (error convention) and dropped.
// - fan-out: a valid Location goes first to LocationSpectator, Bystander,
//   Coarse, Fine and Leech, then to Location; registrations for LocationFine
//   and LocationCoarse are stored as registrations for Location; the
//   per-client filter makes a client registered at several levels receive a
//   fix once, at its strongest level.
// - LocationUnavailable bookkeeping: sent once until a live fix (now <
//   timestamp + lifespan), a clear or a simulation change re-arms it.
// - re-stamping of restored locations (getNotification) to the current time,
//   within what is left of their lifespan by their age (ageOf).
//
// Threading: everything runs in the provider's silo under fMutex (the
// notifier's recursive lock); notifyClientsWithData asserts that the caller
// holds it, every other operation takes it itself. Clients in other silos get
// copies in their own silos through the template. Times are the platform's
// absolute time in seconds (GXCommonGetCurrentReferenceTime).
//
//   class GXWifiProvider : public GXLocationProvider {
//    public:
//     explicit GXWifiProvider(std::shared_ptr<GXSilo> silo) : GXLocationProvider("wifi", std::move(silo)) {}
//     void onFix(const GXClientLocation& fix) {
//       GXMutexGuard guard(fMutex);
//       GXLocationProvider_Type::NotificationData data;
//       data.location = fix;
//       notifyClientsWithData(GXLocationProvider_Type::kNotificationLocation, data, true, -1, false);
//     }
//   };
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"

class GXLocationProvider
    : public GXNotifier<GXLocationProvider_Type::Notification, GXLocationProvider_Type::NotificationData, char,
                        GXLocationProvider_Type::RegInfo> {
 public:
  using Base = GXNotifier<GXLocationProvider_Type::Notification, GXLocationProvider_Type::NotificationData, char,
                          GXLocationProvider_Type::RegInfo>;
  using Notification = GXLocationProvider_Type::Notification;
  using NotificationData = GXLocationProvider_Type::NotificationData;
  using RegInfo = GXLocationProvider_Type::RegInfo;

  // The listener end of a location provider; adds only its own type identity.
  class Client : public Base::Client {
   public:
    using Base::Client::Client;
  };

  // In `silo`. `name` is the provider's key in "LocationProviders" and its
  // name in logs ("controller", "filtered", "wifi", ...).
  GXLocationProvider(const char* name, std::shared_ptr<GXSilo> silo);
  ~GXLocationProvider() override;

  // ---- the template's operations, overridden ----
  void shutdown() override;
  bool registerForNotification(int32_t client, const Notification& notification) override;
  bool registerForNotification(int32_t client, const Notification& notification, const RegInfo& info) override;
  bool unregisterForNotification(int32_t client, const Notification& notification) override;
  void clearNotification(const Notification& notification) override;
  bool getNotification(const Notification& notification, NotificationData& data) override;
  void notifyClientsWithData(const Notification& notification, const NotificationData& data, bool keep,
                             int32_t client, bool simulated) override;
  std::string notificationName(const Notification& notification) override;
  bool registerForNotificationInternal(const Notification& notification) override;
  bool unregisterForNotificationInternal(const Notification& notification) override;
  bool shouldNotifyClient(int32_t client, const Notification& notification, const NotificationData& data,
                          const char& info, RegInfo& registration) override;

  // ---- the provider's own ----
  virtual void start();
  // Replaces the RegInfo of a registered client; false (and logged) when the
  // client is not registered for the notification.
  virtual bool updateRegistrationInfoForClient(int32_t client, const Notification& notification,
                                               const RegInfo& info);
  // The location of the stored Location data, if any.
  virtual bool getLastLocation(GXClientLocation& location);
  virtual bool isLocationUnavailableSent();
  // Publishes `location` as Location with its companion record (by default
  // the empty one).
  virtual void sendSimulatedLocation(const GXClientLocation& location,
                                     const GXClientLocationPrivate& companion = GXClientLocationPrivate());
  virtual void sendSimulatedLocationUnavailable();
  virtual void setSimulationEnabled(bool enabled);
  virtual bool isSimulationEnabled();
  // Stores `location` as the last data of the location levels without sending it.
  virtual void storeLastLocation(const GXClientLocation& location);
  // The same for the published levels only (Location, LocationCoarse,
  // LocationFine, LocationSpectator, LocationBystander): LocationUnfiltered
  // keeps its own.
  void storePublishedLocation(const GXClientLocation& location);
  virtual void clearLastLocation();

  // Reads "LocationProviders"[name]: true when the setting decided (enabled
  // then holds its value), false when it is absent (enabled unchanged).
  bool checkEnable(const char* name);
  void setRestampOnRestore(bool restamp);
  // The smallest operatingMode of the clients of `notification` (from 20; a
  // client with 0 gives 0; no clients: 0).
  int32_t getMinimumOperatingMode(const Notification& notification);

  bool isEnabled() const { return fEnabled; }

  // The age of a kept fix at `now`. Arriving fixes are corrected to now, so
  // one stamped ahead of the clock means the clock was set back since: it is
  // as old as it is ahead; counted as young it would stay current until the
  // clock caught up with it.
  static double ageOf(const GXClientLocation& location, double now);

 protected:
  bool fSimulation = false;
  bool fRestamp = true;
  bool fEnabled = true;
  bool fUnavailableSent = false;
  // Whether a fix may go to clients (a position and altitude in range, a
  // finite horizontal accuracy); logs what is wrong when not.
  bool validLocation(const GXClientLocation& location);

 private:
  bool isRegisteredFor(int32_t client, Notification notification);
  // To `client`, or to every client with -1.
  void send(const Notification& notification, const NotificationData& data, bool keep, int32_t client = -1);
};

// The service-adapter base of every location provider service, and its
// inbound protocol. Each provider's adapter derives from
// GXLocationProviderAdapter and sets its provider as the adapted notifier.
class GXLocationProviderProtocol : public virtual GXNotifierServiceProtocol {
 public:
  // `info` holds a RegInfo; `coparty` is the client's end.
  virtual void updateNotificationWithRegistrationInfoForClient(int32_t notification,
                                                               std::shared_ptr<GXNotifierData> info,
                                                               GXIntersiloReturnAddress coparty) = 0;
  virtual void start() = 0;
  virtual void shutdown() = 0;
  virtual void setSimulationEnabled(bool enabled) = 0;
  static const GXIntersiloProtocol& protocol();
};

class GXLocationProviderAdapter : public GXNotifierServiceAdapter, public virtual GXLocationProviderProtocol {
 public:
  // The adapted notifier as a provider, or null when it is not one.
  GXLocationProvider* locationProvider() const;

  void updateNotificationWithRegistrationInfoForClient(int32_t notification, std::shared_ptr<GXNotifierData> info,
                                                       GXIntersiloReturnAddress coparty) override;
  void start() override;
  void shutdown() override;
  void setSimulationEnabled(bool enabled) override;
};

// The client type every provider's own _Type::Client derives from.
class GXLocationProvider_Type::Client : public GXLocationProvider::Client {
 public:
  using GXLocationProvider::Client::Client;

  // A client bound directly to `provider` (in the provider's own silo).
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo,
                                        GXLocationProvider* provider);

  // Asynchronous requests to the provider's adapter.
  void updateRegistrationInfo(const GXLocationProvider_Type::Notification& notification,
                              const GXLocationProvider_Type::RegInfo& info);
  void start();
  void shutdown();
  void setSimulationEnabled(bool enabled);
};
