#include "geofixd/Daemon/Providers/Location/GXLocationStreamer.h"

#include <string>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXPowerAssertion.h"

using namespace GXLocationProvider_Type;

namespace {

constexpr const char* kCategory = "Stream";

std::string granularityText(int32_t g) {
  if (g >= kGXLocationStreamingGranularityNone && g <= kGXLocationStreamingGranularityBest)
    return GXLocationStreamingGranularityName(g);
  return std::to_string(g);
}

}  // namespace

std::shared_ptr<GXLocationStreamer> GXLocationStreamer::create(
    std::shared_ptr<GXSilo> silo, std::shared_ptr<GXLocationStreamingConnectionManager> connection,
    LocationClientFactory factory) {
  if (!factory) {
    factory = [](Client::Callback callback, void* context, std::shared_ptr<GXSilo> s) -> std::unique_ptr<Client> {
      return GXLocationController_Type::Client::create(std::move(callback), context, std::move(s));
    };
  }
  return std::shared_ptr<GXLocationStreamer>(
      new GXLocationStreamer(std::move(silo), std::move(connection), std::move(factory)));
}

GXLocationStreamer::GXLocationStreamer(std::shared_ptr<GXSilo> silo,
                                       std::shared_ptr<GXLocationStreamingConnectionManager> connection,
                                       LocationClientFactory factory)
    : fSilo(std::move(silo)), fStreamingConnection(std::move(connection)), fFactory(std::move(factory)) {}

GXLocationStreamer::~GXLocationStreamer() {
  fWeak.invalidate();
  if (fStopTimer) fStopTimer->invalidate();
  if (fAliveAgainThrottleTimer) fAliveAgainThrottleTimer->invalidate();
}

bool GXLocationStreamer::isSupported() {
  static const bool supported = GXPlatformInfo::instance().isWatchCompanion();
  return supported;
}

void GXLocationStreamer::beginService() {
  fSilo->assertInside();
  fCurrentGranularity = kGXLocationStreamingGranularityNone;
  const GXWeakPtr<GXLocationStreamer> weak = fWeak.weak();
  fStopTimer = fSilo->newTimer();
  fStopTimer->setHandler([weak] {
    if (auto* self = weak.get()) self->fireStopTimer();
  });
  fLocationClient = fFactory(
      [weak](int32_t, const Notification& n, const NotificationData& d, void*) {
        if (auto* self = weak.get()) self->onLocationNotification(n, d);
      },
      this, fSilo);
  if (fStreamingConnection) {
    auto manager = fStreamingConnection;
    std::weak_ptr<GXLocationStreamingConnectionManagerClientProtocol> client = weak_from_this();
    manager->silo()->async([manager, client, silo = fSilo] { manager->addClient(client, silo); });
  }
  double last = 0;
  GXDaemonCache::instance()->get(kLastAliveAgainKey, last, -1);
  if (GXCommonGetCurrentReferenceTime() - last <= kAliveAgainThrottle) {
    GXLOG(kCategory, kGXLogStatus, "Sending alive again after a delay, last timestamp, %.3f\n", last);
    fAliveAgainThrottleTimer = fSilo->newTimer();
    fAliveAgainThrottleTimer->setHandler([weak] {
      if (auto* self = weak.get()) self->fireAliveAgainTimer();
    });
    fAliveAgainThrottleTimer->setNextFireAfterDelay(kAliveAgainThrottle);
  } else {
    GXLOG(kCategory, kGXLogStatus, "Sending alive again\n");
    sendAliveAgainMessage();
  }
}

void GXLocationStreamer::endService() {
  fSilo->assertInside();
  fLocationClient.reset();
  fPowerAssertion.reset();
  if (fStopTimer) fStopTimer->invalidate();
  fStopTimer.reset();
  if (fStreamingConnection) {
    auto manager = fStreamingConnection;
    std::shared_ptr<GXLocationStreamingConnectionManagerClientProtocol> client = shared_from_this();
    manager->silo()->async([manager, client] { manager->retireClient(client); });
  }
  fStreamingConnection.reset();
  if (fAliveAgainThrottleTimer) fAliveAgainThrottleTimer->invalidate();
  fAliveAgainThrottleTimer.reset();
}

void GXLocationStreamer::receivedMessageOfType(const std::string& type, const plat::ValueRef& payload) {
  fSilo->assertInside();
  if (type != kGXLocationStreamingMessageTypeRequestLocation) {
    GXLOG(kCategory, kGXLogError, "Unrecognized message type, type, %s\n", type.c_str());
    return;
  }
  // The manager may hand on a request it dispatched before it saw us retire:
  // after endService no stop timer is left to end what it would start, nor
  // to release its power assertion.
  if (!fStopTimer) return;
  plat::ValueRef value = payload && payload->is(plat::Kind::Dictionary)
                             ? payload->entry(kGXLocationStreamingMessageGranularityKey)
                             : nullptr;
  int64_t granularity = 0;
  // An entry that is no integer of 32 bits is as good as missing.
  if (!value || !value->numberAs(granularity) || granularity < INT32_MIN || granularity > INT32_MAX) {
    GXLOG(kCategory, kGXLogError, "Missing data, key, %s\n", kGXLocationStreamingMessageGranularityKey);
    return;
  }
  startUpdatingLocationWithGranularity(static_cast<int32_t>(granularity));
}

void GXLocationStreamer::failedToSendMessage(const std::shared_ptr<GXLocationStreamingMessage>& message,
                                             const std::string& error, bool isFatal) {
  GXLOG(kCategory, kGXLogWarning, "Message failed to send, type, %s, error, %s, fatal, %d\n",
        message ? message->messageType.c_str() : "", error.c_str(), isFatal);
}

