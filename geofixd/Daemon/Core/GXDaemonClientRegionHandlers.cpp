/*
 * Turns a client's region monitoring, region state and ranging requests into work for the fence,
 * beacon and ranging code, and turns fence notifications into messages for the client. A
 * monitoring request is parsed under the session lock, posted to a manager with doAsync as a copy,
 * and finished by finalStep_nl, which updates the subscription. A ranging request instead replaces
 * the set in fRangedRegions, after which the session stops and restarts ranging. Fence
 * notifications arrive in the session's silo and take the same lock. Circular requests also fill a
 * metric record that a fence entry or exit submits.
 */
#include "geofixd/Daemon/Core/GXDaemonClientRegionHandlers.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXDaemonClientLocationDelivery.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXBTLEFenceManager.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXLocationPayload.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr const char* kCategory = "Generic";
constexpr const char* kRegionMonitoringMessage = "kGXConnectionMessageRegionMonitoring";
constexpr const char* kRangingMessage = "kGXConnectionMessageRanging";
constexpr const char* kRangingErrorMessage = "kGXConnectionMessageRangingError";

constexpr const char* kSubscribeKey = "kGXConnectionMessageSubscribeKey";
constexpr const char* kRegionTypeKey = "kGXConnectionMessageRegionTypeKey";
constexpr const char* kNameKey = "kGXConnectionMessageNameKey";
constexpr const char* kIdentifierKey = "kGXConnectionMessageIdentifierKey";
constexpr const char* kOnBehalfOfKey = "kGXConnectionMessageOnBehalfOfKey";
constexpr const char* kNotifyOnEntryKey = "kGXConnectionMessageNotifyOnEntryKey";
constexpr const char* kNotifyOnExitKey = "kGXConnectionMessageNotifyOnExitKey";
constexpr const char* kConservativeEntryKey = "kGXConnectionMessageConservativeEntry";
constexpr const char* kNotifyOnDisplayKey = "kGXConnectionMessageNotifyEntryStateOnDisplayKey";
constexpr const char* kProximityUUIDKey = "kGXConnectionMessageProximityUUIDKey";
constexpr const char* kMajorKey = "kGXConnectionMessageMajorKey";
constexpr const char* kMinorKey = "kGXConnectionMessageMinorKey";
constexpr const char* kDefinitionKey = "kGXConnectionMessageRegionDefinitionKey";
constexpr const char* kLatitudeKey = "kGXConnectionMessageLatitudeKey";
constexpr const char* kLongitudeKey = "kGXConnectionMessageLongitudeKey";
constexpr const char* kRadiusKey = "kGXConnectionMessageRadiusKey";
constexpr const char* kDesiredAccuracyKey = "kGXConnectionMessageDesiredAccuracyKey";
constexpr const char* kReferenceFrameKey = "kGXConnectionMessageReferenceFrameKey";
constexpr const char* kRegionsKey = "kGXConnectionMessageRegionsKey";
constexpr const char* kErrorKey = "kGXConnectionMessageErrorKey";
constexpr const char* kEventKey = "kGXConnectionMessageEventKey";
constexpr const char* kLocationKey = "kGXConnectionMessageLocationKey";
constexpr const char* kStatusKey = "kGXConnectionMessageStatusKey";
constexpr const char* kAlternateRegionKey = "kGXConnectionMessageAlternateRegionKey";

constexpr const char* kRangingEntitlement = "com.zarvo.geofixd.ranging";

constexpr int kRegionBeacon = 0;
constexpr int kRegionCircular = 1;
// Tells finalStep_nl to change the subscription without enabling a technology.
constexpr int kNoTechnology = -1;
// Masks a definition to its low three bits: 13 becomes 5, and 8 becomes 0, which counts as a
// region that matches any beacon.
constexpr int32_t kDefinitionBits = 7;
constexpr long long kRangingErrorDenied = 1;

// Option bits of a region.
constexpr uint32_t kOptionEntry = 1;
constexpr uint32_t kOptionExit = 2;
constexpr uint32_t kBeaconOptionOnDisplay = 4;
constexpr uint32_t kBeaconOptionConservative = 8;
// The same bit as kBeaconOptionOnDisplay, so option words of the two region kinds can't be mixed.
// Entry plus conservative is 1 | 4 = 5 for a fence but 1 | 8 = 9 for a beacon.
constexpr uint32_t kFenceOptionConservative = 4;

