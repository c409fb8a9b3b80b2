/*
 * Turns the subscribers' registrations into one request to the paired device, and the device's
 * messages into notifications. Registering and unregistering both end in updateDesiredGranularity,
 * which stores the level in fGranularity, sets the two timers and posts the request to the
 * connection manager's silo. Messages come back through ConnectionClient; a live fix is published
 * and moves the unavailable deadline to the end of its validity. Timer handlers and incoming calls
 * take fMutex before they touch this state. Call shutdown() before destruction, since only it
 * retires the client at the manager.
 */
#include "geofixd/Daemon/Providers/Location/GXStreamedLocationProvider.h"

#include <utility>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXStreamLog.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXLocationProvider_Type;

using GXStreamLog::streamRecord;

// The provider's end at the connection manager; called in the provider's silo.
class GXStreamedLocationProvider::ConnectionClient : public GXLocationStreamingConnectionManagerClientProtocol {
 public:
  explicit ConnectionClient(GXStreamedLocationProvider* provider) : provider_(provider) {}
  // A block queued by shutdown() can keep this object alive after the provider is gone; with the
  // pointer cleared, a late call from the manager does nothing.
  void invalidate() { provider_ = nullptr; }
  void receivedMessageOfType(const std::string& type, const plat::ValueRef& payload) override {
    if (provider_) provider_->receivedMessage(type, payload);
  }
  // Send failures are repaired by the 30 s refresh and reported by the unavailable timer.
  void failedToSendMessage(const std::shared_ptr<GXLocationStreamingMessage>&, const std::string&, bool) override {}
  void successfullySentMessage(const std::shared_ptr<GXLocationStreamingMessage>&) override {}
  void pairedDeviceIsNearby(bool nearby) override {
    if (provider_) provider_->setPairedDeviceNearby(nearby);
  }

 private:
  GXStreamedLocationProvider* provider_;
};

GXStreamedLocationProvider::GXStreamedLocationProvider(std::shared_ptr<GXSilo> silo,
                                                       std::shared_ptr<GXLocationStreamingConnectionManager> connection)
    : GXLocationProvider("Streamed location provider", silo), fStreamingConnection(std::move(connection)) {
  fRefreshTimer = fSilo->newTimer();
  fRefreshTimer->setHandler([this] { fireRefreshTimer(); });
  // Nothing is due until the first subscriber arrives; updateDesiredGranularity arms both timers.
  fRefreshTimer->setNextFireTime(GXTimer::kNever, kRefreshPeriod);
  fUnavailableTimer = fSilo->newTimer();
  fUnavailableTimer->setHandler([this] { fireUnavailableTimer(); });
  fConnectionClient = std::make_shared<ConnectionClient>(this);
  if (fStreamingConnection) {
    auto manager = fStreamingConnection;
    // The manager is handed a weak reference, so the provider remains the owner of its client.
    std::weak_ptr<GXLocationStreamingConnectionManagerClientProtocol> client = fConnectionClient;
    // The block may run after the provider has gone, so it captures the shared pointers it needs
    // and not this.
    manager->silo()->async([manager, client, silo] { manager->addClient(client, silo); });
  }
}

// The timer handlers hold a bare this, so the timers must be stopped here if shutdown() was not
// called. After shutdown() the timer pointers are null and only the harmless second invalidate()
// is left.
GXStreamedLocationProvider::~GXStreamedLocationProvider() {
  if (fConnectionClient) fConnectionClient->invalidate();
  if (fRefreshTimer) fRefreshTimer->invalidate();
  if (fUnavailableTimer) fUnavailableTimer->invalidate();
}

