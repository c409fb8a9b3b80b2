/*
 * Runs a session's subscriptions to location, heading and vehicle data, and turns what the
 * location providers publish into messages for its client. A request is first recorded in the
 * subscription map and checked against the session's registration result; location then starts at
 * a provider level chosen from the desired accuracy, or stops. Publications come back through a
 * receiver object into one delivery function, which encodes the fix, hands it to the outbox and
 * updates spectating, odometer and statistics. Encoded messages are shared between sessions
 * through two small caches. The state is guarded by the session's lock, and functions ending in
 * _nl expect the caller to hold it.
 */
#include "geofixd/Daemon/Core/GXDaemonClientLocationDelivery.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXDaemonClientAuthorization.h"
#include "geofixd/Daemon/Core/GXDaemonClientAutopause.h"
#include "geofixd/Daemon/Core/GXDaemonClientDeferral.h"
#include "geofixd/Daemon/Core/GXDaemonClientOutbox.h"
#include "geofixd/Daemon/Core/GXDaemonClientRegionHandlers.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXFilteredLocationControllerAdapter.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/power/ProcessTransaction.h"

namespace {

constexpr const char* kCategory = "Generic";

}  // namespace

GXDaemonClientLocationDelivery::GXDaemonClientLocationDelivery(GXDaemonClient& session) : fSession(session) {}

GXDaemonClientLocationDelivery::~GXDaemonClientLocationDelivery() = default;

namespace {

constexpr const char* kLocationMessage = "kGXConnectionMessageLocation";
constexpr const char* kLocationUnavailableMessage = "kGXConnectionMessageLocationUnavailable";
constexpr const char* kHeadingMessage = "kGXConnectionMessageHeading";
constexpr const char* kSignificantChangeMessage = "kGXConnectionMessageSignificantLocationChange";
constexpr const char* kVisitMessage = "kGXConnectionMessageSignificantLocationVisit";
constexpr const char* kVehicleSpeedMessage = "kGXConnectionMessageVehicleSpeed";
constexpr const char* kVehicleHeadingMessage = "kGXConnectionMessageVehicleHeading";
constexpr const char* kRangingMessage = "kGXConnectionMessageRanging";
constexpr const char* kMessagePrefix = "kGXConnectionMessage";

constexpr const char* kSubscribeKey = "kGXConnectionMessageSubscribeKey";
constexpr const char* kDesiredAccuracyKey = "kGXConnectionMessageDesiredAccuracyKey";
constexpr const char* kDistanceFilterKey = "kGXConnectionMessageDistanceFilterKey";
constexpr const char* kDynamicAccuracyReductionKey = "kGXConnectionMessageDynamicAccuracyReductionKey";
constexpr const char* kOperatingModeKey = "kGXConnectionMessageOperatingModeKey";
constexpr const char* kHeadingFilterKey = "kGXConnectionMessageHeadingFilterKey";
constexpr const char* kVehicleSpeedKey = "kGXConnectionMessageVehicleSpeedKey";
constexpr const char* kVehicleHeadingKey = "kGXConnectionMessageVehicleHeadingKey";

constexpr const char* kSpectatorEntitlement = "com.zarvo.geofixd.spectator";
constexpr const char* kVehicleDataEntitlement = "com.zarvo.geofixd.vehicle_data";

// The largest finite double. While location is stopped this is the start time, so no real
// timestamp reaches it and no batch passes the test against the start.
constexpr double kNotStarted = 1.7976931348623157e308;
// The three bounds below are exclusive: a request of exactly 100 already belongs to the next
// coarser level.
constexpr double kFineAccuracy = 100;
constexpr double kCoarseAccuracy = 1000;
constexpr double kEarthRadiusAccuracy = 6378135;
// The four values that follow are requests for a kind of delivery, not distances in metres. They
// are whole numbers that a double holds exactly, so comparing them with == is reliable.
constexpr double kWifiBatchActiveAccuracy = 2147483644;
constexpr double kWifiBatchOpportunisticAccuracy = 2147483645;
constexpr double kBystanderAccuracy = 2147483646;
constexpr double kLeechAccuracy = 2147483647;
constexpr double kMapMatchingAccuracy = 1000;
// Counts characters without the terminating zero; the buffer that uses it is one byte larger.
constexpr size_t kTransactionNameLimit = 46;
// End codes of a deferral that location delivery ends.
constexpr int32_t kBatchEndUnavailable = 11;
constexpr int32_t kBatchEndNotUpdating = 12;
constexpr int32_t kBatchEndAccuracy = 13;
constexpr int32_t kBatchEndDistanceFilter = 14;

// Atomic, because it can be set from outside the silo in which delivery reads it.
std::atomic<double> gSpectatingTimeout{2.0};

using LP = GXLocationProvider_Type::Notification;

// Allows a difference of 1 around each value. As the four are neighbours, this covers 2147483643
// to 2147483648 without a gap.
bool isSpectatorAccuracy(double accuracy) {
  for (double value : {kWifiBatchActiveAccuracy, kWifiBatchOpportunisticAccuracy, kBystanderAccuracy, kLeechAccuracy}) {
    if (std::fabs(accuracy - value) <= 1) return true;
  }
  return false;
}

// "GXDC.<session>.<what>", cut to the platform's name limit.
std::string transactionName(const void* session, const std::string& what) {
  // snprintf cuts the text at the end of the buffer and still terminates it, so a long name loses
  // its tail but keeps the session pointer in front.
  char buffer[kTransactionNameLimit + 1];
  std::snprintf(buffer, sizeof buffer, "GXDC.%p.%s", session, what.c_str());
  return buffer;
}

bool contains(std::initializer_list<const char*> names, const std::string& name) {
  for (const char* candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

// Writes the eight bytes from the lowest up by shifting, so the order does not depend on the
// machine. For example 12.5 has the bits 0x4029000000000000 and goes out as six zero bytes, then
// 0x29 and 0x40.
void appendDouble(std::vector<uint8_t>& out, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

}  // namespace

namespace {

// Decodes the info and reads the subscribe flag; false (logged) without it.
bool readSubscribe(const GXDaemonClient::MessageRef& message, GXNameValuePair& info, bool& subscribe) {
  // A null message leaves the info empty, so the key is not found and the request is ignored like
  // one that lacks it.
  if (message) message->getNameValuePair(info);
  if (!info.get(kSubscribeKey, subscribe, -1)) {
    GXLOG_ERROR("Couldn't get value for key %s\n", kSubscribeKey);
    return false;
  }
  return true;
}

}  // namespace

namespace {

// Archived location messages of the latest publications, by every byte their
// payload is made of, so one publication is archived once for all the
// sessions that get the same payload (the archive is most of a delivery's
// cost). Few entries: sessions differ only by a handful of settings.
class EncodedLocations {
 public:
  // The object is never deleted, so a thread that still delivers while the process exits does not
  // find it destroyed.
  static EncodedLocations& shared() {
    static auto* cache = new EncodedLocations();
    return *cache;
  }
  // Returns a shared reference taken under the lock, so the message stays valid for the caller
  // even if another thread pushes its entry out right afterwards.
  GXDaemonClient::MessageRef find(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Newest first: the sessions of one publication ask for it in a row.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->first == key) return it->second;
    return nullptr;
  }
  // Does not look for an equal key first. Two threads that both missed may store the same payload
  // twice, which costs a slot but stays correct, because equal keys mean equal payloads. At eight
  // entries the oldest goes.
  void put(const std::string& key, GXDaemonClient::MessageRef message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() >= kEntries) entries_.pop_front();
    entries_.emplace_back(key, std::move(message));
  }

 private:
  static constexpr size_t kEntries = 8;
  std::mutex mutex_;
  std::deque<std::pair<std::string, GXDaemonClient::MessageRef>> entries_;
};

// The messages the latest publications came out as on this thread, by the
// publication and the settings a session adds to it: a publication reaches
// its sessions in a row, so all but the first take the message without
// building its key. A publication is known by its shared object's control
// block, which the kept weak reference holds, so no later publication can
// pass for an earlier one.
class RecentPublications {
 public:
  // Two pointers share a control block when neither is ordered before the other, and that
  // comparison also works once the publication itself is gone. The message test skips slots that
  // were never filled.
  GXDaemonClient::MessageRef find(const std::shared_ptr<GXNotifierData>& publication, unsigned variant) const {
    for (const Entry& e : entries_) {
      if (e.message && e.variant == variant && !e.publication.owner_before(publication) &&
          !publication.owner_before(e.publication))
        return e.message;
    }
    return nullptr;
  }
  // Overwrites the slots in turn, 0, 1, 2, 3 and then 0 again, so the entry replaced is the
  // oldest. The caller is expected to have looked first.
  void put(const std::shared_ptr<GXNotifierData>& publication, unsigned variant, GXDaemonClient::MessageRef message) {
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    e.publication = publication;
    e.variant = variant;
    e.message = std::move(message);
  }

 private:
  static constexpr size_t kEntries = 4;
  struct Entry {
    std::weak_ptr<GXNotifierData> publication;
    unsigned variant = 0;
    GXDaemonClient::MessageRef message;
  };
  std::array<Entry, kEntries> entries_;
  size_t next_ = 0;
};

// Each thread has its own, which is why the class needs no mutex. A thread that misses here may
// still find the message in the shared cache.
thread_local RecentPublications tRecentPublications;

// Built once, so that a delivered fix does not have to construct the name again. It is never
// destroyed.
const std::string& locationMessageName() {
  static const std::string* const name = new std::string(kLocationMessage);
  return *name;
}

}  // namespace

// A session's end of its notifier clients: the publication comes straight
// to the session, which is skipped once its destructor has begun (sessions
// end in this silo, so an answering handle stays valid for the call).
class GXDaemonClientLocationDelivery::PublicationReceiver final : public GXLocationProvider_Type::Client::Receiver {
 public:
  PublicationReceiver(GXDaemonClientLocationDelivery& delivery, GXWeakPtr<GXDaemonClient> handle)
      : fDelivery(delivery), fHandle(std::move(handle)) {}
  void onPublication(const GXLocationProvider_Type::Notification& notification,
                     const std::shared_ptr<GXNotifierData>& publication) override {
    // The handle is asked before the delivery object is touched: that reference is of no use once
    // the session has gone.
    if (fHandle.get()) fDelivery.onLocationPublication(notification, publication);
  }