template <class T>
bool require(const GXNameValuePair& info, const char* key, T& value) {
  // The index -1 is used for keys read as a single value; elements of the regions array are read
  // with their index from 0 up.
  if (info.get(key, value, -1)) return true;
  GXLOG_ERROR("Couldn't get value for key %s\n", key);
  return false;
}

// "[onBehalfOf]/clientKey/identifier" of the log records; the texts are the
// client's, so each is cut.
std::string regionText(const std::string& onBehalfOf, const std::string& clientKey, const std::string& identifier) {
  std::string text = "[";
  text += GXLogBounded(onBehalfOf);
  text += "]/";
  text += GXLogBounded(clientKey);
  text += "/";
  text += GXLogBounded(identifier);
  return text;
}

}  // namespace

// Support is asked once and kept in fFenceManagerSupported. Without it there is no fence client,
// and the methods that use fFenceClient have to cope with null. The callback captures this, so the
// fence client must not outlive the object.
GXDaemonClientRegionHandlers::GXDaemonClientRegionHandlers(GXDaemonClient& session)
    : fSession(session),
      fFenceManagerSupported(GXFenceManager::isSupported()),
      fMonitorSession(GXDaemonStats_Type::defaultRecord<GXDaemonStats_Type::LocationMonitorSession>()) {
  if (!fFenceManagerSupported) return;
  fFenceClient = GXFenceManager_Type::Client::create(
      [this](int32_t, const GXFenceManager_Type::Notification& n, const GXFenceManager_Type::NotificationData& d,
             void*) {
        fSession.assertInSilo();
        onFenceNotification(n, d);
      },
      this, fSession.getSilo());
}

// Reset by hand so that the fence client goes before any other member is destroyed, wherever it is
// declared; its callback uses fSession and the metric record.
GXDaemonClientRegionHandlers::~GXDaemonClientRegionHandlers() { fFenceClient.reset(); }

namespace {
constexpr GXFenceManager_Type::Notification kFenceNotifications[] = {
    GXFenceManager_Type::kNotificationFenceEntry,         GXFenceManager_Type::kNotificationFenceExit,
    GXFenceManager_Type::kNotificationFenceSetupDelayed,  GXFenceManager_Type::kNotificationFenceSetupCompleted,
    GXFenceManager_Type::kNotificationFenceFailure,       GXFenceManager_Type::kNotificationFenceNotAuthorized,
    GXFenceManager_Type::kNotificationFenceResponseDelayed, GXFenceManager_Type::kNotificationRegionStateRequest};
}  // namespace

// Registrations are tied to the client key of the moment, so this has to run again when the key
// changes. The old ones are removed first, or the session would stay registered under the former
// key as well. The constructor itself makes no registration call, so notifications depend on this
// method having run.
void GXDaemonClientRegionHandlers::followClientKey_nl() {
  if (!fFenceClient) return;
  const std::string key = fSession.clientName.getClientKey();
  for (auto n : kFenceNotifications) fFenceClient->unregisterForNotification(n);
  for (auto n : kFenceNotifications) fFenceClient->registerForNotification(n, key);
}

// After this followClientKey_nl returns at once, so a dropped fence client is not registered
// again.
void GXDaemonClientRegionHandlers::dropFenceClient_nl() { fFenceClient.reset(); }

// Writes the keys a client needs to recognize a fence. It serves both the fence of a notification
// and the alternate fence nested inside one, so a key added here shows up in both places.
void GXDaemonClientRegionHandlers::circularRegionToNvp(const GXFenceManager_Type::Fence& fence,
                                                       GXNameValuePair& payload) {
  payload.set(kNameKey, fence.name);
  payload.set(kOnBehalfOfKey, fence.onBehalfBundleId);
  payload.set(kRegionTypeKey, kRegionCircular);
  payload.set(kLatitudeKey, fence.latitude);
  payload.set(kLongitudeKey, fence.longitude);
  payload.set(kRadiusKey, fence.distance);
  payload.set(kDesiredAccuracyKey, fence.desiredAccuracy);
  payload.set(kReferenceFrameKey, static_cast<int>(fence.referenceFrame));
  // The flags go out as booleans here, while beaconRegionToNvp writes the masked bits as integers.
  payload.set(kNotifyOnEntryKey, (fence.monitorFlags & GXFenceManager_Type::kMonitorFlagNotifyOnEntry) != 0);
  payload.set(kNotifyOnExitKey, (fence.monitorFlags & GXFenceManager_Type::kMonitorFlagNotifyOnExit) != 0);
  payload.set(kConservativeEntryKey, (fence.monitorFlags & GXFenceManager_Type::kMonitorFlagConservativeEntry) != 0);
}