// Once the timers are reset, updateDesiredGranularity returns early, so a later change of
// registrations neither sends nor logs anything.
void GXStreamedLocationProvider::shutdown() {
  if (fRefreshTimer) fRefreshTimer->invalidate();
  fRefreshTimer.reset();
  if (fUnavailableTimer) fUnavailableTimer->invalidate();
  fUnavailableTimer.reset();
  if (fStreamingConnection && fConnectionClient) {
    auto manager = fStreamingConnection;
    // A strong reference this time: the client must still exist when the manager's silo gets to
    // retireClient.
    std::shared_ptr<GXLocationStreamingConnectionManagerClientProtocol> client = fConnectionClient;
    manager->silo()->async([manager, client] { manager->retireClient(client); });
  }
  if (fConnectionClient) fConnectionClient->invalidate();
  fStreamingConnection.reset();
  GXLocationProvider::shutdown();
}

bool GXStreamedLocationProvider::registerForNotification(int32_t client, const Notification& notification,
                                                         const RegInfo& info) {
  // Goes through Base to keep Fine and Coarse as registrations of their own. Folded into Location,
  // a lone Coarse subscriber would make updateDesiredGranularity ask for Best.
  return Base::registerForNotification(client, notification, info);
}

bool GXStreamedLocationProvider::unregisterForNotification(int32_t client, const Notification& notification) {
  return Base::unregisterForNotification(client, notification);
}

bool GXStreamedLocationProvider::registerForNotificationInternal(const Notification& notification) {
  switch (notification) {
    // Wanting to hear of outages alone starts no stream. An unexpected notification is logged
    // below but, like every other, still returns true.
    case kNotificationLocationUnavailable:
      break;
    case kNotificationLocation:
    case kNotificationLocationFine:
    case kNotificationLocationCoarse:
      updateDesiredGranularity();
      break;
    default:
      streamRecord(kGXLogError, __PRETTY_FUNCTION__, "Unexpected registration",
                   [&](GX::Log::JSON::object_ostream& r) { r.write("notification", static_cast<int32_t>(notification)); });
      break;
  }
  return true;
}

bool GXStreamedLocationProvider::unregisterForNotificationInternal(const Notification& notification) {
  // The same work serves both directions, because the level is counted anew from the remaining
  // clients and not adjusted by the change.
  return registerForNotificationInternal(notification);
}

void GXStreamedLocationProvider::updateDesiredGranularity() {
  GXMutexGuard guard(fMutex);
  auto has = [this](Notification n) { return countClientsForNotifications(&n, 1) > 0; };
  int32_t desired = kGXLocationStreamingGranularityNone;
  // The finest level wins: with Coarse and Fine subscribers the result is Fine, and one Location
  // subscriber raises it to Best.
  if (has(kNotificationLocation)) {
    desired = kGXLocationStreamingGranularityBest;
  } else if (has(kNotificationLocationFine)) {
    desired = kGXLocationStreamingGranularityFine;
  } else if (has(kNotificationLocationCoarse)) {
    desired = kGXLocationStreamingGranularityCoarse;
  }
  // A second subscriber at the current level changes nothing: no request goes out and no deadline
  // moves.
  if (desired == fGranularity || !fRefreshTimer || !fUnavailableTimer) return;
  if (fGranularity == kGXLocationStreamingGranularityNone) {
    fUnavailableTimer->setNextFireAfterDelay(kFirstFixWait);
    fGranularity = desired;
    fRefreshTimer->setNextFireAfterDelay(kRefreshPeriod, kRefreshPeriod);
  } else if (desired != kGXLocationStreamingGranularityNone) {
    // Between two active levels the unavailable deadline stays as it is, so changing level does
    // not prolong the wait for a fix. Only the refresh period restarts, since a request is sent
    // now.
    fGranularity = desired;
    fRefreshTimer->setNextFireAfterDelay(kRefreshPeriod, kRefreshPeriod);
  } else {
    // With no subscriber left both timers stop, but None is still sent below so that the device
    // learns of it.
    fUnavailableTimer->setNextFireTime(GXTimer::kNever);
    fGranularity = kGXLocationStreamingGranularityNone;
    fRefreshTimer->setNextFireTime(GXTimer::kNever, kRefreshPeriod);
  }
  streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Changing requested granularity",
               [&](GX::Log::JSON::object_ostream& r) {
                 r.write("granularity", GXLocationStreamingGranularityName(fGranularity));
               });
  sendLocationRequest();
}

