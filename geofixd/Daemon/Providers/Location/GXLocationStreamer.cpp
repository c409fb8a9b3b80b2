/*
 * Turns location requests arriving from the paired device into one subscription at the location
 * client, and passes the resulting fixes back as messages. A request goes from
 * receivedMessageOfType to startUpdatingLocationWithGranularity, which picks the notification and
 * re-arms the stop timer together with a fresh power assertion. Fixes come back through
 * onLocationNotification, are dropped once expired, and leave through send, which hops to the
 * connection manager's silo. The stop timer, a None request and the device leaving all end in
 * stopLocation. beginService must run before requests are accepted, and endService gives up the
 * connection, after which nothing more is sent.
 */
#include "geofixd/Daemon/Providers/Location/GXLocationStreamer.h"

#include <string>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXStreamLog.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXPowerAssertion.h"

using namespace GXLocationProvider_Type;

namespace {

using GXStreamLog::streamRecord;

// A granularity by its name; one the stream does not know as its number.
void writeGranularity(GX::Log::JSON::object_ostream& record, const char* key, int32_t g) {
  // The range test relies on the levels being consecutive from None to Best: 3 is written by its
  // name, 7 as the number 7.
  if (g >= kGXLocationStreamingGranularityNone && g <= kGXLocationStreamingGranularityBest)
    record.write(key, GXLocationStreamingGranularityName(g));
  else
    record.write(key, g);
}

}  // namespace

std::shared_ptr<GXLocationStreamer> GXLocationStreamer::create(
    std::shared_ptr<GXSilo> silo, std::shared_ptr<GXLocationStreamingConnectionManager> connection,
    LocationClientFactory factory) {
  // An empty std::function would throw when beginService calls it, so the default is put in here.
  if (!factory) {
    factory = [](Client::Callback callback, void* context, std::shared_ptr<GXSilo> s) -> std::unique_ptr<Client> {
      return GXLocationController_Type::Client::create(std::move(callback), context, std::move(s));
    };
  }
  // The constructor is private, which std::make_shared cannot reach. The object has to be owned by
  // a shared_ptr, since beginService takes weak_from_this and endService shared_from_this.
  return std::shared_ptr<GXLocationStreamer>(
      new GXLocationStreamer(std::move(silo), std::move(connection), std::move(factory)));
}

GXLocationStreamer::GXLocationStreamer(std::shared_ptr<GXSilo> silo,
                                       std::shared_ptr<GXLocationStreamingConnectionManager> connection,
                                       LocationClientFactory factory)
    : fSilo(std::move(silo)), fStreamingConnection(std::move(connection)), fFactory(std::move(factory)) {}

GXLocationStreamer::~GXLocationStreamer() {
  // Goes first, so that a handler holding a weak pointer finds no streamer once its parts start to
  // go away.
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
  // The handlers hold a weak pointer because the streamer owns the timers and the client: a shared
  // one would make a cycle that keeps it alive.
  const GXWeakPtr<GXLocationStreamer> weak = fWeak.weak();
  // Created without a fire time: resetStopTimer arms it with the first accepted request. Its
  // existence also marks the streamer as in service, which receivedMessageOfType checks.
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
    // The manager works in its own silo, so registering is posted there. It gets a weak reference,
    // and so does not keep the streamer alive, along with the silo to call it back in.
    std::weak_ptr<GXLocationStreamingConnectionManagerClientProtocol> client = weak_from_this();
    manager->silo()->async([manager, client, silo = fSilo] { manager->addClient(client, silo); });
  }
  double last = 0;
  GXDaemonCache::instance()->get(kLastAliveAgainKey, last, -1);
  // With the last message 5 s ago the next one waits; with 20 s it goes at once. Exactly 15 s
  // still waits, and so does a stored time ahead of the clock, since the difference is then
  // negative.
  if (GXCommonGetCurrentReferenceTime() - last <= kAliveAgainThrottle) {
    streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Sending alive again after a delay",
                 [&](GX::Log::JSON::object_ostream& r) {
                   r.write("last timestamp", GX::Log::JSON::reference_time{last});
                 });
    fAliveAgainThrottleTimer = fSilo->newTimer();
    fAliveAgainThrottleTimer->setHandler([weak] {
      if (auto* self = weak.get()) self->fireAliveAgainTimer();
    });
    // The whole 15 s count from now, not just the rest of the interval: 5 s after the last
    // message, the next one goes 20 s after it.
    fAliveAgainThrottleTimer->setNextFireAfterDelay(kAliveAgainThrottle);
  } else {
    streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Sending alive again");
    sendAliveAgainMessage();
  }
}