// Runs in the session's silo and holds the session lock to the end, so shutDown and the client key
// can't change between the check and the send. The sends below go through the session while that
// lock is held.
void GXDaemonClientRegionHandlers::onFenceNotification(const GXFenceManager_Type::Notification& notification,
                                                       const GXFenceManager_Type::NotificationData& data) {
  namespace FT = GXFenceManager_Type;
  GXMutexGuard guard(fSession);
  const FT::Fence& fence = data.fence;
  // The manager filters by client key too; a session hears only of its own.
  if (fSession.shutDown || fence.bundleId != fSession.clientName.getClientKey()) return;
  const std::string who = GXLogBounded(fence.bundleId) + "/" + GXLogBounded(fence.name);
  GXNameValuePair payload;
  // The cases below add to this common payload, so whichever message is sent names its fence in
  // the same way.
  circularRegionToNvp(fence, payload);
  switch (notification) {
    case FT::kNotificationFenceEntry:
    case FT::kNotificationFenceExit: {
      const bool entry = notification == FT::kNotificationFenceEntry;
      GXLOG(kCategory, kGXLogStatus, "Notifying client of fence %s for %s (location <%+.8f,%+.8f> acc %.2f type %d)\n",
            entry ? "entry" : "exit", who.c_str(), data.location.coordinate.latitude,
            data.location.coordinate.longitude, data.location.horizontalAccuracy, static_cast<int>(data.location.type));
      // The event is 0 for an entry and 1 for an exit.
      payload.set(kEventKey, entry ? 0 : 1);
      GXNameValuePair location;
      // A location that can't be written is left out, and the event is still sent.
      if (GXLocationPayloadWrite(data.location, location)) payload.set(kLocationKey, location);
      fSession.sendMessageWithPayload(kRegionMonitoringMessage, payload);
      // The first entry or exit closes the metric record; the next circular request on a system
      // with fence support opens a new one.
      endLocationMonitorSession_nl();
      return;
    }
    case FT::kNotificationFenceSetupDelayed:
      GXLOG(kCategory, kGXLogStatus, "Sending setup delayed message for %s\n", who.c_str());
      // Setup delay, failure and missing authorization share one message name, so the client can
      // tell them apart only by the error code: 6, 5 and 4 in that order.
      payload.set(kErrorKey, 6LL);
      fSession.sendMessageWithPayload("kGXConnectionMessageRegionMonitoringError", payload);
      return;
    case FT::kNotificationFenceSetupCompleted:
      GXLOG(kCategory, kGXLogStatus, "Sending setup completed message for %s\n", who.c_str());
      fSession.sendMessageWithPayload("kGXConnectionMessageRegionMonitoringSetupCompleted", payload);
      return;
    case FT::kNotificationFenceFailure:
      GXLOG(kCategory, kGXLogStatus, "Fence: received, kNotificationFenceFailure\n");
      GXLOG(kCategory, kGXLogStatus, "Sending region monitoring error message for %s\n", who.c_str());
      payload.set(kErrorKey, 5LL);
      fSession.sendMessageWithPayload("kGXConnectionMessageRegionMonitoringError", payload);
      return;
    case FT::kNotificationFenceResponseDelayed:
      // An empty bundle id marks that there is no alternate fence. The message is sent either way,
      // just without the alternate region key.
      if (data.alternateFence.bundleId.empty()) {
        GXLOG(kCategory, kGXLogStatus, "No alternate region available\n");
      } else {
        GXNameValuePair alternate;
        circularRegionToNvp(data.alternateFence, alternate);
        payload.set(kAlternateRegionKey, alternate);
      }
      fSession.sendMessageWithPayload("kGXConnectionMessageRegionMonitoringResponseDelayed", payload);
      return;
    case FT::kNotificationRegionStateRequest: {
      const int32_t state = data.status;
      const char* name = state == -1 ? "(Unknown)" : state == 0 ? "(Inside)" : state == 1 ? "(Outside)"
                                                     : state == 2 ? "(Invalid)" : "---";
      GXLOG(kCategory, kGXLogStatus, "Fence: received, kNotificationRegionStateRequest, %s, state, %d, %s\n",
            fence.label().c_str(), state, name);
      // The client's status is the manager's state plus one: unknown -1 becomes 0, inside 0
      // becomes 1, outside 1 becomes 2. Any other state, such as 2, is logged as an error and
      // reported as 0, the same as unknown.
      int status = 0;
      if (state >= -1 && state <= 1) {
        status = state + 1;
      } else {
        GXLOG_ERROR("Fence: unknown state, %d\n", state);
      }
      payload.set(kStatusKey, status);
      fSession.sendMessageWithPayload("kGXConnectionMessageRegionState", payload);
      return;
    }
    case FT::kNotificationFenceNotAuthorized:
      GXLOG(kCategory, kGXLogStatus, "Fence: received, kNotificationFenceNotAuthorized\n");
      GXLOG(kCategory, kGXLogStatus,
            "Fence: kNotificationFenceNotAuthorized, bundle not authorized for location, %s, fence, %s\n",
            GXLogBounded(fence.bundleId).c_str(), GXLogBounded(fence.name).c_str());
      payload.set(kErrorKey, 4LL);
      fSession.sendMessageWithPayload("kGXConnectionMessageRegionMonitoringError", payload);
      return;
  }
}

