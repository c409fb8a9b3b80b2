// GXLocationStreamer: the companion side of location streaming. It serves
// the paired watch's requests by subscribing the companion's location
// controller at the requested level (Coarse → LocationCoarse, Fine →
// LocationFine, Best → Location, None → stop) and sends each fix to the watch
// with its remaining validity as the message's time-out (15 s for a fix
// without a lifespan; an expired fix is dropped). Every request re-arms a
// 60 s stop timer and renews a 60 s power assertion; the stop timer, a None
// request or the watch leaving stops everything. At start it tells the watch
// that the daemon is alive again, at most once per 15 s across restarts (the
// daemon cache key "kGXLocationStreamerLastAliveAgainMessageTimestamp").
//
// Only a watch companion streams (isSupported); this platform has none, so
// the daemon never makes one. It runs over a connection manager given at
// construction (in tests one on a plat::paireddevice::MessagingLink), and
// its location client comes from a factory (the location controller's by
// default).
//
// Threading: create, beginService, endService and every call in the
// streamer's silo; the manager's calls, the location client and both timers
// arrive there.
//
//   auto streamer = GXLocationStreamer::create(silo, manager);
//   silo->async([streamer] { streamer->beginService(); });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/GXLocationStreamingConnectionManager.h"

class GXPowerAssertion;
class GXTimer;

class GXLocationStreamer : public GXLocationStreamingConnectionManagerClientProtocol,
                           public std::enable_shared_from_this<GXLocationStreamer> {
 public:
  static constexpr double kStopDelay = 60;
  static constexpr double kAliveAgainThrottle = 15;
  static constexpr double kDefaultValidity = 15;
  static constexpr double kAliveAgainTimeout = 30;
  static constexpr const char* kLastAliveAgainKey = "kGXLocationStreamerLastAliveAgainMessageTimestamp";

  using LocationClientFactory = std::function<std::unique_ptr<GXLocationProvider_Type::Client>(
      GXLocationProvider_Type::Client::Callback callback, void* context, std::shared_ptr<GXSilo> silo)>;

  // `factory` empty: a client of the vended location controller.
  static std::shared_ptr<GXLocationStreamer> create(std::shared_ptr<GXSilo> silo,
                                                    std::shared_ptr<GXLocationStreamingConnectionManager> connection,
                                                    LocationClientFactory factory = {});
  ~GXLocationStreamer() override;

  // True only on a watch companion (computed once).
  static bool isSupported();

  void beginService();
  void endService();

  // The stream's client protocol.
  void receivedMessageOfType(const std::string& type, const plat::ValueRef& payload) override;
  void failedToSendMessage(const std::shared_ptr<GXLocationStreamingMessage>& message, const std::string& error,
                           bool isFatal) override;
  void successfullySentMessage(const std::shared_ptr<GXLocationStreamingMessage>& message) override;
  void pairedDeviceIsNearby(bool nearby) override;

  void startUpdatingLocationWithGranularity(int32_t granularity);
  void stopLocation();
  void resetStopTimer();
  void sendAliveAgainMessage();
  void unregisterAllLocationNotifications();
  void onLocationNotification(const GXLocationProvider_Type::Notification& notification,
                              const GXLocationProvider_Type::NotificationData& data);

  // Inside the silo (tests).
  int32_t currentGranularity() const { return fCurrentGranularity; }
  double stopFireTime() const;
  double aliveAgainFireTime() const;  // kNever without a throttle timer
  void fireStopTimer();
  void fireAliveAgainTimer();
  bool holdsPowerAssertion() const;
  const GXPowerAssertion* powerAssertion() const { return fPowerAssertion.get(); }

 private:
  GXLocationStreamer(std::shared_ptr<GXSilo> silo, std::shared_ptr<GXLocationStreamingConnectionManager> connection,
                     LocationClientFactory factory);
  void send(const GXLocationStreamingMessage& message);

  std::shared_ptr<GXSilo> fSilo;
  std::shared_ptr<GXLocationStreamingConnectionManager> fStreamingConnection;
  LocationClientFactory fFactory;
  int32_t fCurrentGranularity = 0;
  // The client is registered for fCurrentGranularity's level. An unexpected
  // granularity drops the registration and keeps the level, so the watch's
  // next request at that level must register again.
  bool fSubscribed = false;
  std::shared_ptr<GXTimer> fStopTimer;
  std::shared_ptr<GXTimer> fAliveAgainThrottleTimer;
  std::unique_ptr<GXLocationProvider_Type::Client> fLocationClient;
  std::unique_ptr<GXPowerAssertion> fPowerAssertion;
  uint64_t fAssertionCount = 0;
  // Last: timers and the location client find a destroyed streamer gone.
  GXWeakFactory<GXLocationStreamer> fWeak{this, fSilo};
};
