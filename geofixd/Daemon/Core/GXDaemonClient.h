// GXDaemonClient: the daemon's session for one connected client process.
//
// Contract:
// - Made and deleted only by the client manager, in its silo
//   ("GXClientManagerSilo") under its recursive mutex. The session is a
//   DestructionAwareMutex over that same mutex, so locking a session locks
//   the manager and every other session. Weak holders keep weakSession()
//   and skip a session once its destructor has begun.
// - The session owns its GXConnection (destroy() in shutdown). Its message
//   handlers run on the manager's silo; the table of every message name the
//   session answers is registered once by the constructor.
// - The identity is the peer pinned by the connection when it was accepted:
//   entitlements are read for that uid and executable only, never from what
//   the client sends. A peer that cannot be resolved never registers.
// - Operations ending in _nl require the session lock (asserted); the public
//   getters and setters of the client manager take it themselves.
// - Everything the session sends to its client passes sendMessage: messages
//   the client has not subscribed to are dropped, messages its authorization
//   does not cover are queued (at most kMaxPendingMessages, the oldest
//   dropped first) until a verdict authorizes it.
//
// - The session is the façade of collaborators that work on its state under
//   its lock, one per concern: GXDaemonClientOutbox (outgoing messages and
//   the held-back queue), GXDaemonClientAuthorization (the mask, verdicts,
//   requests and entitlements), GXDaemonClientRegistrationHandlers (the
//   registration family of messages), GXDaemonClientLocationDelivery
//   (subscriptions, location, heading, vehicle and ranging delivery),
//   GXDaemonClientDeferral (deferred updates), GXDaemonClientAutopause
//   (automatic pausing), GXDaemonClientConfigurationHandlers (the
//   session configuration messages), GXDaemonClientRegionHandlers
//   (region monitoring, region state and ranging requests) and
//   GXDaemonClientMotionHandlers (the motion family of messages, its
//   consent decision and its notifications).
//
//   // in the manager's silo, manager mutex held
//   auto session = std::make_unique<GXDaemonClient>(connection, fMutex, silo);
//   session->setRegistrationResult(kGXClientRegistrationResultAllowedAlways);
//   bool oracle = false;
//   if (session->checkEntitlement("com.zarvo.geofixd.usage_oracle", oracle) && oracle) ...
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/CSI/DestructionAwareMutex.h"
#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Shared/GXDaemonStats_Type.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/value/Value.h"

class GXConnection;
class GXConnectionMessage;
class GXNotifierData;
class GXSilo;
class GXTimer;
class GXDaemonClientAdapter;
class GXClientManager;
class GXDaemonClientAuthorization;
class GXDaemonClientAutopause;
class GXDaemonClientConfigurationHandlers;
class GXDaemonClientDeferral;
class GXDaemonClientLocationDelivery;
class GXDaemonClientOutbox;
class GXDaemonClientMotionHandlers;
class GXDaemonClientRegionHandlers;
class GXDaemonClientRegistrationHandlers;

namespace GXClientManager_Type {
class Client;
}  // namespace GXClientManager_Type
namespace GXLocationProvider_Type {
enum Notification : int32_t;
struct NotificationData;
class Client;
}  // namespace GXLocationProvider_Type
namespace GXAutopauseProvider_Type {
enum Notification : int32_t;
struct NotificationData;
}  // namespace GXAutopauseProvider_Type
namespace GXWifiService_Type {
class Client;
}  // namespace GXWifiService_Type
namespace plat {
class ProcessTransaction;
}  // namespace plat

using GXTypeRegistrationResult = int32_t;

// Authorization types: bits of the session's authorization mask.
enum GXClientAuthorizationType : uint64_t {
  kGXClientAuthorizationTypeRegionA = 1,
  kGXClientAuthorizationTypeRegionB = 2,
  kGXClientAuthorizationTypeRanging = 4,
  kGXClientAuthorizationTypeSignificantChange = 8,
  kGXClientAuthorizationTypeLocationVisible = 16,
  kGXClientAuthorizationTypeLocationInvisible = 32,
  kGXClientAuthorizationTypeVisit = 64,
  kGXClientAuthorizationTypeOther = 128,
};

// Reasons for holding the process assertion.
enum GXClientProcessAssertionReasons : int32_t {
  kGXClientProcessAssertionReasonLocation = 1,
  kGXClientProcessAssertionReasonBatch = 2,
};

class GXDaemonClient : public DestructionAwareMutex {
 public:
  using MessageRef = std::shared_ptr<GXConnectionMessage>;