// Does nothing unless a record is open, which metric.valid marks. After submission the record is
// replaced as a whole, so fence counts and radius bounds don't carry over into the next session.
void GXDaemonClientRegionHandlers::endLocationMonitorSession_nl() {
  GXASSERT(fSession.isLockedByCurrentThread());
  if (!fMonitorSession.metric.valid) return;
  GXLOG(kCategory, kGXLogStatus, "ending metric session (LocationMonitorSession) for %s\n",
        fSession.clientName.description().c_str());
  GXDaemonStats::submitMetric(fMonitorSession);
  fMonitorSession = GXDaemonStats_Type::defaultRecord<GXDaemonStats_Type::LocationMonitorSession>();
}

// Reads what beacon and circular requests have in common and stops at the first mandatory key that
// is missing; common may then be partly filled and must not be used. With readSubscribe the
// subscribe key must be present, but its value is not handed back, so the caller reads it itself.
bool GXDaemonClientRegionHandlers::readCommon_nl(const GXNameValuePair& info, bool readSubscribe, Common& common) {
  if (!require(info, kRegionTypeKey, common.type)) return false;
  if (readSubscribe) {
    bool subscribe = false;
    if (!require(info, kSubscribeKey, subscribe)) return false;
  }
  if (!require(info, kNameKey, common.identifier)) return false;
  const std::string clientKey = fSession.clientName.getClientKey();
  // This key is optional: without it the client acts for itself, and the request goes on with an
  // empty string.
  if (!info.get(kOnBehalfOfKey, common.onBehalfOf, -1)) {
    GXLOG(kCategory, kGXLogWarning, "Couldn't get value for key %s, %s/%s\n", kOnBehalfOfKey,
          GXLogBounded(clientKey).c_str(), GXLogBounded(common.identifier).c_str());
    common.onBehalfOf.clear();
  }
  // A failed check counts as not entitled.
  if (!common.onBehalfOf.empty() && !fSession.isEntitledForRegionProxyService()) {
    GXLOG_ERROR("Client %s does not have appropriate entitlement to act as a proxy service to %s\n",
                GXLogBounded(fSession.clientName.description()).c_str(), GXLogBounded(common.onBehalfOf).c_str());
    return false;
  }
  return require(info, kNotifyOnEntryKey, common.entry) && require(info, kNotifyOnExitKey, common.exit) &&
         require(info, kConservativeEntryKey, common.conservative);
}

// All five beacon keys must be present, even if the definition has no use for some of them. The
// definition is stored already masked, and the flags are packed with the beacon option bits, so
// entry, exit and conservative give 1 | 2 | 8 = 11.
bool GXDaemonClientRegionHandlers::readBeacon_nl(const GXNameValuePair& info, const Common& common,
                                                 MonitoredRegion& region) {
  region.clientKey = fSession.clientName.getClientKey();
  region.identifier = common.identifier;
  region.onBehalfOf = common.onBehalfOf;
  int definition = 0;
  bool onDisplay = false;
  if (!require(info, kProximityUUIDKey, region.proximityUUID) || !require(info, kMajorKey, region.major) ||
      !require(info, kMinorKey, region.minor) || !require(info, kDefinitionKey, definition) ||
      !require(info, kNotifyOnDisplayKey, onDisplay)) {
    return false;
  }
  region.definition = definition & kDefinitionBits;
  region.options = (common.entry ? kOptionEntry : 0) | (common.exit ? kOptionExit : 0) |
                   (onDisplay ? kBeaconOptionOnDisplay : 0) | (common.conservative ? kBeaconOptionConservative : 0);
  return true;
}