void GXStreamedLocationProvider::sendLocationRequest() {
  if (!fStreamingConnection) return;
  auto manager = fStreamingConnection;
  // The message is built while the lambda is created, so it carries the level of this moment even
  // if fGranularity changes before the block runs.
  manager->silo()->async(
      [manager, message = GXLocationStreamingMessage::request(fGranularity)] { manager->sendMessage(message); });
}

void GXStreamedLocationProvider::fireRefreshTimer() {
  GXMutexGuard guard(fMutex);
  streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Refreshing location request");
  sendLocationRequest();
}

void GXStreamedLocationProvider::fireUnavailableTimer() {
  GXMutexGuard guard(fMutex);
  publishUnavailable();
}

void GXStreamedLocationProvider::publishUnavailable() {
  // Repeated calls during one outage reach a client once; clearNotification is what lets the next
  // one through.
  notifyClientsWithData(kNotificationLocationUnavailable, NotificationData{}, true, -1, false);
}

double GXStreamedLocationProvider::refreshFireTime() const {
  return fRefreshTimer ? fRefreshTimer->nextFireTime() : GXTimer::kNever;
}

double GXStreamedLocationProvider::unavailableFireTime() const {
  return fUnavailableTimer ? fUnavailableTimer->nextFireTime() : GXTimer::kNever;
}

void GXStreamedLocationProvider::receivedMessage(const std::string& type, const plat::ValueRef& payload) {
  GXMutexGuard guard(fMutex);
  if (type == kGXLocationStreamingMessageTypeLocation) {
    handleLocationMessage(payload);
  } else if (type == kGXLocationStreamingMessageTypeAliveAgain) {
    if (fGranularity != kGXLocationStreamingGranularityNone) sendLocationRequest();
  } else {
    streamRecord(kGXLogError, __PRETTY_FUNCTION__, "Unexpected message",
                 [&](GX::Log::JSON::object_ostream& r) { r.write("type", type); });
  }
}

void GXStreamedLocationProvider::handleLocationMessage(const plat::ValueRef& payload) {
  NotificationData data;
  std::string why;
  if (!GXLocationStreamingMessage::locationFromPayload(payload, data.location, why)) {
    streamRecord(kGXLogError, __PRETTY_FUNCTION__, "Missing data",
                 [&](GX::Log::JSON::object_ostream& r) { r.write("payload", payload); });
    return;
  }
  // What is left of the lifespan: a fix 3 s old with a lifespan of 10 gives 7. Without a positive
  // lifespan kFirstFixWait stands in, so a fresh fix gives 15.
  const double validity = GXLocationStreamingMessage::remainingValidity(
      data.location, GXCommonGetCurrentReferenceTime(), kFirstFixWait);
  // Written as a negation so that a NaN is dropped too.
  if (!(validity > 0)) {
    streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Dropping expired location",
                 [&](GX::Log::JSON::object_ostream& r) {
                   r.write("timestamp", GX::Log::JSON::reference_time{data.location.timestamp}, "lifespan",
                           data.location.lifespan);
                 });
    return;
  }
  // A fix no client may have is no live fix: it neither ends an outage nor
  // moves the unavailable deadline.
  if (!validLocation(data.location)) return;
  // Live for `validity` even without a lifespan of its own, which the base
  // would not count as live: it ends the outage, so the next one is reported.
  clearNotification(kNotificationLocationUnavailable);
  notifyClientsWithData(kNotificationLocation, data, true, -1, false);
  if (fUnavailableTimer) fUnavailableTimer->setNextFireAfterDelay(validity);
}

// Coming back sends no request and publishes nothing; it only lets the next outage be reported.
// Leaving is reported at once, and the unavailable timer, which is not touched, adds no second
// report if it fires later.
void GXStreamedLocationProvider::setPairedDeviceNearby(bool nearby) {
  GXMutexGuard guard(fMutex);
  if (nearby) {
    clearNotification(kNotificationLocationUnavailable);
  } else {
    publishUnavailable();
  }
}