  // Pending messages kept while the client is not authorized.
  static constexpr size_t kMaxPendingMessages = 256;
  // Seconds in the background before the session turns invisible.
  static constexpr double kDefaultBackgroundGracePeriod = 10.0;

  // Called by GXClientManager::handleNewConnection with the manager's mutex
  // held. Takes ownership of `connection`.
  GXDaemonClient(GXConnection* connection, BasicMutex& managerMutex, std::shared_ptr<GXSilo> silo);
  ~GXDaemonClient() override;
  GXDaemonClient(const GXDaemonClient&) = delete;
  GXDaemonClient& operator=(const GXDaemonClient&) = delete;

  // The manager this session reports to. The manager that makes a session
  // sets itself right after construction; a session without one reports to
  // GXClientManager::instanceForSilo of its silo.
  void setClientManager(GXClientManager* manager) { fClientManager = manager; }

  // Background grace period of sessions made afterwards (tests shorten it).
  static void setBackgroundGracePeriod(double seconds);
  static double backgroundGracePeriod();

  // ---- identity ----
  pid_t getPid() const;
  const GXClientManager_Type::Name& getClientName() const;
  GXConnection* getConnection() const;
  std::shared_ptr<GXSilo> getSilo() const { return silo; }
  // Every operation of a session runs in its manager's silo and says so
  // first, whether or not it takes the session lock.
  void assertInSilo() const { silo->assertInside(); }
  // What timers, clients and queued tasks hold instead of the session: it
  // answers the session in its silo until the destructor begins.
  GXWeakPtr<GXDaemonClient> weakSession() const { return fWeak.weak(); }
  // Runs `callback` under the session lock when `session` still answers;
  // returns whether it ran. In the session's silo only. A template, so the
  // callback of every delivery is not wrapped in an allocated function.
  template <class Callback>
  static bool runIfAlive(const GXWeakPtr<GXDaemonClient>& session, Callback&& callback) {
    GXDaemonClient* self = session.get();
    if (!self) return false;
    GXMutexGuard guard(*self);
    callback();
    return true;
  }
  // Bundle identifier, else bundle path, else executable path.
  std::string getClientIdentifier() const;
  std::string getBundleIdentifier() const;
  std::string getExecutablePath() const;
  // Requires the session lock.
  void setClientName(const GXClientManager_Type::Name& name);
  // One of this session's inputs to its client's totals changed (batching,
  // process assertion, authorization, subscription, first fix, spectating,
  // ranging); requires the session lock.
  void noteTotalsInputChanged();
  // Whether the peer's pid was resolved to a name; an unresolved peer never registers.
  bool hasResolvedPeer() const {
    assertInSilo();
    return peerResolved;
  }
  bool isRegistered() const {
    assertInSilo();
    return registered;
  }
  uint64_t getAllowableAuthorizationMask() const;
  bool isProxyForRemoteClient() const;
  bool isRemoteClientProxy() const { return isProxyForRemoteClient(); }
  bool isWristkitClient() const;
  bool isDisableAuthorizationRequests() const { assertInSilo(); return disableAuthorizationRequests; }
  bool supportsBackgroundLocationUpdates() const { assertInSilo(); return supportsBackgroundLocation; }
  // "GXDaemonClient.AutopauseThreshold" as read at construction.
  double getAutopauseThreshold() const { assertInSilo(); return autopauseThreshold; }
  const std::string& getInUseAssertionClientKey() const { assertInSilo(); return inUseAssertionClientKey; }

  // ---- registration and authorization ----
  void setRegistrationResult(int32_t result);   // kGXClientRegistrationResult*
  int32_t getRegistrationResult() const;
  void setInUseAssertion(bool held);
  bool hasInUseAssertion() const;
  // A boolean entitlement of the pinned peer; answers of successful queries
  // are cached for the life of the session. False when the query failed.
  bool checkEntitlement(const char* entitlement, bool& value) const;
  bool isEntitledForRegionProxyService() const;
  bool isInForeground() const;
  bool isVisible() const;
  void wakeupDaemonClient(const std::string& clientName);
  // Paused: true. Otherwise whether a watchdog message arrived since the last call; clears it.
  bool checkWatchdog();
  // Whether the next checkWatchdog() would find a watchdog message; clears nothing.
  bool hasWatchdogSinceCheck() const;
  void setAuthorizationRequested(GXClientManager_Type::AuthorizationRequestType type);
  GXClientManager_Type::AuthorizationRequestType getAndClearAuthorizationRequested();
  bool locationPromptsAllowed() const;
  bool getAllowsLocationPrompts() const { return locationPromptsAllowed(); }
  bool getAndClearShowLocationPrompt();
  bool getAndClearEnablePromptAllowance();
  bool getAndClearReEnablePromptAllowed() { return getAndClearEnablePromptAllowance(); }
  bool isBatching() const;
  bool hasProcessAssertion() const;
  bool hasReceivedLocation() const;
  bool isRanging() const;
  bool isActivelySpectating() const;
  bool isAuthorizedForService(GXClientServiceType type) const;
  bool getLocationSubscriptionParameters(double& desiredAccuracy, double& distanceFilter) const;
  bool isSubscribed(const std::string& messageName) const;
  void enteredBackground();
  void enteredForeground();