// Leaves fence.options alone: the caller that adds a fence sets them afterwards, while a state
// request sends the fence without setting them.
bool GXDaemonClientRegionHandlers::readCircular_nl(const GXNameValuePair& info, const Common& common,
                                                   GXFenceManager::Fence& fence) {
  fence.clientKey = fSession.clientName.getClientKey();
  fence.identifier = common.identifier;
  fence.onBehalfOf = common.onBehalfOf;
  return require(info, kLatitudeKey, fence.latitude) && require(info, kLongitudeKey, fence.longitude) &&
         require(info, kRadiusKey, fence.radius) && require(info, kDesiredAccuracyKey, fence.desiredAccuracy) &&
         require(info, kReferenceFrameKey, fence.referenceFrame);
}

void GXDaemonClientRegionHandlers::handleMessageRegionMonitoring(const MessageRef& message) {
  GXNameValuePair info;
  // With a null message info stays empty, so the check of the subscribe key below ends the
  // request.
  if (message) message->getNameValuePair(info);
  bool subscribe = false;
  if (!require(info, kSubscribeKey, subscribe)) return;
  handleRequestRegionMonitoring(subscribe, info);
}

// The flag parameter is unnamed and has no effect; the subscribe value comes from info. The
// session lock is held throughout, while the managers do their part later through doAsync.
void GXDaemonClientRegionHandlers::handleRequestRegionMonitoring(bool, const GXNameValuePair& info) {
  GXMutexGuard guard(fSession);
  Common common;
  if (!readCommon_nl(info, true, common)) return;
  bool subscribe = false;
  info.get(kSubscribeKey, subscribe, -1);  // read again: this value counts
  const std::string clientKey = fSession.clientName.getClientKey();
  const std::string text = regionText(common.onBehalfOf, clientKey, common.identifier);
  GXClientManager* manager = fSession.clientManager();

  if (common.type == kRegionCircular) {
    // Recorded before the fence keys are read, so it holds the latest circular request even if
    // that request is then turned down, and on systems without fence support too.
    fSession.fLocation->regionSubscriptionInfo = info;
    fHasCircularRegionRequest = true;
    // Without a fence manager the request still changes the subscription and can enable Wi-Fi, but
    // no fence is added or removed and no metric record is opened.
    if (!fFenceManagerSupported) {
      finalStep_nl(kRegionMonitoringMessage, subscribe, kGXClientManagerTechnologyWifi);
      return;
    }
    // A removal opens a record too, as this comes before the branch on subscribe. A record that is
    // already open keeps its first timestamp.
    if (!fMonitorSession.metric.valid) {
      GXLOG(kCategory, kGXLogStatus, "starting metric session (LocationMonitorSession) for %s\n",
            fSession.clientName.description().c_str());
      fMonitorSession.metric.valid = true;
      fMonitorSession.metric.timestamp = GXCommonGetCurrentReferenceTime();
      fMonitorSession.metric.bundleId = fSession.getClientIdentifier();
    }
    if (!subscribe) {
      GXLOG(kCategory, kGXLogStatus, "Removing geographic fence %s\n", text.c_str());
      // The lambda owns copies of the strings, because it may run after this method has returned
      // and its locals are gone. Removal needs just the key, identifier and onBehalfOf, so
      // latitude, radius and the other circular keys may be missing from the request.
      GXFenceManager::doAsync([clientKey, identifier = common.identifier, onBehalfOf = common.onBehalfOf](
                                  GXFenceManager* fences) {
        if (fences) fences->removeFence(clientKey, identifier, onBehalfOf);
      });
      ++fMonitorSession.numFencesRemoved;
      finalStep_nl(kRegionMonitoringMessage, subscribe, kGXClientManagerTechnologyWifi);
      return;
    }
    GXFenceManager::Fence fence;
    if (!readCircular_nl(info, common, fence)) return;
    GXLOG(kCategory, kGXLogStatus, "Adding geographic fence %s\n", text.c_str());
    // Set before the lambda below copies the fence; a later change would not reach the manager.
    fence.options = (common.entry ? kOptionEntry : 0) | (common.exit ? kOptionExit : 0) |
                    (common.conservative ? kFenceOptionConservative : 0);
    GXFenceManager::doAsync([fence](GXFenceManager* fences) {
      if (fences) fences->addFence(fence);
    });
    // A negative bound means none recorded yet. From there a radius of 200 sets both minimum and
    // maximum to 200, and a following 50 lowers the minimum to 50 and leaves the maximum at 200.
    if (fMonitorSession.fenceRadiusMin < 0 || fMonitorSession.fenceRadiusMin > fence.radius)
      fMonitorSession.fenceRadiusMin = fence.radius;
    if (fMonitorSession.fenceRadiusMax < 0 || fMonitorSession.fenceRadiusMax < fence.radius)
      fMonitorSession.fenceRadiusMax = fence.radius;
    ++fMonitorSession.numFences;
    if (manager) manager->markClientServiceUsed(fSession.clientName, kGXClientServiceTypeCircular);
    finalStep_nl(kRegionMonitoringMessage, subscribe, kGXClientManagerTechnologyWifi);
    return;
  }

  if (common.type == kRegionBeacon) {
    MonitoredRegion region;
    // Unlike a circular removal, a beacon removal needs the full set of keys, since the manager is
    // given the whole region in both cases.
    if (!readBeacon_nl(info, common, region)) return;
    // Removal is posted without the validity test, which guards additions alone. An invalid
    // addition returns before finalStep_nl and so leaves the subscription as it was.
    if (!subscribe) {
      GXLOG(kCategory, kGXLogStatus, "Removing beacon fence %s.\n", text.c_str());
      GXBTLEFenceManager::doAsync([region](GXBTLEFenceManagerConcrete* beacons) {
        if (beacons) beacons->removeMonitoredRegion(region);
      });
    } else if (region.region().isValid()) {
      GXLOG(kCategory, kGXLogStatus, "Adding beacon region,%s, options,%d.\n", region.region().description().c_str(),
            static_cast<int>(region.options));
      GXBTLEFenceManager::doAsync([region](GXBTLEFenceManagerConcrete* beacons) {
        if (beacons) beacons->addMonitoredRegion(region);
      });
      if (manager) manager->markClientServiceUsed(fSession.clientName, kGXClientServiceTypeBeacon);
    } else {
      GXLOG_ERROR("Invalid beacon region request %s.\n", text.c_str());
      return;
    }
    finalStep_nl(kRegionMonitoringMessage, subscribe, kGXClientManagerTechnologyBluetooth);
    return;
  }
  // A region type other than 0 or 1 reaches no manager; it changes the subscription and enables
  // nothing.
  finalStep_nl(kRegionMonitoringMessage, subscribe, kNoTechnology);
}