// Ends the service for good: the connection given at construction is dropped here and beginService
// does not bring it back, so a restart takes a new streamer.
void GXLocationStreamer::endService() {
  fSilo->assertInside();
  fLocationClient.reset();
  fPowerAssertion.reset();
  if (fStopTimer) fStopTimer->invalidate();
  fStopTimer.reset();
  if (fStreamingConnection) {
    auto manager = fStreamingConnection;
    // The strong reference keeps the streamer alive until the manager has run retireClient. It
    // also means that endService cannot be left to the destructor, where shared_from_this throws.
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
    streamRecord(kGXLogError, __PRETTY_FUNCTION__, "Unrecognized message type",
                 [&](GX::Log::JSON::object_ostream& r) { r.write("type", type); });
    return;
  }
  // The manager may hand on a request it dispatched before it saw us retire:
  // after endService no stop timer is left to end what it would start, nor
  // to release its power assertion.
  if (!fStopTimer) return;
  plat::ValueRef value = payload && payload->is(plat::Kind::Dictionary)
                             ? payload->entry(kGXLocationStreamingMessageGranularityKey)
                             : nullptr;
  // Read as 64 bits and checked before narrowing: 4294967299 cut to 32 bits would otherwise pass
  // as 3. A string such as "3" is no number and counts as missing.
  int64_t granularity = 0;
  // An entry that is no integer of 32 bits is as good as missing.
  if (!value || !value->numberAs(granularity) || granularity < INT32_MIN || granularity > INT32_MAX) {
    streamRecord(kGXLogError, __PRETTY_FUNCTION__, "Missing data", [&](GX::Log::JSON::object_ostream& r) {
      r.write("key", kGXLocationStreamingMessageGranularityKey);
    });
    return;
  }
  startUpdatingLocationWithGranularity(static_cast<int32_t>(granularity));
}

void GXLocationStreamer::failedToSendMessage(const std::shared_ptr<GXLocationStreamingMessage>& message,
                                             const std::string& error, bool isFatal) {
  // A delivery result for an identifier the manager no longer knows comes
  // without its message: its type is unknown.
  streamRecord(kGXLogWarning, __PRETTY_FUNCTION__, "Message failed to send", [&](GX::Log::JSON::object_ostream& r) {
    // Only logged: a failed message is not sent again. Without a message the type is written as
    // null.
    r.write("type", message ? message->messageType.c_str() : nullptr, "error", error, "fatal", isFatal);
  });
}

void GXLocationStreamer::successfullySentMessage(const std::shared_ptr<GXLocationStreamingMessage>& message) {
  streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Message sent", [&](GX::Log::JSON::object_ostream& r) {
    r.write("type", message ? message->messageType.c_str() : nullptr);
  });
}

void GXLocationStreamer::pairedDeviceIsNearby(bool nearby) {
  fSilo->assertInside();
  streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Nearby status change",
               [&](GX::Log::JSON::object_ostream& r) { r.write("is nearby", nearby); });
  // Coming near starts nothing by itself; updates begin with the next request.
  if (nearby) return;
  streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Paired device has left us, stopping location");
  stopLocation();
}

void GXLocationStreamer::startUpdatingLocationWithGranularity(int32_t granularity) {
  fSilo->assertInside();
  streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Starting", [&](GX::Log::JSON::object_ostream& r) {
    writeGranularity(r, "new granularity", granularity);
    writeGranularity(r, "current granularity", fCurrentGranularity);
  });
  // Handled before the timer is touched, so that a None request leaves it at kNever instead of
  // arming it for another minute.
  if (granularity == kGXLocationStreamingGranularityNone) {
    stopLocation();
    return;
  }
  // A repeat of the current level skips the registration and only renews the timer and the
  // assertion below.
  if (granularity != fCurrentGranularity || !fSubscribed) {
    // The old level goes before the new one is registered, so going from 3 to 1 never leaves both
    // delivering fixes.
    unregisterAllLocationNotifications();
    Notification notification;
    switch (granularity) {
      case kGXLocationStreamingGranularityCoarse: notification = kNotificationLocationCoarse; break;
      case kGXLocationStreamingGranularityFine: notification = kNotificationLocationFine; break;
      case kGXLocationStreamingGranularityBest: notification = kNotificationLocation; break;
      default:
        // Returning here skips resetStopTimer too: after 1, a request for 7 leaves the level at 1
        // and the old stop time running, with nothing registered.
        streamRecord(kGXLogError, __PRETTY_FUNCTION__, "Unexpected granularity",
                     [&](GX::Log::JSON::object_ostream& r) { r.write("granularity", granularity); });
        return;
    }
    if (fLocationClient) fLocationClient->registerForNotification(notification);
    // Stays false without a client, so a repeat at the same level tries to register again.
    fSubscribed = fLocationClient != nullptr;
    fCurrentGranularity = granularity;
  }
  resetStopTimer();
}

