// GXStreamedLocationProvider: the watch-side provider "Streamed location
// provider". It asks the paired device for fixes over the location stream
// (GXLocationStreamingConnectionManager) at the finest level its subscribers
// registered for (Location → Best, LocationFine → Fine, LocationCoarse →
// Coarse, none → None), repeats the request every 30 s, and publishes the
// fixes it receives as ordinary GXLocationProvider_Type notifications.
// LocationUnavailable is published when no live streamed fix remains (15 s
// after starting without a fix, or when the last fix's validity runs out) and
// when the paired device leaves.
//
// On this platform there is no paired device and the daemon never starts
// this provider; it runs over a connection manager given at construction
// (in tests one on a plat::paireddevice::MessagingLink).
//
// Threading: construct, use and shutdown() in the provider's silo; the
// manager's calls and both timers arrive there; state is guarded by the
// notifier lock. LocationFine and LocationCoarse stay separate levels (the
// base would fold them into Location).
//
//   auto provider = std::make_unique<GXStreamedLocationProvider>(silo, manager);   // in silo
//   auto client = GXLocationProvider_Type::Client::create(cb, ctx, silo, provider.get());
//   client->registerForNotification(GXLocationProvider_Type::kNotificationLocationCoarse);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/GXLocationStreamingConnectionManager.h"

class GXTimer;

class GXStreamedLocationProvider : public GXLocationProvider {
 public:
  static constexpr double kRefreshPeriod = 30;
  static constexpr double kFirstFixWait = 15;

  GXStreamedLocationProvider(std::shared_ptr<GXSilo> silo,
                             std::shared_ptr<GXLocationStreamingConnectionManager> connection);
  ~GXStreamedLocationProvider() override;

  void shutdown() override;
  using GXLocationProvider::registerForNotification;
  bool registerForNotification(int32_t client, const Notification& notification, const RegInfo& info) override;
  bool unregisterForNotification(int32_t client, const Notification& notification) override;
  bool registerForNotificationInternal(const Notification& notification) override;
  bool unregisterForNotificationInternal(const Notification& notification) override;

  // The connection manager's calls (in the silo).
  void receivedMessage(const std::string& type, const plat::ValueRef& payload);
  void setPairedDeviceNearby(bool nearby);

  // Inside the silo.
  int32_t granularity() const { return fGranularity; }
  double refreshFireTime() const;
  double unavailableFireTime() const;
  void fireRefreshTimer();
  void fireUnavailableTimer();

 private:
  class ConnectionClient;

  void updateDesiredGranularity();
  void sendLocationRequest();
  void handleLocationMessage(const plat::ValueRef& payload);
  void publishUnavailable();

  std::shared_ptr<GXLocationStreamingConnectionManager> fStreamingConnection;
  int32_t fGranularity = kGXLocationStreamingGranularityNone;
  std::shared_ptr<GXTimer> fRefreshTimer;
  std::shared_ptr<GXTimer> fUnavailableTimer;
  std::shared_ptr<ConnectionClient> fConnectionClient;
};