// Comes last in a monitoring request, after the work for a manager is posted. The technology is
// enabled only if modifySubscription returns true and the caller named one.
void GXDaemonClientRegionHandlers::finalStep_nl(const char* messageName, bool subscribe, int technology) {
  if (!fSession.modifySubscription(messageName, subscribe) || technology == kNoTechnology) return;
  if (GXClientManager* manager = fSession.clientManager()) manager->ensureTechnologyEnabled(technology, &fSession);
}

// Asks a manager for the current state and leaves the subscription untouched, so the subscribe key
// isn't required. Nothing is sent from here: for a fence the answer comes later as
// kNotificationRegionStateRequest in onFenceNotification. An unknown region type is ignored.
void GXDaemonClientRegionHandlers::handleMessageRegionState(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  GXNameValuePair info;
  if (message) message->getNameValuePair(info);
  Common common;
  if (!readCommon_nl(info, false, common)) return;
  const std::string text = regionText(common.onBehalfOf, fSession.clientName.getClientKey(), common.identifier);
  if (common.type == kRegionBeacon) {
    GXLOG(kCategory, kGXLogStatus, "Fence: requesting, kGXClientRegionBeacon for, %s\n", text.c_str());
    MonitoredRegion region;
    if (!readBeacon_nl(info, common, region)) return;
    GXBTLEFenceManager::doAsync([region](GXBTLEFenceManagerConcrete* beacons) {
      if (beacons) beacons->requestRegionState(region);
    });
  } else if (common.type == kRegionCircular) {
    GXLOG(kCategory, kGXLogStatus, "Fence: requesting, kGXClientRegionCircular for, %s\n", text.c_str());
    GXFenceManager::Fence fence;
    if (!readCircular_nl(info, common, fence)) return;
    GXFenceManager::doAsync([fence](GXFenceManager* fences) {
      if (fences) fences->requestRegionState(fence);
    });
  }
}