void GXLocationStreamer::stopLocation() {
  fSilo->assertInside();
  unregisterAllLocationNotifications();
  fCurrentGranularity = kGXLocationStreamingGranularityNone;
  // Disarmed but kept, because the next request re-arms it and a missing timer would make
  // receivedMessageOfType ignore that request.
  if (fStopTimer) fStopTimer->setNextFireTime(GXTimer::kNever);
  if (fPowerAssertion) fPowerAssertion->releasePowerAssertion();
  fPowerAssertion.reset();
  streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Shut down location");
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
  // The time is stored before the message is handed over, so the throttle counts attempts,
  // delivered or not. A failed store is logged and the message still goes.
  cache->set(kLastAliveAgainKey, GXCommonGetCurrentReferenceTime());
  if (!cache->store()) GXLOG_ERROR("could not store cached data \n");
  GXLocationStreamingMessage message = GXLocationStreamingMessage::aliveAgain();
  send(message);
}

// Removes all three levels without looking at which one is registered. The level in
// fCurrentGranularity is left to the caller: stopLocation sets it to None, an unexpected request
// keeps it.
void GXLocationStreamer::unregisterAllLocationNotifications() {
  fSubscribed = false;
  if (!fLocationClient) return;
  for (Notification n : {kNotificationLocation, kNotificationLocationFine, kNotificationLocationCoarse})
    fLocationClient->unregisterForNotification(n);
}

void GXLocationStreamer::onLocationNotification(const Notification& notification, const NotificationData& data) {
  fSilo->assertInside();
  if (notification != kNotificationLocation && notification != kNotificationLocationFine &&
      notification != kNotificationLocationCoarse) {
    streamRecord(kGXLogError, __PRETTY_FUNCTION__, "Unexpected notification",
                 [&](GX::Log::JSON::object_ostream& r) {
                   r.write("notification", static_cast<int32_t>(notification));
                 });
    return;
  }
  const GXClientLocation& fix = data.location;
  // A 2 s old fix with a lifespan of 5 s has 3 s left; one with a lifespan of 0 or -1 falls back
  // on the default of 15 s.
  const double validity =
      GXLocationStreamingMessage::remainingValidity(fix, GXCommonGetCurrentReferenceTime(), kDefaultValidity);
  // Written as a negation so that a NaN validity is dropped as well; validity <= 0 would let it
  // through.
  if (!(validity > 0)) {
    streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Dropping location due to expiration",
                 [&](GX::Log::JSON::object_ostream& r) {
                   r.write("timestamp", GX::Log::JSON::reference_time{fix.timestamp}, "lifespan", fix.lifespan);
                 });
    return;
  }
  send(GXLocationStreamingMessage::location(fix, validity));
}

void GXLocationStreamer::send(const GXLocationStreamingMessage& message) {
  if (!fStreamingConnection) return;
  // The block runs later in the manager's silo, so it owns copies of the manager pointer and the
  // message: the streamer and the caller's message may be gone by then.
  auto manager = fStreamingConnection;
  manager->silo()->async([manager, message] { manager->sendMessage(message); });
}

double GXLocationStreamer::stopFireTime() const { return fStopTimer ? fStopTimer->nextFireTime() : GXTimer::kNever; }

double GXLocationStreamer::aliveAgainFireTime() const {
  return fAliveAgainThrottleTimer ? fAliveAgainThrottleTimer->nextFireTime() : GXTimer::kNever;
}

void GXLocationStreamer::fireStopTimer() {
  fSilo->assertInside();
  streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Stop timer fired");
  stopLocation();
}

void GXLocationStreamer::fireAliveAgainTimer() {
  fSilo->assertInside();
  sendAliveAgainMessage();
  // Dropped once used, so that aliveAgainFireTime reads kNever from here on.
  if (fAliveAgainThrottleTimer) fAliveAgainThrottleTimer->invalidate();
  fAliveAgainThrottleTimer.reset();
}

bool GXLocationStreamer::holdsPowerAssertion() const { return fPowerAssertion && fPowerAssertion->refCount() > 0; }