  // Mask of the authorization types usable now.
  uint64_t getAuthorizationMask() const;
  bool hasAuthorizationMaskBit(int n) const;
  bool hasAuthorizationMaskBits(uint64_t bits) const;
  uint64_t authorizationTypeForMessage(const std::string& name) const;
  void noteAlwaysAuthorizationUse(uint64_t neededBits);
  void handleAuthorizationStatusChange();
  void requestAuthorization(int32_t status);
  void sendDeniedErrorMessage();
  void onManagerNotification(int32_t clientNumber, const GXClientManager_Type::Notification& notification,
                             const GXClientManager_Type::NotificationData& data);
  void onEnteredBackgroundGraceExpired();
  bool hasBundleInfoKey(const std::string& key) const;
  void updateStatusBarAssertion();
  void performProcessAssertion(int32_t reasons);
  void releaseProcessAssertion(int32_t reasons);
  bool hasProcessAssertion_nl() const;
  bool mayTakeProcessAssertion();

  // ---- outgoing messages ----
  void sendMessage(const MessageRef& message);
  void sendMessageWithPayload(const std::string& name, const GXNameValuePair& payload);
  void sendMessageWithObjects(const std::string& name, const plat::ValueRef& objects);
  // The held-back messages, oldest first (for the flush and for tests).
  size_t pendingMessageCount() const;
  std::deque<MessageRef> takePendingMessages_nl();

  // ---- lifecycle ----
  bool init();
  void shutdown();

  // ---- the message table ----
  void setHandlers();
  void handleMessageUnknown(const MessageRef& message);
  // Registration, identity and authorization.
  void handleMessageRegistration(const MessageRef& message);
  void handleMessageAllowsLocationPrompts(const MessageRef& message);
  void handleMessageShowLocationPrompt(const MessageRef& message);
  void handleMessageWatchdog();
  void handleMessagePurpose(const MessageRef& message);
  void handleMessageIsActuallyAWristkitExtension(const MessageRef& message);
  void handleMessageProxyForRemoteClient(const MessageRef& message);
  void handleMessageRequestAuthorization(const MessageRef& message);
  void handleMessageMarkAsHavingReceivedLocation();
  void handleMessageRegisterAsLocationClient();
  void handleMessageInUseAssertion(const MessageRef& message);
  void handleMessageRegisterSpawndManagedClients();
  // Session configuration.
  void handleMessageActivityType(const MessageRef& message);
  void handleMessageMatchInfoEnabled(const MessageRef& message);
  void handleMessagePersistentMonitoringEnabled(const MessageRef& message);
  void handleMessagePausesLocationUpdatesAutomatically(const MessageRef& message);
  void handleMessageAllowsBackgroundLocationUpdates(const MessageRef& message);
  void handleMessageBatch(const MessageRef& message);
  void handleMessageAllowsMapCorrection(const MessageRef& message);
  // Regions.
  void handleMessageRegionMonitoring(const MessageRef& message);
  void handleRequestRegionMonitoring(bool subscribe, const GXNameValuePair& info);
  void handleMessageRegionState(const MessageRef& message);
  void handleMessageRanging(const MessageRef& message);
  void handleRequestRanging(bool subscribe, const GXNameValuePair& info);
  GXDaemonClientRegionHandlers& regions() { return *fRegions; }
  // The motion family: every motion row of the table lands here and is
  // dispatched by name.
  void handleMotionMessage(const MessageRef& message);
  // The motion consent decision, taken once per session.
  bool isAuthorizedForMotionActivity();
  GXDaemonClientMotionHandlers& motion() { return *fMotion; }