void GXDaemonClientRegionHandlers::handleMessageRanging(const MessageRef& message) {
  GXNameValuePair info;
  if (message) message->getNameValuePair(info);
  bool subscribe = false;
  if (!require(info, kSubscribeKey, subscribe)) return;
  handleRequestRanging(subscribe, info);
}

// A request carries the complete list of regions to range, not a change to it: a region ranged
// before and not listed now is no longer ranged. The previous set is kept aside to tell which
// regions are new if subscribing fails.
void GXDaemonClientRegionHandlers::handleRequestRanging(bool subscribe, const GXNameValuePair& info) {
  GXMutexGuard guard(fSession);
  const RangedRegions previous = std::exchange(fRangedRegions, {});
  const std::string clientKey = fSession.clientName.getClientKey();
  // An absent key is an empty array.
  const int count = info.hasKey(kRegionsKey) ? info.count(kRegionsKey) : 0;
  // One check and one refusal per distinct region: a request that repeats an
  // entry gets one answer for it, as the ranged set keeps it once.
  std::optional<bool> mayRangeAny;
  std::set<MonitoredRegion> refused;
  for (int i = 0; i < count; ++i) {
    GXNameValuePair entry;
    if (!info.get(kRegionsKey, entry, i)) {
      GXLOG_ERROR("Unable to parse ranged region,%d.\n", i);
      // One unreadable entry costs only itself; the rest of the list is still handled.
      continue;
    }
    std::string identifier, onBehalfOf;
    // The results of these reads are not checked, so a key missing from an entry doesn't reject
    // it, unlike in readBeacon_nl.
    entry.get(kIdentifierKey, identifier, -1);
    entry.get(kOnBehalfOfKey, onBehalfOf, -1);
    if (!onBehalfOf.empty()) {
      GXLOG_ERROR("Client %s is attempting ranging as a proxy service to %s\n", GXLogBounded(clientKey).c_str(),
                  GXLogBounded(onBehalfOf).c_str());
      // Ranging on behalf of another is never accepted here, whatever the client's entitlements.
      // The entry is logged and skipped, and the client gets no ranging error for it.
      continue;
    }
    MonitoredRegion region;
    region.clientKey = clientKey;
    region.identifier = identifier;
    int definition = 0;
    entry.get(kDefinitionKey, definition, -1);
    // Kept unmasked, so code that reads the definition of a ranged region has to apply
    // kDefinitionBits itself, as the test below and beaconRegionToNvp do.
    region.definition = definition;
    entry.get(kProximityUUIDKey, region.proximityUUID, -1);
    entry.get(kMajorKey, region.major, -1);
    entry.get(kMinorKey, region.minor, -1);
    // The options come from the message, the same for every entry: a missing
    // one ends the whole request, leaving ranging as it was at the manager.
    bool entryFlag = false, exitFlag = false, onDisplay = false, conservative = false;
    if (!require(info, kNotifyOnEntryKey, entryFlag) || !require(info, kNotifyOnExitKey, exitFlag) ||
        !require(info, kNotifyOnDisplayKey, onDisplay) || !require(info, kConservativeEntryKey, conservative)) {
      return;
    }
    region.options = (entryFlag ? kOptionEntry : 0) | (exitFlag ? kOptionExit : 0) |
                     (onDisplay ? kBeaconOptionOnDisplay : 0) | (conservative ? kBeaconOptionConservative : 0);
    // Only bits 0-2 define a region (the range manager reads no others), so
    // a definition such as 8 ranges any beacon too and needs the entitlement.
    if ((definition & kDefinitionBits) == 0) {
      // Ranging any beacon: a failed check counts as not entitled.
      if (!mayRangeAny) {
        bool entitled = false;
        mayRangeAny = fSession.checkEntitlement(kRangingEntitlement, entitled) && entitled;
      }
      if (!*mayRangeAny) {
        // The second member is true only when the region was not in the set yet, so two equal
        // refused entries lead to one log record and one error message.
        if (refused.insert(region).second) {
          GXLOG_ERROR("Ranging any region,%s, requires an entitlement.\n", GXLogBounded(identifier).c_str());
          sendRangingError_nl(region);
        }
        continue;
      }
    }
    // Regions with the same region() share one map entry, and the set under it drops duplicates.
    fRangedRegions[region.region()].insert(region);
  }
  // The totals are marked as changed only if the flag really flips, so repeated requests to stop
  // don't trigger it again.
  if (!subscribe && fSession.fLocation->hasReceivedRanging) {
    fSession.fLocation->hasReceivedRanging = false;
    fSession.noteTotalsInputChanged();
  }
  // The old ranging is stopped whatever follows, and it is started again only if the subscription
  // is accepted. By this time fRangedRegions already holds the new set.
  fSession.stopRanging_nl();
  // The subscription follows the resulting set and not the subscribe flag: if all entries were
  // skipped or refused, the set is empty and the subscription is turned off.
  if (fSession.modifySubscription(kRangingMessage, !fRangedRegions.empty())) {
    fSession.startRanging_nl();
    if (GXClientManager* manager = fSession.clientManager())
      manager->ensureTechnologyEnabled(kGXClientManagerTechnologyBluetooth, &fSession);
  } else if (subscribe) {
    GXLOG(kCategory, kGXLogWarning, "Unable to subscribe to ranging.\n");
    // Only regions this request added get an error; those in the previous set as well are passed
    // over.
    for (const MonitoredRegion& region : collectAddedRangedRegions(previous, fRangedRegions))
      sendRangingError_nl(region);
  }
}