void GXLocationStreamer::successfullySentMessage(const std::shared_ptr<GXLocationStreamingMessage>& message) {
  GXLOG(kCategory, kGXLogStatus, "Message sent, type, %s\n", message ? message->messageType.c_str() : "");
}

void GXLocationStreamer::pairedDeviceIsNearby(bool nearby) {
  fSilo->assertInside();
  GXLOG(kCategory, kGXLogStatus, "Nearby status change, is nearby, %d\n", nearby);
  if (nearby) return;
  GXLOG(kCategory, kGXLogStatus, "Paired device has left us, stopping location\n");
  stopLocation();
}

void GXLocationStreamer::startUpdatingLocationWithGranularity(int32_t granularity) {
  fSilo->assertInside();
  GXLOG(kCategory, kGXLogStatus, "Starting, new granularity, %s, current granularity, %s\n",
        granularityText(granularity).c_str(), granularityText(fCurrentGranularity).c_str());
  if (granularity == kGXLocationStreamingGranularityNone) {
    stopLocation();
    return;
  }
  if (granularity != fCurrentGranularity) {
    unregisterAllLocationNotifications();
    Notification notification;
    switch (granularity) {
      case kGXLocationStreamingGranularityCoarse: notification = kNotificationLocationCoarse; break;
      case kGXLocationStreamingGranularityFine: notification = kNotificationLocationFine; break;
      case kGXLocationStreamingGranularityBest: notification = kNotificationLocation; break;
      default:
        GXLOG(kCategory, kGXLogError, "Unexpected granularity, granularity, %d\n", granularity);
        return;
    }
    if (fLocationClient) fLocationClient->registerForNotification(notification);
    fCurrentGranularity = granularity;
  }
  resetStopTimer();
}

void GXLocationStreamer::stopLocation() {
  fSilo->assertInside();
  unregisterAllLocationNotifications();
  fCurrentGranularity = kGXLocationStreamingGranularityNone;
  if (fStopTimer) fStopTimer->setNextFireTime(GXTimer::kNever);
  if (fPowerAssertion) fPowerAssertion->releasePowerAssertion();
  fPowerAssertion.reset();
  GXLOG(kCategory, kGXLogStatus, "Shut down location\n");
}

void GXLocationStreamer::resetStopTimer() {
  fSilo->assertInside();
  if (fStopTimer) fStopTimer->setNextFireAfterDelay(kStopDelay);
  // The new assertion is taken before the old one goes, so the device never
  // sleeps in between.
  auto next = std::make_unique<GXPowerAssertion>("GXLocationStreamer", ++fAssertionCount, kStopDelay);
  next->takePowerAssertion("Active location client");
  if (fPowerAssertion) fPowerAssertion->releasePowerAssertion();
  fPowerAssertion = std::move(next);
}

void GXLocationStreamer::sendAliveAgainMessage() {
  fSilo->assertInside();
  GXDaemonCache* cache = GXDaemonCache::instance();
  cache->set(kLastAliveAgainKey, GXCommonGetCurrentReferenceTime());
  if (!cache->store()) GXLOG_ERROR("could not store cached data \n");
  GXLocationStreamingMessage message = GXLocationStreamingMessage::aliveAgain();
  send(message);
}

void GXLocationStreamer::unregisterAllLocationNotifications() {
  if (!fLocationClient) return;
  for (Notification n : {kNotificationLocation, kNotificationLocationFine, kNotificationLocationCoarse})
    fLocationClient->unregisterForNotification(n);
}

void GXLocationStreamer::onLocationNotification(const Notification& notification, const NotificationData& data) {
  fSilo->assertInside();
  if (notification != kNotificationLocation && notification != kNotificationLocationFine &&
      notification != kNotificationLocationCoarse) {
    GXLOG(kCategory, kGXLogError, "Unexpected notification, notification, %s\n", toString(notification));
    return;
  }
  const GXClientLocation& fix = data.location;
  const double validity =
      fix.lifespan > 0 ? fix.timestamp + fix.lifespan - GXCommonGetCurrentReferenceTime() : kDefaultValidity;
  if (validity <= 0) {
    GXLOG(kCategory, kGXLogStatus, "Dropping location due to expiration, timestamp, %.3f, lifespan, %.3f\n",
          fix.timestamp, fix.lifespan);
    return;
  }
  send(GXLocationStreamingMessage::location(fix, validity));
}

void GXLocationStreamer::send(const GXLocationStreamingMessage& message) {
  if (!fStreamingConnection) return;
  auto manager = fStreamingConnection;
  manager->silo()->async([manager, message] { manager->sendMessage(message); });
}

double GXLocationStreamer::stopFireTime() const { return fStopTimer ? fStopTimer->nextFireTime() : GXTimer::kNever; }

double GXLocationStreamer::aliveAgainFireTime() const {
  return fAliveAgainThrottleTimer ? fAliveAgainThrottleTimer->nextFireTime() : GXTimer::kNever;
}

void GXLocationStreamer::fireStopTimer() {
  fSilo->assertInside();
  GXLOG(kCategory, kGXLogStatus, "Stop timer fired\n");
  stopLocation();
}

void GXLocationStreamer::fireAliveAgainTimer() {
  fSilo->assertInside();
  sendAliveAgainMessage();
  if (fAliveAgainThrottleTimer) fAliveAgainThrottleTimer->invalidate();
  fAliveAgainThrottleTimer.reset();
}

bool GXLocationStreamer::holdsPowerAssertion() const { return fPowerAssertion && fPowerAssertion->refCount() > 0; }