  // ---- deferred updates (lock held) ----
  bool isBatching_nl() const;
  void setBatching_nl(bool value);
  void startBatching(double exitDistance, double exitTime, int32_t operatingMode);
  void stopBatching();
  void sendBatchDidFinish(int32_t code);
  GXDaemonClientDeferral& deferral() { return *fDeferral; }

  // ---- automatic pausing ----
  void checkPauseState();  // lock held
  void onPauseNotification(int32_t clientNumber, const GXAutopauseProvider_Type::Notification& notification,
                           const GXAutopauseProvider_Type::NotificationData& data);
  void registerForAutopause();    // lock held
  void unregisterForAutopause();  // lock held
  void sendAutopauseStatusMessage(bool paused);
  bool isAutopauseApplicable() const;
  bool isAutopauseForcedOn() const;
  bool isPaused() const;
  GXDaemonClientAutopause& autopause() { return *fAutopause; }

 private:
  void logProcessAssertionFlags_nl();
  GXClientManager* clientManager() const;

  // Members, in the order of the session's data model (services that are not
  // built have no member yet).
  std::shared_ptr<GXSilo> silo;
  std::shared_ptr<GXDaemonClientAdapter> adapter;
  GXClientManager_Type::Name clientName;
  bool watchdogReceived = true;
  bool registered = false;
  bool disableAuthorizationRequests = false;
  uint64_t allowableAuthorizationMask = 0;
  bool visible = false;
  std::shared_ptr<GXTimer> invisibilityTimer;
  bool isActuallyAWristkitExtension = false;
  bool isProxyForRemoteClient_ = false;
  int32_t fRegistrationResult = kGXClientRegistrationResultFailedUnavailable;
  bool benefitsFromInUseAssertion = false;
  std::string inUseAssertionClientKey;
  std::string inUseAssertionReason;
  // Every in-use assertion the session took (key, reason), each once: a later
  // one does not end an earlier, so each must end with the session.
  std::vector<std::pair<std::string, std::string>> takenInUseAssertions;
  int motionAuthorization = 0;
  bool onBodyStatusOverridden = false;
  int onBodyStatusOverride = 3;
  bool supportsBackgroundLocation = false;
  bool continuousBackgroundLocationRequested = false;
  bool statusBarAssertion = false;
  bool processAssertion = false;
  int32_t processAssertionReasons = 0;
  std::unique_ptr<GXClientManager_Type::Client> clientManagerClient;
  int autoPauseMode = 0;
  int autoPauseOverride = 0;
  bool autoPauseLogUI = false;
  bool allowsMapCorrection = true;
  bool forceMapMatching = false;
  GXConnection* connection = nullptr;
  pid_t pid = -1;
  bool peerResolved = false;
  int64_t activityType = 0;
  double backgroundEntryTime = -1;
  bool paused = false;
  bool batching = false;
  bool matchInfoEnabled = false;
  bool persistentMonitoringEnabled = true;
  bool allowsLocationPrompts = true;
  bool showLocationPrompt = false;
  double autopauseThreshold = 900;
  double gracePeriod = kDefaultBackgroundGracePeriod;
  std::string invisibilityTimerName;
  GXClientManager* fClientManager = nullptr;
  bool shutDown = false;

 public:
  // ---- location delivery and subscriptions ----
  // Subscriptions: the names the client asked for. sendMessage lets out only
  // those and the always-delivered names. Names that hold a transaction keep
  // one open while subscribed. modifySubscription records the name whatever
  // the client's authorization and answers whether the daemon may serve it
  // (always true when stopping); it may ask the manager for authorization.
  bool modifySubscription(const std::string& messageName, bool subscribe);  // lock held
  // Union of the authorization types of the held subscriptions.
  uint64_t getSubscriptionAuthorizationMask() const;
  static bool isAlwaysDeliveredMessage(const std::string& name);
  static bool holdsTransactionWhileSubscribed(const std::string& name);
  static bool isMotionMessage(const std::string& name);