 private:
  GXDaemonClientLocationDelivery& fDelivery;
  const GXWeakPtr<GXDaemonClient> fHandle;
};

// Applies to all sessions of the process, from the next time a timer is set; one already running
// keeps its time.
void GXDaemonClientLocationDelivery::setSpectatingTimeout(double seconds) { gSpectatingTimeout = seconds; }

// These names count as subscribed without any record, see isSubscribed_nl, and hold no
// transaction. Adding a name here therefore changes both what is sent and what keeps the process
// busy.
bool GXDaemonClientLocationDelivery::isAlwaysDeliveredMessage(const std::string& name) {
  return contains({"kGXConnectionMessageAuthorizationStatus", "kGXConnectionMessageRegionMonitoring",
                   "kGXConnectionMessageRegionState", "kGXConnectionMessageRegionMonitoringError",
                   "kGXConnectionMessageRegionMonitoringResponseDelayed",
                   "kGXConnectionMessageRegionMonitoringSetupCompleted", "kGXConnectionMessageRangingError",
                   "kGXConnectionMessageRegistration", "kGXConnectionMessageError", "kGXConnectionMessageBatch",
                   "kGXConnectionMessageAutopauseStatus", "kGXConnectionMessageSignificantLocationVisit"},
                  name);
}

// Location is left out because startLocation_nl holds a transaction of its own, named after the
// level and only for active levels. A recorded location subscription that is not running thus
// holds none.
bool GXDaemonClientLocationDelivery::holdsTransactionWhileSubscribed(const std::string& name) {
  if (isAlwaysDeliveredMessage(name)) return false;
  return !contains({"kGXConnectionMessageWakeClient", kLocationMessage, kLocationUnavailableMessage,
                    "kGXConnectionMessageMotionActivityUpdate"},
                   name);
}

// modifySubscription uses this to leave the manager's location and ranging totals alone, since a
// motion subscription does not change them.
bool GXDaemonClientLocationDelivery::isMotionMessage(const std::string& name) {
  return contains({"kGXConnectionMessageGesture",
                   "kGXConnectionMessageGyroBiasEstimation",
                   "kGXConnectionMessageMotionActivityUpdate",
                   "kGXConnectionMessageMotionActivityQuery",
                   "kGXConnectionMessageMotionActivityAvailable",
                   "kGXConnectionMessageActivityAlarmStart",
                   "kGXConnectionMessageActivityAlarmAvailable",
                   "kGXConnectionMessageStartStepCountUpdate",
                   "kGXConnectionMessageStartStepCountAvailable",
                   "kGXConnectionMessageStepCountQuery",
                   "kGXConnectionMessageStepCountRecordQuery",
                   "kGXConnectionMessageFloorCountAvailable",
                   "kGXConnectionMessagePaceAndCadenceAPIAvailable",
                   "kGXConnectionMessageInUseAssertion",
                   "kGXConnectionMessageStepCountReset",
                   "kGXConnectionMessageOdometerGpsAvailability",
                   "kGXConnectionMessageStartOdometerUpdate",
                   "kGXConnectionMessageSedentaryTimerIsAvailable",
                   "kGXConnectionMessageSedentaryTimerIsArmed",
                   "kGXConnectionMessageSedentaryTimerStart",
                   "kGXConnectionMessageSedentaryTimerStop",
                   "kGXConnectionMessageSedentaryTimerQuery",
                   "kGXConnectionMessageSedentaryTimerAlarm",
                   "kGXConnectionMessageOnBodyDetection",
                   "kGXConnectionMessageOnBodyDetectionParams",
                   "kGXConnectionMessageSidebandSensorFusionEnable",
                   "kGXConnectionMessageKestrelmetryUpdate",
                   "kGXConnectionMessageKestrelmetryAvailable",
                   "kGXConnectionMessageKestrelmetryQuery",
                   "kGXConnectionMessageKestrelmetryGetUserProfile",
                   "kGXConnectionMessageKestrelmetrySetUserProfile",
                   "kGXConnectionMessageKestrelmetrySetSession"},
                  name);
}

// Checks the verdict, records the subscription, and asks for authorization if the verdict is open.
// The result is false only for a subscribe request that the verdict refuses; a request that merely
// has to wait returns true.
bool GXDaemonClientLocationDelivery::modifySubscription(const std::string& messageName, bool subscribe) {
  GXASSERT(fSession.isLockedByCurrentThread());
  const uint64_t type = fSession.authorizationTypeForMessage(messageName);
  bool result = true;
  bool request = false;
  if (subscribe) {
    // Every bit of the type has to be covered. A message that needs no authorization has type 0,
    // which passes under any verdict.
    if ((fSession.fAuthorization->authorizationMaskFor(fSession.fRegistrationResult) & type) != type) {
      switch (fSession.fRegistrationResult) {
        case kGXClientRegistrationResultFailedUnavailable:
        case kGXClientRegistrationResultRequiresAgent:
        case kGXClientRegistrationResultMissing:
          // These verdicts decide nothing yet, so the request may lead to asking, and it counts as
          // served in the meantime.
          request = true;
          break;
        case kGXClientRegistrationResultFailedBlacklisted:
          result = false;
          break;
        case kGXClientRegistrationResultFailedUserDenied:
          result = false;
          // A denial refuses the request in any case, but the manager is asked again only if the
          // session is visible.
          request = fSession.visible;
          break;
        // An allowing verdict that lacks part of the type, such as when-in-use for an invisible
        // session, neither refuses nor asks; the subscription simply waits.
        default:
          break;
      }
    }
  }
  // Recorded even when refused: a later verdict may start it.
  recordSubscription_nl(messageName, subscribe);

  GXClientManager* manager = fSession.clientManager();
  // Only a subscription that needs authorization gives the client a record; unsubscribing or a
  // heading request does not create one.
  if (type != 0 && subscribe && manager) manager->createClientRecord(fSession.clientName);
  // Starts as the present verdict, so that the denial check at the end has a value even when no
  // request is made because one is in flight or requests are disabled.
  int32_t outcome = fSession.fRegistrationResult;
  if (request && manager && !fSession.clientName.isSystemService &&
      !fSession.fAuthorization->isAuthorizationRequestInFlight() && !fSession.disableAuthorizationRequests) {
    outcome = manager->requestClientAuthorization(
        &fSession, static_cast<GXClientManager_Type::AuthorizationRequestType>(fSession.showLocationPrompt ? 1 : 3));
  }
  GXLOG(kCategory, kGXLogStatus, "Client %s (%p) is %ssubscribing to notification %s\n",
        fSession.clientName.description().c_str(), static_cast<void*>(&fSession), subscribe ? "" : "un",
        messageName.c_str());
  // Runs after the subscription was recorded, so the manager computes its totals from the new
  // state.
  if (!isMotionMessage(messageName) && manager) {
    manager->updateBackgroundLocationUsage(&fSession, true);
    manager->updateRangingUsage(&fSession, true);
  }
  // Tied to the request flag: a blacklisted or invisible denied session gets no error from here.
  // For those the message comes when location is started.
  if (request && outcome == kGXClientRegistrationResultFailedUserDenied) fSession.sendDeniedErrorMessage();
  return result;
}

// Changes the record without looking at the verdict. The map, the location flag and the
// authorization mask have to change together, because readers use each of them alone.
void GXDaemonClientLocationDelivery::recordSubscription_nl(const std::string& messageName, bool subscribe) {
  GXASSERT(fSession.isLockedByCurrentThread());
  if (subscribe) {
    std::unique_ptr<plat::ProcessTransaction> transaction;
    // The part after the common prefix names the transaction, "Heading" for
    // kGXConnectionMessageHeading. The name must be at least as long as the prefix, or substr
    // throws.
    if (holdsTransactionWhileSubscribed(messageName)) {
      transaction =
          plat::ProcessTransaction::create(transactionName(&fSession, messageName.substr(std::strlen(kMessagePrefix))));
    }
    // Subscribing again replaces the transaction. The new one exists before the assignment
    // releases the old one, so the process is covered throughout.
    subscriptions[messageName] = std::move(transaction);
    if (messageName == kLocationMessage) locationSubscribed_ = true;
    subscriptionAuthorizationMask_ |= fSession.authorizationTypeForMessage(messageName);
  } else {
    subscriptions.erase(messageName);
    if (messageName == kLocationMessage) locationSubscribed_ = false;
    // The mask cannot be reduced by clearing the bits of the message that left, as another
    // subscription may need the same ones. It is built again from those that remain.
    subscriptionAuthorizationMask_ = 0;
    for (const auto& entry : subscriptions)
      subscriptionAuthorizationMask_ |= fSession.authorizationTypeForMessage(entry.first);
  }
  // Only the location subscription feeds the per-client totals, so other messages leave them as
  // they are.
  if (messageName == kLocationMessage) fSession.noteTotalsInputChanged();
}

uint64_t GXDaemonClientLocationDelivery::getSubscriptionAuthorizationMask() const {
  GXMutexGuard guard(fSession);
  return subscriptionAuthorizationMask_;
}

bool GXDaemonClientLocationDelivery::isSubscribed(const std::string& messageName) const {
  GXMutexGuard guard(fSession);
  return isSubscribed_nl(messageName);
}

// Names that are always delivered come out as subscribed even with an empty map, which makes this
// an answer about delivery rather than about what the client asked for.
bool GXDaemonClientLocationDelivery::isSubscribed_nl(const std::string& messageName) const {
  GXASSERT(fSession.isLockedByCurrentThread());
  // The subscription first: every fix asks whether its session takes
  // locations, and the per-client totals ask every session of a client; no
  // always-delivered name is one of those.
  if (messageName == kLocationMessage) return locationSubscribed_;
  if (subscriptions.count(messageName) != 0) return true;
  return isAlwaysDeliveredMessage(messageName);
}

void GXDaemonClientLocationDelivery::clearSubscriptions_nl() {
  GXASSERT(fSession.isLockedByCurrentThread());
  // Emptying the map also releases the transactions that its entries hold.
  subscriptions.clear();
  locationSubscribed_ = false;
}

// The message handlers from here on share one shape: a message without the subscribe flag is
// logged and changes nothing, otherwise the flag and the whole info go to the matching request
// function.
void GXDaemonClientLocationDelivery::handleMessageLocation(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestLocation(subscribe, info);
}

void GXDaemonClientLocationDelivery::handleMessageHeading(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestHeading(subscribe, info);
}

void GXDaemonClientLocationDelivery::handleMessageSignificantLocationChange(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestSignificantLocationChange(subscribe, info);
}

void GXDaemonClientLocationDelivery::handleMessageSignificantLocationVisit(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestSignificantLocationVisit(subscribe, info);
}

void GXDaemonClientLocationDelivery::handleMessageVehicleHeading(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestVehicleHeading(subscribe, info);
}

void GXDaemonClientLocationDelivery::handleMessageVehicleSpeed(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestVehicleSpeed(subscribe, info);
}

void GXDaemonClientLocationDelivery::readLocationSubscription_nl(double& desiredAccuracy, double& distanceFilter,
                                                                 bool& reduction, int32_t& operatingMode) const {
  // The defaults are written before the keys are read, so each output has a defined value: -1 for
  // no stated accuracy or filter, no reduction, and mode 0.
  desiredAccuracy = -1;
  distanceFilter = -1;
  reduction = false;
  int mode = 0;
  locationSubscriptionInfo.get(kDesiredAccuracyKey, desiredAccuracy, -1);
  locationSubscriptionInfo.get(kDistanceFilterKey, distanceFilter, -1);
  locationSubscriptionInfo.get(kDynamicAccuracyReductionKey, reduction, -1);
  locationSubscriptionInfo.get(kOperatingModeKey, mode, -1);
  operatingMode = mode;
}

// Keeps the info for a later start and also its decoded values, so that the code that runs for
// each fix does not have to search the pairs.
void GXDaemonClientLocationDelivery::keepLocationSubscription_nl(const GXNameValuePair& info) {
  locationSubscriptionInfo = info;
  double accuracy = -1, distance = -1;
  bool reduction = false;
  int32_t mode = 0;
  readLocationSubscription_nl(accuracy, distance, reduction, mode);
  subscribedAccuracy_ = accuracy;
  subscribedDistanceFilter_ = distance;
  subscribedReduction_ = reduction;
  // The accuracy and the distance filter of the subscription are part of what the totals are
  // computed from.
  fSession.noteTotalsInputChanged();
}

// Order matters here: the subscription is recorded, its options are kept, and only then is
// location started, because startLocation_nl takes both from the stored state and not from its
// caller.
void GXDaemonClientLocationDelivery::handleRequestLocation(bool subscribe, const GXNameValuePair& info) {
  GXMutexGuard guard(fSession);
  const bool served = modifySubscription(kLocationMessage, subscribe);
  // A refused subscription stays recorded and a later verdict starts it:
  // it must start as asked, at its accuracy and reduced when so asked, not
  // with the options of an earlier subscription or none.
  if (subscribe) keepLocationSubscription_nl(info);
  // Only a subscribe request can be refused, so the code below may record the unavailable message
  // with a plain true. It goes through recordSubscription_nl to avoid a second round of verdict
  // handling.
  if (!served) {
    // Its unavailability messages are recorded with it, so that the verdict
    // that starts it lets them through too; the refusal was handled above.
    recordSubscription_nl(kLocationUnavailableMessage, true);
    return;
  }
  modifySubscription(kLocationUnavailableMessage, subscribe);
  const std::string name = fSession.clientName.description();
  if (subscribe) {
    double accuracy = -1, distance = -1;
    bool reduction = false;
    int32_t mode = 0;
    readLocationSubscription_nl(accuracy, distance, reduction, mode);
    GXLOG(kCategory, kGXLogStatus,
          "client '%s' subscribing to location desiredAccuracy %.2f distanceFilter %.2f operatingMode %d "
          "dynamicAccuracyReductionEnabled %d\n",
          name.c_str(), accuracy, distance, mode, reduction);
    // The background pause timing restarts with the new subscription.
    if (fSession.backgroundEntryTime > 0) fSession.backgroundEntryTime = GXCommonGetKernelMonotonicClock();
    // May end without starting anything, for example when the session is paused or not authorized
    // yet. The kept subscription is used again when that changes.
    startLocation_nl();
    if (GXClientManager* manager = fSession.clientManager())
      manager->ensureTechnologyEnabled(kGXClientManagerTechnologyWifi, &fSession);
  } else {
    GXLOG(kCategory, kGXLogStatus, "client '%s' unsubscribing from location\n", name.c_str());
    // Remembered before it is cleared, because the statistics at the end record whether the
    // session was paused when it stopped.
    const bool wasPaused = fSession.paused;
    fSession.paused = false;
    stopLocation_nl();
    // The first fix of a later subscription then counts as the first again and makes delivery
    // inform the manager.
    hasReceivedLocation_ = false;
    fSession.noteTotalsInputChanged();
    // Closes the statistics only here, on unsubscribing. A stop caused by a verdict or a change of
    // level leaves them open, so one subscription gives one record.
    endLocationUpdateSession_nl(wasPaused);
  }
}

void GXDaemonClientLocationDelivery::handleRequestHeading(bool subscribe, const GXNameValuePair& info) {
  GXMutexGuard guard(fSession);
  double filter = -1;
  info.get(kHeadingFilterKey, filter, -1);
  // No compass client notifier is vended on this platform: the subscription
  // is only recorded, with its filter for the heading rule.
  if (subscribe) headingFilter = filter;
  // Forgets the last heading sent, for both directions of the request. With -1 the next heading
  // passes whatever the filter is.
  lastHeading = -1;
  modifySubscription(kHeadingMessage, subscribe);
}

void GXDaemonClientLocationDelivery::handleRequestSignificantLocationChange(bool, const GXNameValuePair&) {
  // The significant change manager is not supported on this platform: the
  // request leaves no trace, not even a subscription record.
}

void GXDaemonClientLocationDelivery::handleRequestSignificantLocationVisit(bool subscribe, const GXNameValuePair&) {
  GXMutexGuard guard(fSession);
  GXLOG(kCategory, kGXLogStatus, "SLV: Client, %s, subscribe, %d\n", fSession.clientName.description().c_str(),
        subscribe);
  // No significant visit manager runs here to start or stop monitoring.
  modifySubscription(kVisitMessage, subscribe);
}

void GXDaemonClientLocationDelivery::handleRequestVehicleSpeed(bool subscribe, const GXNameValuePair&) {
  GXMutexGuard guard(fSession);
  const std::string name = fSession.clientName.description();
  GXLOG(kCategory, kGXLogStatus, "Received VehicleSpeed request,client,%s,subscribe,%d\n", name.c_str(), subscribe);
  bool entitled = false;
  // A failed check is treated like a missing entitlement, and this holds for unsubscribing too, so
  // nothing is recorded or registered.
  if (!fSession.checkEntitlement(kVehicleDataEntitlement, entitled) || !entitled) return;
  modifySubscription(kVehicleSpeedMessage, subscribe);
  // The clients are made on first use, so this has to come before the pointer below is used, also
  // when the first request is an unsubscribe.
  ensureLocationClients_nl();
  if (subscribe) {
    // Vehicle data goes through the unfiltered controller. stopLocation_nl unregisters only from
    // the filtered one, so ending the location subscription leaves this registration in place.
    locationControllerClient->registerForNotification(GXLocationProvider_Type::kNotificationVehicleSpeed);
    GXLOG(kCategory, kGXLogStatus, "client '%s' subscribing to vehicle speed\n", name.c_str());
  } else {
    locationControllerClient->unregisterForNotification(GXLocationProvider_Type::kNotificationVehicleSpeed);
    GXLOG(kCategory, kGXLogStatus, "client '%s' unsubscribing from vehicle speed\n", name.c_str());
  }
}

void GXDaemonClientLocationDelivery::handleRequestVehicleHeading(bool subscribe, const GXNameValuePair&) {
  GXMutexGuard guard(fSession);
  const std::string name = fSession.clientName.description();
  GXLOG(kCategory, kGXLogStatus, "Received VehicleHeading request,client,%s,subscribe,%d\n", name.c_str(), subscribe);
  bool entitled = false;
  if (!fSession.checkEntitlement(kVehicleDataEntitlement, entitled) || !entitled) return;
  modifySubscription(kVehicleHeadingMessage, subscribe);
  ensureLocationClients_nl();
  if (subscribe) {
    locationControllerClient->registerForNotification(GXLocationProvider_Type::kNotificationVehicleHeading);
    GXLOG(kCategory, kGXLogStatus, "client '%s' subscribing to vehicle heading\n", name.c_str());
  } else {
    locationControllerClient->unregisterForNotification(GXLocationProvider_Type::kNotificationVehicleHeading);
    GXLOG(kCategory, kGXLogStatus, "client '%s' unsubscribing from vehicle heading\n", name.c_str());
  }
}

// Creates the three provider clients once, on the first request that needs them, so a session that
// never asks for location has none.
void GXDaemonClientLocationDelivery::ensureLocationClients_nl() {
  GXASSERT(fSession.isLockedByCurrentThread());
  // The filtered client stands for all three, which is sound because they are created together
  // here.
  if (filteredLocationControllerClient) return;
  fReceiver = std::make_unique<PublicationReceiver>(*this, fSession.weakSession());
  // Both clients deliver to the receiver, before they register anything.
  filteredLocationControllerClient =
      GXFilteredLocationController_Type::Client::create(nullptr, &fSession, fSession.silo);
  // Passed as a plain pointer, so the receiver has to stay alive for as long as either client can
  // deliver.
  filteredLocationControllerClient->setReceiver(fReceiver.get());
  locationControllerClient = GXLocationController_Type::Client::create(nullptr, &fSession, fSession.silo);
  locationControllerClient->setReceiver(fReceiver.get());
  // Only asked to scan in the background for active spectators.
  wifiServiceClient = GXWifiService_Type::Client::create(
      [this](int32_t, const GXWifiService_Type::Notification&, const GXWifiService_Type::NotificationData&, void*) {
        // The scan results themselves are not used. The registration is what matters, since it is
        // what keeps the service scanning.
        fSession.silo->assertInside();
      },
      &fSession, fSession.silo);
}

// Maps an accuracy to a level without asking about entitlements: -1 and 99.9 give the finest
// level, 100 the fine one, 3000 the coarse one. The special values match exactly, and anything
// else from 6378135 up, such as 1e9, gives -1. So does NaN, as all comparisons with it are false.
int32_t GXDaemonClientLocationDelivery::notificationForDesiredAccuracy(double accuracy) {
  if (accuracy < kFineAccuracy) return GXLocationProvider_Type::kNotificationLocation;
  if (accuracy < kCoarseAccuracy) return GXLocationProvider_Type::kNotificationLocationFine;
  if (accuracy < kEarthRadiusAccuracy) return GXLocationProvider_Type::kNotificationLocationCoarse;
  if (accuracy == kBystanderAccuracy) return GXLocationProvider_Type::kNotificationLocationBystander;
  if (accuracy == kLeechAccuracy) return GXLocationProvider_Type::kNotificationLocationLeech;
  if (accuracy == kWifiBatchOpportunisticAccuracy || accuracy == kWifiBatchActiveAccuracy) {
    return GXLocationProvider_Type::kNotificationWifiLocationBatched;
  }
  return -1;
}

// Brings the registrations in line with the subscription and the verdict, and may be called again
// at any time. It passes the authorization and pause checks, chooses the level, takes down the
// other levels, registers the chosen one and finally settles the transaction, the assertion and
// the statistics.
void GXDaemonClientLocationDelivery::startLocation_nl() {
  GXASSERT(fSession.isLockedByCurrentThread());
  // Lets a change of verdict call this for any session; one without a location subscription is
  // left alone.
  if (!isSubscribed(kLocationMessage)) return;
  const std::string name = fSession.clientName.description();
  GXClientManager* manager = fSession.clientManager();
  if (manager) {
    const int32_t effective = manager->getClientEffectiveRegistrationResult(fSession.clientName);
    // A mismatch is only logged. The decision below is made from the session's own result.
    if (effective != fSession.fRegistrationResult) {
      GXLOG_ERROR("fRegistrationResult != GXClientManager->getClientEffectiveRegistrationResult for %s: %d != %d\n",
                  name.c_str(), fSession.fRegistrationResult, effective);
    }
  }
  if ((fSession.fAuthorization->authorizationMaskFor(fSession.fRegistrationResult) &
       kGXClientAuthorizationTypeLocationVisible) == 0) {
    if (fSession.fRegistrationResult == kGXClientRegistrationResultFailedUserDenied ||
        fSession.fRegistrationResult == kGXClientRegistrationResultFailedBlacklisted) {
      GXLOG(kCategory, kGXLogStatus, "client '%s' has an incomplete registration result; not starting location yet\n",
            name.c_str());
      // Sent on each attempt to start under a refusing verdict. An undecided client hears nothing
      // yet.
      fSession.sendDeniedErrorMessage();
    } else {
      GXLOG(kCategory, kGXLogStatus, "client '%s' not authorized for location; not starting yet\n", name.c_str());
    }
    // The session may have been running under an earlier verdict, so losing the authorization has
    // to take its registrations down.
    stopLocation_nl();
    return;
  }
  // Checked after the authorization, so that a paused session that loses it is still stopped. The
  // subscription stays recorded for the time the pause ends.
  if (fSession.paused) {
    GXLOG(kCategory, kGXLogStatus, "Client '%s' paused, not starting location\n", name.c_str());
    return;
  }
  GXLOG(kCategory, kGXLogStatus, "client '%s' authorized for location; starting now\n", name.c_str());
  fSession.noteAlwaysAuthorizationUse(kGXClientAuthorizationTypeLocationVisible);

  double accuracy = -1, distance = -1;
  bool reduction = false;
  int32_t mode = 0;
  readLocationSubscription_nl(accuracy, distance, reduction, mode);
  GXLocationProvider_Type::RegInfo registration;
  // All negative filters mean none and are passed on as the same value, -1.
  registration.distanceFilter = distance < 0 ? -1 : distance;
  registration.operatingMode = mode == 1 ? 20 : 0;
  GXLOG(kCategory, kGXLogStatus,
        "client '%s' authorized for location; starting now, desiredAccuracy, %.1lf, distanceFilter, %.1lf, "
        "operatingMode %d, dynamicAccuracyReductionEnabled %d\n",
        name.c_str(), accuracy, distance, mode, reduction);

  ensureLocationClients_nl();
  int32_t level = notificationForDesiredAccuracy(accuracy);
  // Written as a negation so that NaN enters this branch too and ends as refused instead of
  // passing for an ordinary accuracy.
  if (!(accuracy < kEarthRadiusAccuracy)) {
    bool entitled = false;
    if (!fSession.checkEntitlement(kSpectatorEntitlement, entitled) || !entitled) {
      GXLOG_ERROR("Not registering for location updates for %s; desiredAccuracy is too high\n", name.c_str());
      // Even a special value that has a level loses it here. With -1 the loop below finds no level
      // to spare and unregisters all of them.
      level = -1;
    } else if (level < 0) {
      GXLOG_ERROR("Not registering for location updates for %s; the planets don't align\n", name.c_str());
    } else if (accuracy == kWifiBatchOpportunisticAccuracy) {
      GXLOG(kCategory, kGXLogStatus, "WsbReg, DaemonOpportunistic, %s\n", name.c_str());
      // It asks for no scanning of its own; the level stays the same, so the
      // loop below would keep an earlier "active" request's scanning going.
      wifiServiceClient->unregisterForNotification(GXWifiService_Type::kNotificationScanCache);
    } else if (accuracy == kWifiBatchActiveAccuracy) {
      GXLOG(kCategory, kGXLogStatus, "WsbReg, DaemonActive, %s\n", name.c_str());
      GXWifiService_Type::RegInfo scan;
      scan.rate = 3600;
      scan.active = true;
      // Repeated when the same request is applied again. The opportunistic value shares the level
      // but not this registration.
      wifiServiceClient->registerForNotification(GXWifiService_Type::kNotificationScanCache, scan);
    }
  }

  for (LP other :
       {GXLocationProvider_Type::kNotificationLocation, GXLocationProvider_Type::kNotificationLocationFine,
        GXLocationProvider_Type::kNotificationLocationCoarse, GXLocationProvider_Type::kNotificationLocationBystander,
        GXLocationProvider_Type::kNotificationLocationLeech,
        GXLocationProvider_Type::kNotificationWifiLocationBatched}) {
    // The level that stays is not unregistered first, so a session applied again at its level has
    // no gap in its registration.
    if (other == level) continue;
    filteredLocationControllerClient->unregisterForNotification(other);
    // A deferral depends on the finest level, so moving to any other one ends it with the code for
    // a changed accuracy.
    if (other == GXLocationProvider_Type::kNotificationLocation && fSession.batching) {
      GXLOG(kCategory, kGXLogStatus, "BATCH: stop because accuracy changed %s\n", name.c_str());
      fSession.fDeferral->endForDelivery_nl(kBatchEndAccuracy);
    }
    if (other == GXLocationProvider_Type::kNotificationWifiLocationBatched) {
      // Leaving the batched level ends the background scanning that an active request had started.
      wifiServiceClient->unregisterForNotification(GXWifiService_Type::kNotificationScanCache);
    }
  }
  if (level < 0) {
    // Registered nowhere: nothing of an earlier level (its transaction,
    // assertion or unavailable registration) may outlive it.
    stopLocation_nl();
    return;
  }

  const LP chosen = static_cast<LP>(level);
  GXLOG(kCategory, kGXLogStatus, "register for notification, %d, %s, desiredAccuracy, %.1f\n", level,
        GXLocationProvider_Type::toString(chosen), accuracy);
  // Re-applied at the level it holds (any client's authorization change
  // re-applies every session's), delivery goes on: a new start would drop
  // the fixes batched since, which were collected for this client.
  const double now = GXCommonGetCurrentReferenceTime();
  if (!isLocationStarted_nl() || registeredLocationNotification != level) locationStartTime = now;
  // Set after the comparison above, which needs the previous level to tell a new start from a
  // repeated one.
  registeredLocationNotification = level;
  filteredLocationControllerClient->registerForNotification(chosen, registration);
  fSession.updateStatusBarAssertion();
  // Deferral and a distance filter do not go together. Only a positive filter ends it; 0 and -1
  // let it continue.
  if (fSession.batching && distance > 0) {
    GXLOG(kCategory, kGXLogStatus, "BATCH: stop because distance filtered %s\n", name.c_str());
    fSession.fDeferral->endForDelivery_nl(kBatchEndDistanceFilter);
  }

  // A value below -1, such as -2, also asks for navigation notifications, while exactly -1 does
  // not. The other branch matters when an earlier request had asked for them.
  if (accuracy < -1) {
    filteredLocationControllerClient->registerForNotification(GXLocationProvider_Type::kNotificationNavigation);
  } else {
    filteredLocationControllerClient->unregisterForNotification(GXLocationProvider_Type::kNotificationNavigation);
  }
  filteredLocationControllerClient->registerForNotification(GXLocationProvider_Type::kNotificationLocationUnavailable);
  // Needs an accuracy below 1000, so coarse and spectator sessions are not registered for map
  // matching.
  if (wantsMapMatching(fSession.allowsMapCorrection, fSession.forceMapMatching, accuracy)) {
    filteredLocationControllerClient->registerForNotification(GXLocationProvider_Type::kNotificationMapMatching);
  } else {
    filteredLocationControllerClient->unregisterForNotification(GXLocationProvider_Type::kNotificationMapMatching);
  }
  GXLOG(kCategory, kGXLogStatus, "GXMM, Client '%s' (pid %u) allowsMapCorrection = %d && desiredAccuracy = %lf < %lf\n",
        name.c_str(), static_cast<unsigned>(fSession.pid), fSession.allowsMapCorrection, accuracy,
        kMapMatchingAccuracy);

  // The name carries the level, so the old transaction cannot be kept for a new one. Released
  // before the branch, it is also gone for the passive levels, which hold none.
  locationTransaction.reset();
  if (level == GXLocationProvider_Type::kNotificationLocationBystander ||
      level == GXLocationProvider_Type::kNotificationLocationLeech ||
      level == GXLocationProvider_Type::kNotificationWifiLocationBatched) {
    // A passive level only listens to what others cause, so it must neither keep the process
    // running nor be paused automatically.
    fSession.releaseProcessAssertion(kGXClientProcessAssertionReasonLocation);
    if (fSession.isAutopauseApplicable()) fSession.unregisterForAutopause();
  } else {
    locationTransaction =
        plat::ProcessTransaction::create(transactionName(&fSession, GXLocationProvider_Type::toString(chosen)));
    fSession.performProcessAssertion(kGXClientProcessAssertionReasonLocation);
    if (fSession.isAutopauseApplicable()) fSession.registerForAutopause();
    // The statistics follow the active levels only.
    if (!fSession.clientName.isSystemService) {
      GXLOG(kCategory, kGXLogStatus, "starting metric session (LocationUpdateSession) for %s\n", name.c_str());
      // Sets only the heading data of the record. The totals collected so far stay, so a client
      // that changes its options in mid-subscription keeps, for example, its count of deferred
      // fixes.
      locationUpdateSession.metric.valid = true;
      locationUpdateSession.metric.timestamp = now;
      locationUpdateSession.metric.bundleId = fSession.getClientIdentifier();
      locationUpdateSession.desiredAccuracy = accuracy;
    }
  }
}

// Takes down what startLocation_nl set up, but leaves the subscription recorded so that a later
// verdict can start it again. It can be called when nothing is running: unregistering, resetting
// and releasing are done without asking whether there was a start.
void GXDaemonClientLocationDelivery::stopLocation_nl() {
  GXASSERT(fSession.isLockedByCurrentThread());
  if (fSession.batching) {
    GXLOG(kCategory, kGXLogStatus, "BATCH: stop because stopping location for %s\n",
          fSession.clientName.description().c_str());
    // Ended before the start time and the level are cleared below, while the session still counts
    // as started.
    fSession.fDeferral->endForDelivery_nl(kBatchEndNotUpdating);
  }
  locationStartTime = kNotStarted;
  registeredLocationNotification = -1;
  // The clients do not exist if the session was never allowed to start, for instance when a first
  // request meets an open verdict.
  if (filteredLocationControllerClient) {
    // Lists the six levels and the three side registrations, for navigation, unavailability and
    // map matching. A registration added to the start has to be added here too, or it outlives the
    // stop.
    for (LP level :
         {GXLocationProvider_Type::kNotificationLocationCoarse, GXLocationProvider_Type::kNotificationLocationFine,
          GXLocationProvider_Type::kNotificationLocationBystander, GXLocationProvider_Type::kNotificationLocationLeech,
          GXLocationProvider_Type::kNotificationLocation, GXLocationProvider_Type::kNotificationNavigation,
          GXLocationProvider_Type::kNotificationLocationUnavailable, GXLocationProvider_Type::kNotificationMapMatching,
          GXLocationProvider_Type::kNotificationWifiLocationBatched}) {
      filteredLocationControllerClient->unregisterForNotification(level);
    }
  }
  if (wifiServiceClient) wifiServiceClient->unregisterForNotification(GXWifiService_Type::kNotificationScanCache);
  fSession.updateStatusBarAssertion();
  if (fSession.isAutopauseApplicable()) fSession.unregisterForAutopause();
  // With this and the assertion gone, location no longer keeps the process busy.
  locationTransaction.reset();
  fSession.releaseProcessAssertion(kGXClientProcessAssertionReasonLocation);
}

bool GXDaemonClientLocationDelivery::isLocationStarted_nl() const {
  GXASSERT(fSession.isLockedByCurrentThread());
  return locationStartTime != kNotStarted;
}

int32_t GXDaemonClientLocationDelivery::getRegisteredLocationNotification() const {
  GXMutexGuard guard(fSession);
  return registeredLocationNotification;
}

// Decides whether the whole batch is sent or only the notification's own fix. The test looks at
// the first timestamp alone, so a batch goes whole or not at all: with a start at 1000, one
// beginning at 1001 is taken and one beginning at 999 is not. Reduced accuracy always means a
// single fix.
bool GXDaemonClientLocationDelivery::takesBatch(const GXLocationProvider_Type::NotificationData& data) const {
  const GXBatchedLocations* batch = data.batchedLocations.get();
  return batch && !subscribedReduction_ && batch->count() > 0 && batch->locations()[0].timestamp >= locationStartTime;
}

// Chooses the fixes without copying a batch. The result points either into data or into its own
// single members, so data has to outlive it, and a copy of it would still point at the first
// object.
void GXDaemonClientLocationDelivery::pickRecords(const GXLocationProvider_Type::NotificationData& data,
                                                 RecordSource& out) {
  const GXBatchedLocations* batch = data.batchedLocations.get();
  if (takesBatch(data)) {
    out.count = batch->count();
    out.fixes = batch->locations();
    // A batch may come without companion records; extras then stays unset, and no private data
    // goes into the payload. The fitness flag of the first fix speaks for the whole batch.
    if (const GXClientLocationPrivate* extras = batch->privateLocations()) {
      out.fitness = extras[0].isFitnessMatch;
      out.extras = extras;
    }
  } else {
    // Fixes of a batch older than this start of delivery are never replayed.
    out.single = data.location;
    out.extras = &data.locationPrivate;
    if (subscribedReduction_) {
      if (GXClientManager* manager = fSession.clientManager()) manager->reduceAccuracy(out.single);
      // The map-matched position of the companion record would hand the
      // precise fix back: it gets the coarse one, as the raw position does.
      out.singlePrivate = data.locationPrivate;
      // A matched position of 0, 0 stands for no match and is left so, which keeps the reduction
      // from inventing one.
      if (out.singlePrivate.matchCoordinate.latitude != 0 || out.singlePrivate.matchCoordinate.longitude != 0)
        out.singlePrivate.matchCoordinate = out.single.coordinate;
      // Has to point at the changed copy. The record in data still holds the precise position, and
      // it belongs to all receivers of the publication.
      out.extras = &out.singlePrivate;
    }
    out.count = 1;
    out.fixes = &out.single;
    out.fitness = data.locationPrivate.isFitnessMatch;
  }
}

GXDaemonClient::LocationRecords GXDaemonClientLocationDelivery::collectLocationRecords(
    const GXLocationProvider_Type::NotificationData& data) {
  RecordSource source;
  pickRecords(data, source);
  return recordsOf(source);
}

GXDaemonClient::LocationRecords GXDaemonClientLocationDelivery::recordsOf(const RecordSource& source) {
  LocationRecords out;
  out.count = source.count;
  out.fitness = source.fitness;
  out.records = GXClientLocationsToBytes(source.fixes, static_cast<size_t>(source.count));
  // Both byte strings cover the same number of fixes, so record i of one belongs to record i of
  // the other.
  if (source.extras) out.privates = GXClientLocationPrivatesToBytes(source.extras, static_cast<size_t>(source.count));
  return out;
}

bool GXDaemonClientLocationDelivery::locationRecordsToNvp(LocationRecords r, GXNameValuePair& payload) {
  // Takes the records by value because their bytes are moved into the payload. The chain stops at
  // the first value that cannot be set, and then no message is made.
  const bool ok = payload.set("Locations", plat::Value::data(std::move(r.records))) &&
                  payload.set("LocationCount", static_cast<int>(r.count)) &&
                  payload.set("ForceMapMatching", fSession.forceMapMatching) &&
                  payload.set("IsFitnessMatch", r.fitness);
  if (!ok) {
    GXLOG_ERROR("Failed to convert location to nvp\n");
    return false;
  }
  // Failing to add the private records is logged but does not stop the message; the client still
  // gets its fixes without them.
  if (fSession.matchInfoEnabled && !r.privates.empty() &&
      !payload.set("LocationsPrivate", plat::Value::data(std::move(r.privates)))) {
    GXLOG_ERROR("Failed to convert location private to nvp\n");
  }
  return true;
}

int32_t GXDaemonClientLocationDelivery::vodeduzuZataToNvp(const GXLocationProvider_Type::NotificationData& data,
                                                          GXNameValuePair& payload) {
  LocationRecords r = collectLocationRecords(data);
  const int32_t count = r.count;
  // Returns how many fixes the payload holds, with 0 standing for a payload that could not be
  // filled.
  return locationRecordsToNvp(std::move(r), payload) ? count : 0;
}

GXDaemonClient::MessageRef GXDaemonClientLocationDelivery::locationMessage_nl(
    const std::string& name, const GXLocationProvider_Type::NotificationData& data) {
  GXASSERT(fSession.isLockedByCurrentThread());
  return encodedLocationMessage(name, data);
}

// Tries the cheap lookup by publication first and falls back to the one by payload bytes. This
// works only while the variant below covers every session setting that the payload depends on, so
// a new one has to be added there.
GXDaemonClient::MessageRef GXDaemonClientLocationDelivery::publishedLocationMessage(
    const GXLocationProvider_Type::NotificationData& data, const std::shared_ptr<GXNotifierData>& publication) {
  // A reduced fix is this session's own: it takes the full key.
  if (subscribedReduction_) return encodedLocationMessage(locationMessageName(), data);
  // Besides the publication, the payload depends only on these.
  const bool batch = takesBatch(data);
  // A single fix always has its companion record, while a batch only may have some. The condition
  // has to agree with what encodedLocationMessage will put in.
  const bool withPrivates =
      fSession.matchInfoEnabled && (!batch || data.batchedLocations->privateLocations() != nullptr);
  // One bit for each setting. A whole batch with private records for a session with forced map
  // matching gives 1 + 2 + 4 = 7; a single plain fix gives 0 and the same fix with forced matching
  // gives 4.
  const unsigned variant = (batch ? 1u : 0u) | (withPrivates ? 2u : 0u) | (fSession.forceMapMatching ? 4u : 0u);
  if (MessageRef known = tRecentPublications.find(publication, variant)) return known;
  MessageRef message = encodedLocationMessage(locationMessageName(), data);
  // A failed encoding is not stored, so the next session tries again.
  if (message) tRecentPublications.put(publication, variant, message);
  return message;
}

// Writes the bytes that decide the payload into a key, looks for a message already made from the
// same bytes, and builds one only on a miss. Sessions whose settings agree thus share one archived
// message, even when they were not reached through a publication.
GXDaemonClient::MessageRef GXDaemonClientLocationDelivery::encodedLocationMessage(
    const std::string& name, const GXLocationProvider_Type::NotificationData& data) {
  RecordSource source;
  pickRecords(data, source);
  if (source.count == 0) return nullptr;
  // The private records enter the key only if they enter the payload; otherwise a difference in
  // them would prevent sharing for nothing.
  const bool withPrivates = fSession.matchInfoEnabled && source.extras != nullptr;
  const auto count = static_cast<size_t>(source.count);
  // The key is every byte the payload is made of, written into one buffer
  // kept by the thread: a publication's sessions after the first find its
  // message without allocating.
  thread_local std::string key;
  key.clear();
  // The zero byte ends the name, so its length cannot blur into the fields that follow, which have
  // fixed sizes.
  key.append(name).push_back('\0');
  key.append(reinterpret_cast<const char*>(&source.count), sizeof source.count).push_back(source.fitness ? 'F' : 'f');
  key.push_back(fSession.forceMapMatching ? 'M' : 'm');
  key.push_back(withPrivates ? 'P' : 'p');
  size_t at = key.size();
  // Grows the key once to its final size: two fixes without private records add twice the size of
  // a location record. The pointer taken next stays valid because nothing resizes the string after
  // this.
  key.resize(at + count * GXClientLocationWire::kSize + (withPrivates ? count * kGXClientLocationPrivateWireSize : 0));
  auto* out = reinterpret_cast<uint8_t*>(key.data());
  // Encodes straight into the key, and the position runs on into the loop for the private records,
  // which follow all the fixes.
  for (size_t i = 0; i < count; ++i, at += GXClientLocationWire::kSize) GXClientLocationToBytes(source.fixes[i], out + at);
  if (withPrivates) {
    for (size_t i = 0; i < count; ++i, at += kGXClientLocationPrivateWireSize)
      GXClientLocationPrivateToBytes(source.extras[i], out + at);
  }
  if (MessageRef shared = EncodedLocations::shared().find(key)) return shared;
  GXNameValuePair payload;
  LocationRecords r = recordsOf(source);
  if (!locationRecordsToNvp(std::move(r), payload)) return nullptr;
  auto message = std::make_shared<GXConnectionMessage>(name, payload);
  // The cache copies the key, because the thread's buffer is cleared and written again by the next
  // call.
  EncodedLocations::shared().put(key, message);
  return message;
}

void GXDaemonClientLocationDelivery::onLocationNotification(int32_t,
                                                            const GXLocationProvider_Type::Notification& notification,
                                                            const GXLocationProvider_Type::NotificationData& data) {
  // Without a publication there is nothing to look up by, so such a fix goes directly to the cache
  // keyed by bytes.
  deliver(notification, data, nullptr);
}

void GXDaemonClientLocationDelivery::onLocationPublication(const GXLocationProvider_Type::Notification& notification,
                                                           const std::shared_ptr<GXNotifierData>& publication) {
  // The cast relies on the publication holding location notification data, which is what the
  // notifiers this receiver is attached to publish.
  deliver(notification, *static_cast<const GXLocationProvider_Type::NotificationData*>(publication->data()),
          &publication);
}

// The single entry for everything the providers send. It runs in the session's silo and takes the
// lock itself, so callers must not count on state they read before.
void GXDaemonClientLocationDelivery::deliver(const GXLocationProvider_Type::Notification& notification,
                                             const GXLocationProvider_Type::NotificationData& data,
                                             const std::shared_ptr<GXNotifierData>* publication) {
  fSession.silo->assertInside();
  GXMutexGuard guard(fSession);
  // Only notes that the manager has to recompute; the call is made at the end, once the guard has
  // been released.
  bool tellManager = false;
  switch (notification) {
    case GXLocationProvider_Type::kNotificationLocation:
    case GXLocationProvider_Type::kNotificationLocationFine:
    case GXLocationProvider_Type::kNotificationLocationCoarse:
    case GXLocationProvider_Type::kNotificationLocationSpectator:
    case GXLocationProvider_Type::kNotificationLocationBystander:
    case GXLocationProvider_Type::kNotificationLocationLeech:
    case GXLocationProvider_Type::kNotificationWifiLocationBatched: {
      MessageRef message = publication ? publishedLocationMessage(data, *publication)
                                       : encodedLocationMessage(locationMessageName(), data);
      // Without a message nothing was delivered, so the received flag, the statistics and
      // spectating all stay as they were.
      if (!message) break;
      GXLOG(kCategory, kGXLogStatus, "Sending location to client <%s>\n", fSession.clientName.description().c_str());
      // The flag tells the outbox whether the client still wants locations. Whether the message is
      // sent, held or dropped is decided there, not here.
      fSession.fOutbox->sendLocationMessage_nl(message, locationSubscribed_);
      // Read before it is set on the next line, so only the first fix since the subscription
      // informs the manager on this account.
      tellManager = !hasReceivedLocation_;
      hasReceivedLocation_ = true;
      // Passes the size of the batch only when it was sent whole, since that is what counts as
      // deferred; otherwise the notification counts as one fix.
      noteLocationUpdateSessionFix_nl(data.location, takesBatch(data) ? data.batchedLocations->count() : 1);
      if (locationSubscribed_ && isSpectatorAccuracy(subscribedAccuracy_)) {
        // Logs and informs the manager once for each run of fixes, not for each fix.
        if (!activelySpectating) {
          GXLOG(kCategory, kGXLogStatus, "%s started actively spectating\n", fSession.clientName.description().c_str());
          activelySpectating = true;
          tellManager = true;
        }
        // Made with the first spectated fix and kept, so that later fixes only move its time.
        if (!spectatingTimer) {
          spectatingTimer = fSession.silo->newTimer();
          // The handler checks this weak handle first, so a timer that fires after the session has
          // ended does not touch the object.
          const GXWeakPtr<GXDaemonClient> handle = fSession.weakSession();
          spectatingTimer->setHandler(
              [this, handle] { GXDaemonClient::runIfAlive(handle, [this] { onSpectatingTimer(); }); });
        }
        // Each fix moves the end further on, so the timer fires only when the full timeout has
        // passed without another fix.
        spectatingTimer->setNextFireAfterDelay(gSpectatingTimeout);
      }
      // A negative odometer means that the fix has no reading, and the last known one stays.
      if (data.locationPrivate.odometer >= 0) {
        lastOdometer = data.locationPrivate.odometer;
        lastOdometerTime = data.location.timestamp;
      }
      // Only a batching session has an end to check.
      if (fSession.batching) fSession.fDeferral->noteDeliveredFix_nl(data.location.timestamp, lastOdometer);
      break;
    }
    case GXLocationProvider_Type::kNotificationLocationUnavailable:
      // The client is told before a running deferral is ended for the same cause.
      fSession.sendMessageWithPayload(kLocationUnavailableMessage, GXNameValuePair());
      if (fSession.batching) {
        GXLOG(kCategory, kGXLogStatus, "BATCH: location unavailable caused batch failure\n");
        fSession.fDeferral->endForDelivery_nl(kBatchEndUnavailable);
      }
      break;
    case GXLocationProvider_Type::kNotificationActive:
      GXLOG(kCategory, kGXLogStatus, "Got active change notification; updating requests\n");
      tellManager = true;
      break;
    case GXLocationProvider_Type::kNotificationVehicleSpeed:
    case GXLocationProvider_Type::kNotificationVehicleHeading: {
      // Speed and heading differ only in field, key, message name and log text, so one branch
      // serves both. The payload is 16 bytes, the value followed by its time.
      const bool speed = notification == GXLocationProvider_Type::kNotificationVehicleSpeed;
      const double value = speed ? data.vehicleSpeed.speed : data.vehicleHeading.heading;
      const double time = speed ? data.vehicleSpeed.timestamp : data.vehicleHeading.timestamp;
      std::vector<uint8_t> bytes;
      appendDouble(bytes, value);
      appendDouble(bytes, time);
      GXNameValuePair payload;
      if (!payload.set(speed ? kVehicleSpeedKey : kVehicleHeadingKey, plat::Value::data(std::move(bytes)))) break;
      if (speed) {
        GXLOG(kCategory, kGXLogStatus, "Sending,vehicle speed,to client,%s,time,%.3lf,speed,%.3lf\n",
              fSession.clientName.description().c_str(), time, value);
      } else {
        GXLOG(kCategory, kGXLogStatus, "Sending,vehicle heading,to client,%s,time,%.3lf,heading,%.3lf\n",
              fSession.clientName.description().c_str(), time, value);
      }
      fSession.sendMessageWithPayload(speed ? kVehicleSpeedMessage : kVehicleHeadingMessage, payload);
      break;
    }
    default:
      break;
  }
  // Every change to the first fix or to spectating asks the manager.
  if (tellManager) fSession.noteTotalsInputChanged();
  // The totals were marked as changed under the lock; the manager is called after it is released.
  guard.unlock();
  if (tellManager) {
    if (GXClientManager* manager = fSession.clientManager()) manager->updateBackgroundLocationUsage(&fSession, true);
  }
}

// Ends a run of spectating when no fix came within the timeout. The subscription and the
// registration stay, so the next fix starts a new run.
void GXDaemonClientLocationDelivery::onSpectatingTimer() {
  fSession.silo->assertInside();
  GXMutexGuard guard(fSession);
  GXLOG(kCategory, kGXLogStatus, "%s stopped actively spectating\n", fSession.clientName.description().c_str());
  activelySpectating = false;
  fSession.noteTotalsInputChanged();
  if (GXClientManager* manager = fSession.clientManager()) manager->updateBackgroundLocationUsage(&fSession, true);
}

// The caller holds the session's lock. Nothing goes out during a regular location subscription,
// because those fixes already tell the client more.
void GXDaemonClientLocationDelivery::sendSignificantLocationChange(
    const GXLocationProvider_Type::NotificationData& data) {
  GXASSERT(fSession.isLockedByCurrentThread());
  const std::string name = fSession.clientName.description();
  if (isSubscribed(kLocationMessage)) {
    GXLOG(kCategory, kGXLogStatus,
          "Not notifying client %s (pid %04d) of significant location change because regular location updates are "
          "enabled\n",
          name.c_str(), fSession.pid);
    return;
  }
  GXLOG(kCategory, kGXLogStatus, "Sending significant location change <%+.8f,%+.8f> acc %.2f for %s (pid %04d)\n",
        data.location.coordinate.latitude, data.location.coordinate.longitude, data.location.horizontalAccuracy,
        name.c_str(), fSession.pid);
  GXNameValuePair payload;
  // A count of 0 means that the payload could not be filled, and an incomplete one is not sent.
  if (vodeduzuZataToNvp(data, payload) >= 1) fSession.sendMessageWithPayload(kSignificantChangeMessage, payload);
}

bool GXDaemonClientLocationDelivery::getDesiredAccuracyAndDistanceFilter(double& desiredAccuracy,
                                                                         double& distanceFilter) const {
  GXMutexGuard guard(fSession);
  // Without a subscription the outputs are left untouched, so callers must look at the result
  // before they use them.
  if (!locationSubscribed_) return false;
  desiredAccuracy = subscribedAccuracy_;
  distanceFilter = subscribedDistanceFilter_;
  return true;
}

bool GXDaemonClientLocationDelivery::getLocationSubscriptionParameters(double& desiredAccuracy,
                                                                       double& distanceFilter) const {
  return getDesiredAccuracyAndDistanceFilter(desiredAccuracy, distanceFilter);
}

bool GXDaemonClientLocationDelivery::hasReceivedLocation() const {
  GXMutexGuard guard(fSession);
  return hasReceivedLocation_;
}

bool GXDaemonClientLocationDelivery::isRanging() const {
  GXMutexGuard guard(fSession);
  // Goes by ranging actually received; a ranging subscription alone does not make this true.
  return hasReceivedRanging;
}

bool GXDaemonClientLocationDelivery::isActivelySpectating() const {
  GXMutexGuard guard(fSession);
  return activelySpectating;
}

// Either flag is enough, but the accuracy must be below 1000 in both cases; forcing does not
// override that.
bool GXDaemonClientLocationDelivery::wantsMapMatching(bool allowsMapCorrection, bool forceMapMatching,
                                                      double desiredAccuracy) {
  return (allowsMapCorrection || forceMapMatching) && desiredAccuracy < kMapMatchingAccuracy;
}

// Expects headings from 0 to 360. When the plain difference exceeds 180 the two lie on either side
// of north, so their distances from north are added: 10 and 350 give 10 + 10 = 20.
double GXDaemonClientLocationDelivery::headingDistance(double last, double next) {
  double distance = std::fabs(next - last);
  if (distance > 180) {
    const double a = last >= 180 ? 360 - last : last;
    const double b = next >= 180 ? 360 - next : next;
    distance = a + b;
  }
  return distance;
}

bool GXDaemonClientLocationDelivery::headingPassesFilter(double last, double next, double filter) {
  // A negative last heading means that none was sent yet. The negated test treats a filter of 0, a
  // negative one and NaN alike as no filter.
  if (last < 0 || !(filter > 0)) return true;
  // Written as not smaller, so a turn of exactly the filter passes: from 10 to 15 with a filter of
  // 5 is sent.
  return !(headingDistance(last, next) < filter);
}

// Goes through the same checks as a location start and logs the outcome, but ends without
// registering anywhere.
void GXDaemonClientLocationDelivery::startRanging_nl() {
  GXASSERT(fSession.isLockedByCurrentThread());
  if (!isSubscribed(kRangingMessage)) return;
  const std::string name = fSession.clientName.description();
  if (GXClientManager* manager = fSession.clientManager()) {
    const int32_t effective = manager->getClientEffectiveRegistrationResult(fSession.clientName);
    if (effective != fSession.fRegistrationResult) {
      GXLOG_ERROR("fRegistrationResult != GXClientManager->getClientEffectiveRegistrationResult for %s: %d != %d\n",
                  name.c_str(), fSession.fRegistrationResult, effective);
    }
  }
  if (fSession.fAuthorization->authorizationMaskFor(fSession.fRegistrationResult) & kGXClientAuthorizationTypeRanging) {
    const std::vector<GXDaemonClientRegionHandlers::MonitoredRegion> regions =
        GXDaemonClientRegionHandlers::collectRangedRegions(fSession.regions().rangedRegions());
    // Checked before the use of the authorization is noted, so a request without regions does not
    // count as a use.
    if (regions.empty()) {
      GXLOG(kCategory, kGXLogWarning, "There are no regions to range.\n");
      return;
    }
    GXLOG(kCategory, kGXLogStatus, "Starting ranging for regions,%lu.\n", static_cast<unsigned long>(regions.size()));
    fSession.noteAlwaysAuthorizationUse(kGXClientAuthorizationTypeRanging);
    // No beacon range manager runs on this system to register with.
    return;
  }
  // Relies on the numeric order of the results: those from the user's denial to the missing client
  // are handled as incomplete, and the rest of the unauthorized ones get the plainer message.
  if (fSession.fRegistrationResult >= kGXClientRegistrationResultFailedUserDenied &&
      fSession.fRegistrationResult <= kGXClientRegistrationResultMissing) {
    GXLOG(kCategory, kGXLogStatus, "client '%s' has an incomplete registration result; not starting ranging yet\n",
          name.c_str());
    if (fSession.fRegistrationResult == kGXClientRegistrationResultMissing) {
      GXLOG_ERROR("missing client '%s' is attempting to start ranging updates\n", name.c_str());
    }
  } else {
    GXLOG(kCategory, kGXLogStatus, "client '%s' not authorized for ranging; not starting yet\n", name.c_str());
  }
  stopRanging_nl();
}

void GXDaemonClientLocationDelivery::stopRanging_nl() {
  GXASSERT(fSession.isLockedByCurrentThread());
  GXLOG(kCategory, kGXLogStatus, "Stopping ranging.\n");
}

// Adds one delivery to the open statistics and does nothing when none are open. The deferred count
// is taken before the age check, so an old batch still counts there. The age check is written as a
// negation, which also turns away a NaN timestamp.
void GXDaemonClientLocationDelivery::noteLocationUpdateSessionFix_nl(const GXClientLocation& fix, size_t count) {
  GXDaemonStats_Type::LocationUpdateSession& s = locationUpdateSession;
  if (!s.metric.valid) return;
  // A single fix was not deferred. The addition is limited to the room left below INT32_MAX: with
  // 1 left, a batch of 5 adds 1 and the sum cannot overflow.
  if (count >= 2) s.deferredLocations += static_cast<int32_t>(std::min<size_t>(count, INT32_MAX - s.deferredLocations));
  // Only a fix of now speaks for the session: an old one (a replayed batch)
  // says nothing of how fast or how well it found the device.
  if (!(std::fabs(fix.timestamp - GXCommonGetCurrentReferenceTime()) < 3)) return;
  // Keeps the smallest valid accuracy. A negative value in the fix means unknown and is skipped,
  // and a negative value in the record means that nothing has been achieved yet.
  if (fix.horizontalAccuracy >= 0 && (s.achievedAccuracy < 0 || fix.horizontalAccuracy < s.achievedAccuracy)) {
    s.achievedAccuracy = fix.horizontalAccuracy;
  }
  // A fix stamped slightly before the session's start gives 0 rather than a negative time, which
  // the next lines would read as not set.
  const double sinceStart = std::max(0.0, fix.timestamp - s.metric.timestamp);
  if (s.ttff < 0) s.ttff = sinceStart;
  // Kept apart from the general time to first fix, which any type of fix may set: the first fix
  // can be of another type and come well before the first from GPS.
  if (s.ttffGps < 0 && fix.type == kGXLocationTypeGPS) s.ttffGps = sinceStart;
  if (fix.speed > s.achievedSpeed) s.achievedSpeed = fix.speed;
}

void GXDaemonClientLocationDelivery::endLocationUpdateSession_nl(bool pausedAtEnd) {
  // Sessions that never reached an active level, such as spectators, have no open record, so
  // nothing is submitted for them.
  if (!locationUpdateSession.metric.valid) return;
  GXLOG(kCategory, kGXLogStatus, "ending metric session (LocationUpdateSession) for %s\n",
        fSession.clientName.description().c_str());
  locationUpdateSession.timestampEnd = GXCommonGetCurrentReferenceTime();
  locationUpdateSession.autoStopped = pausedAtEnd;
  GXDaemonStats::submitMetric(locationUpdateSession);
  // Puts the default record back after submitting, so that the next subscription collects its
  // totals from the beginning.
  locationUpdateSession = GXDaemonStats_Type::defaultRecord<GXDaemonStats_Type::LocationUpdateSession>();
}