// Reports an error for all regions now ranged, but leaves fRangedRegions as it is. The loop runs
// over a copy, not over the member.
void GXDaemonClientRegionHandlers::sendRangingErrors_nl() {
  for (const MonitoredRegion& region : collectRangedRegions(fRangedRegions)) sendRangingError_nl(region);
}

void GXDaemonClientRegionHandlers::sendRangingError_nl(const MonitoredRegion& region) {
  GXNameValuePair payload;
  beaconRegionToNvp(region, payload);
  payload.set(kErrorKey, kRangingErrorDenied);
  fSession.sendMessageWithPayload(kRangingErrorMessage, payload);
}

// The beacon counterpart of circularRegionToNvp. The flags keep their bit values, so options 13
// are written as entry 1, exit 0, on-display 4 and conservative 8, and a reader has to test for
// nonzero, not for 1.
void GXDaemonClientRegionHandlers::beaconRegionToNvp(const MonitoredRegion& region, GXNameValuePair& payload) {
  payload.set(kNameKey, region.identifier);
  payload.set(kOnBehalfOfKey, region.onBehalfOf);
  payload.set(kRegionTypeKey, kRegionBeacon);
  payload.set(kDefinitionKey, static_cast<int>(region.definition & kDefinitionBits));
  payload.set(kProximityUUIDKey, region.proximityUUID);
  payload.set(kMajorKey, region.major);
  payload.set(kMinorKey, region.minor);
  // The masked bits themselves, as the client protocol reads them.
  payload.set(kNotifyOnEntryKey, static_cast<int>(region.options & kOptionEntry));
  payload.set(kNotifyOnExitKey, static_cast<int>(region.options & kOptionExit));
  payload.set(kNotifyOnDisplayKey, static_cast<int>(region.options & kBeaconOptionOnDisplay));
  payload.set(kConservativeEntryKey, static_cast<int>(region.options & kBeaconOptionConservative));
}

// Flattens the map into one list in the order of its keys; the key itself is left out, as it can
// be had from region().
std::vector<GXDaemonClientRegionHandlers::MonitoredRegion> GXDaemonClientRegionHandlers::collectRangedRegions(
    const RangedRegions& regions) {
  std::vector<MonitoredRegion> out;
  for (const auto& [constraint, set] : regions) out.insert(out.end(), set.begin(), set.end());
  return out;
}

// Returns what is in added but not in current, comparing single regions and not just keys. With
// current {K: a} and added {K: a, b; L: c} the result is b and c.
std::vector<GXDaemonClientRegionHandlers::MonitoredRegion> GXDaemonClientRegionHandlers::collectAddedRangedRegions(
    const RangedRegions& current, const RangedRegions& added) {
  std::vector<MonitoredRegion> out;
  for (const auto& [constraint, set] : added) {
    auto it = current.find(constraint);
    for (const MonitoredRegion& region : set) {
      // The test for end() must come first, since a key missing from current has no set to look
      // in; all its regions then count as new.
      if (it == current.end() || it->second.count(region) == 0) out.push_back(region);
    }
  }
  return out;
}