  // Location delivery: startLocation_nl registers the session with the
  // filtered location controller at the level its desired accuracy asks for
  // (when subscribed and authorized); every published fix reaches
  // onLocationNotification, which sends kGXConnectionMessageLocation.
  void startLocation_nl();
  void stopLocation_nl();
  void onLocationNotification(int32_t clientNumber, const GXLocationProvider_Type::Notification& notification,
                              const GXLocationProvider_Type::NotificationData& data);
  // As the location clients deliver a publication: its shared data holds a
  // NotificationData.
  void onLocationPublication(const GXLocationProvider_Type::Notification& notification,
                             const std::shared_ptr<GXNotifierData>& publication);
  // Fills the location payload ("Locations", "LocationCount", ...); the
  // number of records put in, 0 when nothing could be set.
  int32_t vodeduzuZataToNvp(const GXLocationProvider_Type::NotificationData& data, GXNameValuePair& payload);
  // What a location payload is made of for this session, before it becomes
  // a pair; count 0 when there is nothing to send.
  struct LocationRecords {
    std::vector<uint8_t> records;
    std::vector<uint8_t> privates;
    int32_t count = 0;
    bool fitness = true;
  };
  LocationRecords collectLocationRecords(const GXLocationProvider_Type::NotificationData& data);
  bool locationRecordsToNvp(LocationRecords records, GXNameValuePair& payload);
  // The location message of a publication; sessions whose payload comes out
  // byte for byte the same share one archived message.
  MessageRef locationMessage_nl(const std::string& name, const GXLocationProvider_Type::NotificationData& data);
  void sendSignificantLocationChange(const GXLocationProvider_Type::NotificationData& data);  // lock held
  // The subscription's desired accuracy and distance filter; false (outputs
  // unchanged) without a location subscription.
  bool getDesiredAccuracyAndDistanceFilter(double& desiredAccuracy, double& distanceFilter) const;
  bool getHasReceivedLocation() const { return hasReceivedLocation(); }
  // The level registered with the filtered controller; -1 none.
  int32_t getRegisteredLocationNotification() const;
  // Whether location delivery is started (for the status indicator).
  bool isLocationStarted_nl() const;
  // Level for a desired accuracy, ignoring entitlements: -1 when refused.
  static int32_t notificationForDesiredAccuracy(double desiredAccuracy);
  // Seconds a spectator stays "actively spectating" after its last fix
  // (tests shorten it).
  static void setSpectatingTimeout(double seconds);

  // Heading filter: the shortest angle between two headings (0..180), and
  // whether `next` is to be sent after `last` under `filter`.
  static double headingDistance(double last, double next);
  static bool headingPassesFilter(double last, double next, double filter);

  void startRanging_nl();
  void stopRanging_nl();
  // Sends out or discards the held-back messages once the client is authorized.
  void flushPendingMessages_nl();

  void handleMessageLocation(const MessageRef& message);
  void handleMessageHeading(const MessageRef& message);
  void handleMessageSignificantLocationChange(const MessageRef& message);
  void handleMessageSignificantLocationVisit(const MessageRef& message);
  void handleMessageVehicleHeading(const MessageRef& message);
  void handleMessageVehicleSpeed(const MessageRef& message);
  void handleRequestLocation(bool subscribe, const GXNameValuePair& info);
  void handleRequestHeading(bool subscribe, const GXNameValuePair& info);
  void handleRequestSignificantLocationChange(bool subscribe, const GXNameValuePair& info);
  void handleRequestSignificantLocationVisit(bool subscribe, const GXNameValuePair& info);
  void handleRequestVehicleSpeed(bool subscribe, const GXNameValuePair& info);
  void handleRequestVehicleHeading(bool subscribe, const GXNameValuePair& info);

 private:
  // The collaborators, one per concern, working on this session's state
  // under its lock. Declared last: they go first.
  friend class GXDaemonClientOutbox;
  friend class GXDaemonClientAuthorization;
  friend class GXDaemonClientRegistrationHandlers;
  friend class GXDaemonClientLocationDelivery;
  friend class GXDaemonClientDeferral;
  friend class GXDaemonClientAutopause;
  friend class GXDaemonClientConfigurationHandlers;
  friend class GXDaemonClientRegionHandlers;
  friend class GXDaemonClientMotionHandlers;
  std::unique_ptr<GXDaemonClientOutbox> fOutbox;
  std::unique_ptr<GXDaemonClientAuthorization> fAuthorization;
  std::unique_ptr<GXDaemonClientRegistrationHandlers> fRegistrationHandlers;
  std::unique_ptr<GXDaemonClientLocationDelivery> fLocation;
  std::unique_ptr<GXDaemonClientDeferral> fDeferral;
  std::unique_ptr<GXDaemonClientAutopause> fAutopause;
  std::unique_ptr<GXDaemonClientConfigurationHandlers> fConfiguration;
  std::unique_ptr<GXDaemonClientRegionHandlers> fRegions;
  std::unique_ptr<GXDaemonClientMotionHandlers> fMotion;
  GXWeakFactory<GXDaemonClient> fWeak{this, silo};  // last: goes first
};
