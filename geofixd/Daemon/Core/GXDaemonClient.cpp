#include "geofixd/Daemon/Core/GXDaemonClient.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXDaemonClientAuthorization.h"
#include "geofixd/Daemon/Core/GXDaemonClientOutbox.h"
#include "geofixd/Daemon/Providers/Location/GXFilteredLocationControllerAdapter.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/power/ProcessTransaction.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXLocalization.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/apps/AppRegistry.h"
#include "platform/entitlements/Entitlements.h"
#include "platform/paths/Paths.h"
#include "platform/syslog/Syslog.h"

namespace {

constexpr const char* kCategory = "Generic";

constexpr const char* kEffectiveBundleEntitlement = "com.zarvo.geofixd.effective_bundle";
constexpr const char* kPromptBehaviorEntitlement = "com.zarvo.geofixd.prompt_behavior";
constexpr const char* kUsageOracleEntitlement = "com.zarvo.geofixd.usage_oracle";

constexpr const char* kBundleIdentifierKey = "kGXConnectionMessageBundleIdentifierKey";
constexpr const char* kBundlePathKey = "kGXConnectionMessageBundlePathKey";
constexpr const char* kClientSDKKey = "kGXConnectionMessageClientSDKKey";
constexpr const char* kEnabledKey = "kGXConnectionMessageEnabledKey";
constexpr const char* kPurposeKey = "kGXConnectionMessagePurposeKey";
constexpr const char* kStatusKey = "kGXConnectionMessageStatusKey";
constexpr const char* kClientNameKey = "kGXConnectionMessageClientNameKey";

// Info-dictionary keys of a client bundle.
constexpr const char* kWhenInUseUsageDescriptionKey = "GXLocationWhenInUseUsageDescription";
constexpr const char* kAlwaysUsageDescriptionKey = "GXLocationAlwaysUsageDescription";
constexpr const char* kBackgroundModesKey = "GXBackgroundModes";
constexpr const char* kDisableAuthorizationRequestsKey = "GXDisableAuthorizationRequests";

constexpr uint32_t kDefaultClientSDK = 0x20000;
constexpr uint32_t kUsageDescriptionRequiredSDK = 0x80000;
constexpr int32_t kManagerNotificationAuthorizationChanged = 6;

std::atomic<double> gBackgroundGracePeriod{GXDaemonClient::kDefaultBackgroundGracePeriod};

const char* resultText(int32_t result) { return GXClientRegistrationResultToString(result); }

// The bundle of a client's application: its bundle path, else the installed
// application of its bundle identifier (the application registry stands in
// for what the home screen knows of the process); none without either.
std::shared_ptr<const GXLocalization::Bundle> applicationBundle(const GXClientManager_Type::Name& name) {
  if (!name.bundlePath.empty()) return GXLocalization::Bundle::open(name.bundlePath);
  if (name.bundleId.empty()) return nullptr;
  std::optional<plat::apps::ApplicationRecord> app = plat::apps::findApplication(name.bundleId);
  if (!app || app->bundlePath.empty()) return nullptr;
  return GXLocalization::Bundle::open(app->bundlePath);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and identity

void GXDaemonClient::setBackgroundGracePeriod(double seconds) { gBackgroundGracePeriod = seconds; }
double GXDaemonClient::backgroundGracePeriod() { return gBackgroundGracePeriod; }

GXDaemonClient::GXDaemonClient(GXConnection* connection_, BasicMutex& managerMutex, std::shared_ptr<GXSilo> silo_)
    : DestructionAwareMutex(managerMutex),
      silo(std::move(silo_)),
      connection(connection_),
      fOutbox(std::make_unique<GXDaemonClientOutbox>(*this)),
      fAuthorization(std::make_unique<GXDaemonClientAuthorization>(*this)) {
  gracePeriod = gBackgroundGracePeriod;
  GXMutexGuard guard(*this);
  GXDaemonSettings::instance()->get("GXDaemonClient.AutopauseThreshold", autopauseThreshold, -1);

  pid = connection ? connection->getPid() : -1;
  GXClientManager_Type::Name name;
  if (pid > 0 && connection && GXClientManager::getClientNameForConnection(*connection, name)) {
    peerResolved = true;
  } else {
    GXLOG_ERROR("Couldn't get information from PID %u\n", static_cast<unsigned>(pid));
  }
  setClientName(name);

  if (clientName.extensionId.empty()) {
    std::shared_ptr<const GXLocalization::Bundle> bundle = applicationBundle(clientName);
    plat::ValueRef modes = bundle ? bundle->infoValue(kBackgroundModesKey) : nullptr;
    if (modes && modes->is(plat::Kind::Array)) {
      for (const auto& mode : modes->elements()) {
        if (mode && mode->is(plat::Kind::String) && mode->str() == "location") {
          supportsBackgroundLocation = true;
          GXLOG(kCategory, kGXLogStatus, "client '%s' supports background location\n",
                clientName.description().c_str());
          break;
        }
      }
    } else {
      GXLOG(kCategory, kGXLogStatus, "process %d declares no background modes\n", pid);
    }
  }

  setHandlers();
  init();
}

GXDaemonClient::~GXDaemonClient() {
  GXMutexGuard guard(*this);
  endLocationUpdateSession_nl(paused);
  subscriptions.clear();
  markDead();
  shutdown();
}

GXClientManager* GXDaemonClient::clientManager() const {
  return fClientManager ? fClientManager : GXClientManager::instanceForSilo(silo);
}

void GXDaemonClient::setClientName(const GXClientManager_Type::Name& name) {
  GXASSERT(isLockedByCurrentThread());
  clientName = name;
  if (fClientManager) fClientManager->noteSessionRenamed(this);
  if (!clientName.bundlePath.empty()) {
    if (auto bundle = GXLocalization::Bundle::open(clientName.bundlePath)) {
      plat::ValueRef disable = bundle->infoValue(kDisableAuthorizationRequestsKey);
      if (disable && disable->is(plat::Kind::Boolean)) disableAuthorizationRequests = disable->boolValue();
    }
  }
}

pid_t GXDaemonClient::getPid() const { return pid; }
const GXClientManager_Type::Name& GXDaemonClient::getClientName() const { return clientName; }
GXConnection* GXDaemonClient::getConnection() const { return connection; }

std::string GXDaemonClient::getClientIdentifier() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  if (!clientName.bundleId.empty()) return clientName.bundleId;
  if (!clientName.bundlePath.empty()) return clientName.bundlePath;
  return clientName.executable;
}

std::string GXDaemonClient::getBundleIdentifier() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return clientName.bundleId;
}

std::string GXDaemonClient::getExecutablePath() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return clientName.executable;
}

uint64_t GXDaemonClient::getAllowableAuthorizationMask() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return allowableAuthorizationMask;
}

bool GXDaemonClient::isProxyForRemoteClient() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return isProxyForRemoteClient_;
}

bool GXDaemonClient::isWristkitClient() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  if (isProxyForRemoteClient_ || isActuallyAWristkitExtension) return true;
  return clientName.isWristkitExtension;
}

// ---------------------------------------------------------------------------
// Lifecycle

bool GXDaemonClient::init() {
  GXMutexGuard guard(*this);
  clientManagerClient = GXClientManager_Type::Client::create(
      [this](int32_t number, const GXClientManager_Type::Notification& notification,
             const GXClientManager_Type::NotificationData& data, void*) {
        onManagerNotification(number, notification, data);
      },
      this, silo);
  if (!clientManagerClient) {
    GXLOG_ERROR("Failed to become client of GXClientManager\n");
  } else {
    clientManagerClient->registerForNotification(
        static_cast<GXClientManager_Type::Notification>(kManagerNotificationAuthorizationChanged));
  }

  std::optional<int> state;
  if (!clientName.bundleId.empty()) state = plat::apps::recordedState(clientName.bundleId);
  const int raw = state.value_or(plat::apps::kRawStateUnknown);
  if (raw == plat::apps::kRawStateBackgroundRunning || raw == plat::apps::kRawStateForegroundRunningObscured) {
    enteredBackground();
  } else if (raw == plat::apps::kRawStateForegroundRunning) {
    enteredForeground();
  } else if (raw == plat::apps::kRawStateUnknown) {
    GXLOG(kCategory, kGXLogStatus, "PAUSE: BATCH: '%s' (%d, %p) started in the unknown state. Daemon?\n",
          clientName.description().c_str(), pid, static_cast<void*>(this));
  } else {
    GXLOG(kCategory, kGXLogWarning, "PAUSE: BATCH: '%s' (%d, %p) started in unexpected state: %d\n",
          clientName.description().c_str(), pid, static_cast<void*>(this), raw);
  }

  GXDaemonSettings::instance()->get("ForceMapMatching", forceMapMatching, -1);
  int overrideValue = 0;
  if (GXDaemonSettings::instance()->get("AutoPauseOverride", overrideValue, -1) && overrideValue >= 0 &&
      overrideValue <= 3) {
    autoPauseOverride = overrideValue;
  }
  static const char* const kOverrideLogs[] = {
      "PAUSE: Override AutoPause to None\n",
      "PAUSE: Override AutoPause to Off for all clients\n",
      "PAUSE: Override AutoPause to On for all clients\n",
      "PAUSE: Override AutoPause to On for all clients linked with SDK that predates 6.0\n",
  };
  GXLOG(kCategory, kGXLogStatus, "%s", kOverrideLogs[autoPauseOverride]);
  GXDaemonSettings::instance()->get("AutoPauseLogUI", autoPauseLogUI, -1);
  if (autoPauseLogUI) GXLOG(kCategory, kGXLogStatus, "PAUSE: AutoPause log UI Enabled\n");
  int activity = 0;
  if (GXDaemonSettings::instance()->get("AutoPauseActivityType", activity, -1) && activity >= 0 && activity <= 3) {
    activityType = activity;
  }
  GXLOG(kCategory, kGXLogStatus, "PAUSE: activity type defaulted to %ld\n", static_cast<long>(activityType));
  int onBody = 0;
  if (GXDaemonSettings::instance()->get("OnBodyStatusOverride", onBody, -1)) {
    onBodyStatusOverridden = true;
    onBodyStatusOverride = onBody;
  }
  return true;
}

void GXDaemonClient::shutdown() {
  GXMutexGuard guard(*this);
  if (shutDown) return;
  shutDown = true;
  if (!inUseAssertionClientKey.empty()) {
    if (GXClientManager* manager = clientManager()) {
      manager->markClientInUseTransition(inUseAssertionClientKey, inUseAssertionReason, false);
    }
  }
  if (statusBarAssertion) {
    GXLOG(kCategory, kGXLogStatus, "Releasing status bar assertion at EOL for %s (%d)\n",
          clientName.description().c_str(), pid);
    statusBarAssertion = false;
  }
  processAssertion = false;
  fOutbox->pendingMessages.clear();
  if (connection) {
    connection->destroy();
    connection = nullptr;
  }
  clientManagerClient.reset();
  if (invisibilityTimer) {
    if (invisibilityTimer->nextFireTime() != GXTimer::kNever) {
      GXLOG(kCategory, kGXLogStatus, "Client %s disconnected before delayed unvisibility transition\n",
            clientName.description().c_str());
    }
    invisibilityTimer->invalidate();
    invisibilityTimer.reset();
  }
}

// ---------------------------------------------------------------------------
// Visibility

void GXDaemonClient::enteredBackground() {
  GXMutexGuard guard(*this);
  if (backgroundEntryTime < 0) backgroundEntryTime = GXCommonGetKernelMonotonicClock();
  GXLOG(kCategory, kGXLogStatus, "PAUSE: Client %s entered background at %.1f\n", clientName.description().c_str(),
        backgroundEntryTime);
  GXLOG(kCategory, kGXLogStatus, "Client %s will transition to unvisible after grace period\n",
        clientName.description().c_str());
  if (!invisibilityTimer) {
    invisibilityTimer = silo->newTimer();
    invisibilityTimerName = clientName.description();
    WeakHandle handle = weakHandle();
    invisibilityTimer->setHandler(
        [this, handle] { DestructionAwareMutex::runIfAlive(handle, [this] { onEnteredBackgroundGraceExpired(); }); });
  }
  invisibilityTimer->setNextFireAfterDelay(gracePeriod);
}

void GXDaemonClient::onEnteredBackgroundGraceExpired() {
  GXMutexGuard guard(*this);
  visible = false;
  noteAlwaysAuthorizationUse(subscriptionAuthorizationMask);
  GXLOG(kCategory, kGXLogStatus, "Client %s is now unvisible\n", invisibilityTimerName.c_str());
  setRegistrationResult(fRegistrationResult);
}

void GXDaemonClient::enteredForeground() {
  GXMutexGuard guard(*this);
  const bool armed = invisibilityTimer && invisibilityTimer->nextFireTime() != GXTimer::kNever;
  GXLOG(kCategory, kGXLogStatus, "Client %s now visible, was %svisible%s\n", clientName.description().c_str(),
        visible ? "" : "un", armed ? " (belayed outstanding transition to invisible)" : "");
  visible = true;
  noteAlwaysAuthorizationUse(subscriptionAuthorizationMask);
  if (invisibilityTimer) invisibilityTimer->setNextFireTime(GXTimer::kNever);
  setRegistrationResult(fRegistrationResult);
  GXLOG(kCategory, kGXLogStatus, "PAUSE: Client %s entered foreground (from %.1f)\n",
        clientName.description().c_str(), backgroundEntryTime);
  if (backgroundEntryTime > 0) {
    backgroundEntryTime = -1;
  } else if (paused) {
    GXLOG_ERROR("PAUSE: Client '%s' was paused but not in the background\n", clientName.description().c_str());
  }
  performProcessAssertion(0);
}

bool GXDaemonClient::isVisible() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return visible;
}

bool GXDaemonClient::isInForeground() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return backgroundEntryTime < 0;
}

// ---------------------------------------------------------------------------
// Authorization state

bool GXDaemonClient::hasBundleInfoKey(const std::string& key) const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  auto bundle = applicationBundle(clientName);
  if (!bundle) return false;
  return GXLocalization::instance()->copyStringFromBundle(bundle, key).has_value() || bundle->infoValue(key);
}

void GXDaemonClient::updateStatusBarAssertion() {
  GXMutexGuard guard(*this);
  // No status indicator service exists on this platform: the session only
  // keeps the bookkeeping of whether the indicator would be needed.
  const bool started = isLocationStarted_nl();
  const bool whenInUse = fRegistrationResult == kGXClientRegistrationResultAllowedWhenInUse;
  const bool needed = started && whenInUse && supportsBackgroundLocation && continuousBackgroundLocationRequested;
  const char* action = "None";
  if (needed && !statusBarAssertion) {
    statusBarAssertion = true;
    action = "Acquiring";
  } else if (!needed && statusBarAssertion) {
    statusBarAssertion = false;
    noteAlwaysAuthorizationUse(subscriptionAuthorizationMask);
    action = "Releasing";
  }
  GXLOG(kCategory, kGXLogStatus, "For %s (PID:%d)  Background:%s  Started:%s  WhenInUse:%s > Needed:%s  Action:%s\n",
        clientName.description().c_str(), pid,
        supportsBackgroundLocation && continuousBackgroundLocationRequested ? "Y" : "N", started ? "Y" : "N",
        whenInUse ? "Y" : "N", needed ? "Y" : "N", action);
}

void GXDaemonClient::performProcessAssertion(int32_t reasons) {
  GXMutexGuard guard(*this);
  processAssertionReasons |= reasons;
  const bool had = processAssertion;
  if (processAssertionReasons != 0 && supportsBackgroundLocation && continuousBackgroundLocationRequested &&
      !processAssertion && mayTakeProcessAssertion()) {
    GXLOG(kCategory, kGXLogStatus,
          "initializing process assertion to support background location for client '%s' (pid %u)\n",
          clientName.description().c_str(), static_cast<unsigned>(pid));
    processAssertion = true;
  }
  if (processAssertion) logProcessAssertionFlags_nl();
  if (processAssertion != had) {
    if (GXClientManager* manager = clientManager()) manager->updateBackgroundLocationUsage(this, true);
  }
}

void GXDaemonClient::releaseProcessAssertion(int32_t reasons) {
  GXMutexGuard guard(*this);
  processAssertionReasons &= ~reasons;
  if (processAssertion) logProcessAssertionFlags_nl();
  if (processAssertionReasons == 0 && processAssertion) {
    processAssertion = false;
    GXLOG(kCategory, kGXLogStatus, "Releasing process assertion for pid %u\n", static_cast<unsigned>(pid));
  }
}

void GXDaemonClient::logProcessAssertionFlags_nl() {
  GXASSERT(isLockedByCurrentThread());
  const std::string name = clientName.description();
  const unsigned p = static_cast<unsigned>(pid);
  const int32_t both = kGXClientProcessAssertionReasonLocation | kGXClientProcessAssertionReasonBatch;
  if (processAssertionReasons == both) {
    GXLOG(kCategory, kGXLogStatus, "Client,%s, pid,%u, is performing batch location, allowing idle sleep.\n",
          name.c_str(), p);
    return;
  }
  if (processAssertionReasons == kGXClientProcessAssertionReasonBatch) {
    GXLOG(kCategory, kGXLogWarning, "Client,%s, pid,%u, is performing batch without location.\n", name.c_str(), p);
  }
  GXLOG(kCategory, kGXLogStatus, "Client,%s, pid,%u, is not performing batch location, preventing task suspend.\n",
        name.c_str(), p);
}

bool GXDaemonClient::hasProcessAssertion_nl() const {
  GXASSERT(isLockedByCurrentThread());
  return processAssertion;
}

bool GXDaemonClient::hasProcessAssertion() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return processAssertion;
}

bool GXDaemonClient::mayTakeProcessAssertion() {
  GXMutexGuard guard(*this);
  const std::string name = clientName.description();
  if (backgroundEntryTime < 0) {
    GXLOG(kCategory, kGXLogStatus, "Allowing process assertion for %s in foreground.\n", name.c_str());
    return true;
  }
  if (benefitsFromInUseAssertion) {
    GXLOG(kCategory, kGXLogStatus, "Allowing process assertion for %s because they are in use.\n", name.c_str());
    return true;
  }
  GXClientManager* manager = clientManager();
  if (manager && manager->mayTakeProcessAssertion(this)) {
    GXLOG(kCategory, kGXLogStatus, "Allowing process assertion for %s due to client manager.\n", name.c_str());
    return true;
  }
  GXLOG(kCategory, kGXLogWarning, "Denying process assertion to %s\n", name.c_str());
  return false;
}

bool GXDaemonClient::isBatching() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return batching;
}

bool GXDaemonClient::checkWatchdog() {
  GXMutexGuard guard(*this);
  if (paused) return true;
  const bool seen = watchdogReceived;
  watchdogReceived = false;
  return seen;
}

bool GXDaemonClient::hasWatchdogSinceCheck() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return watchdogReceived;
}

void GXDaemonClient::wakeupDaemonClient(const std::string& clientKey) {
  GXMutexGuard guard(*this);
  GXLOG(kCategory, kGXLogStatus, "Sending kGXConnectionMessageWakeClient for %s to client '%s'\n", clientKey.c_str(),
        clientName.description().c_str());
  GXNameValuePair payload;
  payload.set(kClientNameKey, clientKey);
  sendMessageWithPayload("kGXConnectionMessageWakeClient", payload);
}

// ---------------------------------------------------------------------------
// Outgoing messages

// ---------------------------------------------------------------------------
// The message table

namespace {

enum class Gate { kNo, kYes };
enum class Payload { kInfo, kNone };

struct HandlerRow {
  const char* name;
  Gate gate;
  Payload payload;
  void (GXDaemonClient::*withInfo)(const GXDaemonClient::MessageRef&);
  void (GXDaemonClient::*withoutInfo)();
};

using C = GXDaemonClient;
constexpr Gate Y = Gate::kYes;
constexpr Gate N = Gate::kNo;
constexpr Payload I = Payload::kInfo;
constexpr Payload Z = Payload::kNone;
#define GX_INFO(fn) &C::fn, nullptr
#define GX_NONE(fn) nullptr, &C::fn
#define GX_LATER &C::handleMessageNotYetSupported, nullptr

const HandlerRow kHandlerTable[] = {
    {"kGXConnectionMessageRegistration", N, I, GX_INFO(handleMessageRegistration)},
    {"kGXConnectionMessageAllowsLocationPrompts", N, I, GX_INFO(handleMessageAllowsLocationPrompts)},
    {"kGXConnectionMessageShowLocationPrompt", N, I, GX_INFO(handleMessageShowLocationPrompt)},
    {"kGXConnectionMessageWatchdog", N, Z, GX_NONE(handleMessageWatchdog)},
    {"kGXConnectionMessagePurpose", Y, I, GX_INFO(handleMessagePurpose)},
    {"kGXConnectionMessageIsActuallyAWristkitExtension", Y, I, GX_INFO(handleMessageIsActuallyAWristkitExtension)},
    {"kGXConnectionMessageProxyForRemoteClient", Y, I, GX_INFO(handleMessageProxyForRemoteClient)},
    {"kGXConnectionMessageRequestAuthorization", Y, I, GX_INFO(handleMessageRequestAuthorization)},
    {"kGXConnectionMessageMarkAsHavingReceivedLocation", Y, Z, GX_NONE(handleMessageMarkAsHavingReceivedLocation)},
    {"kGXConnectionMessageActivityType", Y, I, GX_LATER},
    {"kGXConnectionMessageMatchInfoEnabled", Y, I, GX_LATER},
    {"kGXConnectionMessagePersistentMonitoringEnabled", Y, I, GX_LATER},
    {"kGXConnectionMessageRegisterAsLocationClient", Y, Z, GX_NONE(handleMessageRegisterAsLocationClient)},
    {"kGXConnectionMessagePausesLocationUpdatesAutomatically", Y, I, GX_LATER},
    {"kGXConnectionMessageAllowsBackgroundLocationUpdates", Y, I, GX_LATER},
    {"kGXConnectionMessageBatch", Y, I, GX_LATER},
    {"kGXConnectionMessageAllowsMapCorrection", Y, I, GX_LATER},
    {"kGXConnectionMessageRegionState", Y, I, GX_LATER},
    {"kGXConnectionMessageInUseAssertion", Y, I, GX_INFO(handleMessageInUseAssertion)},
    {"kGXConnectionMessageRegisterSpawndManagedClients", N, Z, GX_NONE(handleMessageRegisterSpawndManagedClients)},
    {"kGXConnectionMessageLocation", Y, I, GX_INFO(handleMessageLocation)},
    {"kGXConnectionMessageHeading", Y, I, GX_INFO(handleMessageHeading)},
    {"kGXConnectionMessageRegionMonitoring", Y, I, GX_LATER},
    {"kGXConnectionMessageRanging", Y, I, GX_LATER},
    {"kGXConnectionMessageSignificantLocationChange", Y, I, GX_INFO(handleMessageSignificantLocationChange)},
    {"kGXConnectionMessageSignificantLocationVisit", Y, I, GX_INFO(handleMessageSignificantLocationVisit)},
    {"kGXConnectionMessageVehicleHeading", Y, I, GX_INFO(handleMessageVehicleHeading)},
    {"kGXConnectionMessageVehicleSpeed", Y, I, GX_INFO(handleMessageVehicleSpeed)},
    {"kGXConnectionMessageMotionState", N, I, GX_LATER},
    {"kGXConnectionMessageMotionActivityUpdate", N, I, GX_LATER},
    {"kGXConnectionMessageMotionActivityQuery", N, I, GX_LATER},
    {"kGXConnectionMessageMotionActivityAvailable", N, I, GX_LATER},
    {"kGXConnectionMessageActivityAlarmStart", N, I, GX_LATER},
    {"kGXConnectionMessageActivityAlarmAvailable", N, I, GX_LATER},
    {"kGXConnectionMessageSidebandOverride", N, I, GX_LATER},
    {"kGXConnectionMessageMotionStateSim", N, I, GX_LATER},
    {"kGXConnectionMessageStartStepCountAvailable", N, I, GX_LATER},
    {"kGXConnectionMessageStartStepCountUpdate", N, I, GX_LATER},
    {"kGXConnectionMessageStepCountQuery", N, I, GX_LATER},
    {"kGXConnectionMessageStepCountRecordQuery", N, I, GX_LATER},
    {"kGXConnectionMessageStepCountReset", N, Z, GX_LATER},
    {"kGXConnectionMessageFloorCountAvailable", N, I, GX_LATER},
    {"kGXConnectionMessagePaceAndCadenceAPIAvailable", N, I, GX_LATER},
    {"kGXConnectionMessageSidebandSensorFusionEnable", N, I, GX_LATER},
    {"kGXConnectionMessageGesture", N, I, GX_LATER},
    {"kGXConnectionMessageGmm", N, I, GX_LATER},
    {"kGXConnectionMessageGyroBiasEstimation", N, I, GX_LATER},
    {"kGXConnectionMessageOnBodyDetection", N, I, GX_LATER},
    {"kGXConnectionMessageOnBodyDetectionParams", N, I, GX_LATER},
    {"kGXConnectionMessageKestrelmetryAvailable", N, I, GX_LATER},
    {"kGXConnectionMessageKestrelmetryUpdate", N, I, GX_LATER},
    {"kGXConnectionMessageKestrelmetryQuery", N, I, GX_LATER},
    {"kGXConnectionMessageKestrelmetryGetUserProfile", N, I, GX_LATER},
    {"kGXConnectionMessageKestrelmetrySetUserProfile", N, I, GX_LATER},
    {"kGXConnectionMessageKestrelmetrySetSession", N, I, GX_LATER},
    {"kGXConnectionMessageKestrelmetryCalibrationPromptsNeeded", N, I, GX_LATER},
    {"kGXConnectionMessageKestrelmetryResetCalibration", N, I, GX_LATER},
    {"kGXConnectionMessageOdometerGpsAvailability", N, I, GX_LATER},
    {"kGXConnectionMessageStartOdometerUpdate", N, I, GX_LATER},
    {"kGXConnectionMessageSedentaryTimerIsAvailable", N, I, GX_LATER},
    {"kGXConnectionMessageSedentaryTimerIsArmed", N, I, GX_LATER},
    {"kGXConnectionMessageSedentaryTimerStart", N, I, GX_LATER},
    {"kGXConnectionMessageSedentaryTimerStop", N, I, GX_LATER},
    {"kGXConnectionMessageSedentaryTimerQuery", N, I, GX_LATER},
    {"kGXConnectionMessageSedentaryTimerAlarm", N, I, GX_LATER},
    {"kGXConnectionMessageHasRunMiniCal", N, I, GX_LATER},
    {"kGXConnectionMessageStartMiniCal", N, Z, GX_LATER},
    {"kGXConnectionMessageSetUrgentCalFlag", N, Z, GX_LATER},
    {"kGXConnectionMessageSorrelData", N, I, GX_LATER},
    {"kGXConnectionMessageVehicleConnectionMostRecent", N, I, GX_LATER},
    {"kGXConnectionMessageSensorRecorderAuthorized", N, I, GX_LATER},
    {"kGXConnectionMessageSensorRecorderAccelAvailable", N, I, GX_LATER},
    {"kGXConnectionMessageSensorRecorderAccelGetMetaByID", N, I, GX_LATER},
    {"kGXConnectionMessageSensorRecorderAccelGetMetaSinceID", N, I, GX_LATER},
    {"kGXConnectionMessageSensorRecorderAccelGetMetasByDateRange", N, I, GX_LATER},
    {"kGXConnectionMessageSensorRecorderAccelGetDataByID", N, I, GX_LATER},
    {"kGXConnectionMessageSensorRecorderAccelRecordFor", N, I, GX_LATER},
    {"kGXConnectionMessageDeviceHasOriginalCamera", N, I, GX_LATER},
    {"kGXConnectionMessageCameraVcmActuatorId", N, I, GX_LATER},
    {"kGXConnectionMessageCompassCalibrationData", N, I, GX_LATER},
};
static_assert(sizeof(kHandlerTable) / sizeof(kHandlerTable[0]) == 80);

#undef GX_INFO
#undef GX_NONE
#undef GX_LATER

}  // namespace

void GXDaemonClient::setHandlers() {
  if (!connection) return;
  for (const HandlerRow& row : kHandlerTable) {
    const HandlerRow* r = &row;
    connection->setHandlerForMessage(r->name, [this, r](std::shared_ptr<GXConnectionMessage> message) {
      // Read without the lock: the connection's queue is the manager's silo,
      // where the flag is written.
      if (r->gate == Gate::kYes && !registered) {
        GXLOG(kCategory, kGXLogWarning,
              "DaemonClient for %s received %s before kGXConnectionMessageRegistration. Ignore it...\n",
              clientName.description().c_str(), r->name);
        return;
      }
      if (r->withInfo) {
        (this->*(r->withInfo))(message);
      } else {
        (this->*(r->withoutInfo))();
      }
    });
  }
  connection->setDefaultMessageHandler(
      [this](std::shared_ptr<GXConnectionMessage> message) { handleMessageUnknown(message); });
}

void GXDaemonClient::handleMessageUnknown(const MessageRef& message) {
  GXLOG_ERROR("Got unhandled mesage of type %s\n", message ? GXLogBounded(message->getName()).c_str() : "");
}

void GXDaemonClient::handleMessageNotYetSupported(const MessageRef& message) {
  GXLOG(kCategory, kGXLogWarning, "Client %s sent %s, which this daemon does not serve yet\n",
        clientName.description().c_str(), message ? GXLogBounded(message->getName()).c_str() : "");
}

// ---------------------------------------------------------------------------
// Registration, identity and authorization messages

namespace {

bool decodeInfo(const GXDaemonClient::MessageRef& message, GXNameValuePair& info) {
  return message && message->getNameValuePair(info);
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

void GXDaemonClient::handleMessageRegistration(const MessageRef& message) {
  GXMutexGuard guard(*this);
  GXNameValuePair info;
  decodeInfo(message, info);
  std::string bundleId;
  std::string bundlePath;
  uint32_t sdk = kDefaultClientSDK;
  const bool hasBundleId = info.get(kBundleIdentifierKey, bundleId, -1) && !bundleId.empty();
  const bool hasBundlePath = info.get(kBundlePathKey, bundlePath, -1) && !bundlePath.empty();
  if (!info.get(kClientSDKKey, sdk, -1)) sdk = kDefaultClientSDK;

  bool isRegistered = false;
  bool masquerading = false;
  bool isWebApp = false;
  std::shared_ptr<const GXLocalization::Bundle> bundle;
  const std::string oldName = clientName.description();

  if (!peerResolved) {
    // Every unresolved peer shares the empty name and so one authorization
    // record: none of them may register.
    GXLOG_ERROR("Client with unresolved process %d cannot register\n", pid);
  } else if (hasBundleId || hasBundlePath) {
    bool entitled = false;
    if (!checkEntitlement(kEffectiveBundleEntitlement, entitled)) {
      // Failed check: not registered.
    } else if (!entitled) {
      GXLOG_ERROR(
          "Client '%s' does not have required entitlement '%s' to set effective bundle identifier, '%s', or "
          "effective bundle, '%s'\n",
          oldName.c_str(), kEffectiveBundleEntitlement, GXLogBounded(bundleId).c_str(),
          GXLogBounded(bundlePath).c_str());
    } else if (hasBundleId) {
      std::optional<plat::apps::ApplicationRecord> app = plat::apps::findApplication(bundleId);
      if (!app && !plat::apps::findPlugin(bundleId)) {
        GXLOG_ERROR("Client '%s' is attempting to masquerade as uninstalled app with effective bundle identifier '%s'\n",
                    oldName.c_str(), GXLogBounded(bundleId).c_str());
        isRegistered = true;
      } else {
        GXClientManager_Type::Name name("", bundleId, "");
        GXLOG(kCategory, kGXLogStatus, "Client '%s' is setting effective bundle identifier to '%s'\n",
              oldName.c_str(), name.bundleId.c_str());
        setClientName(name);
        if (auto containing = plat::apps::findApplication(clientName.bundleId);
            containing && !containing->bundlePath.empty()) {
          bundle = GXLocalization::Bundle::open(containing->bundlePath);
        } else {
          isWebApp = bundleId.rfind("com.zarvo.webapp", 0) == 0;
        }
        isRegistered = true;
        masquerading = true;
      }
    } else {
      if (!pathExists(bundlePath)) {
        GXLOG_ERROR("Client %s is attempting to masquerade as uninstalled app with effective bundle path <%s>\n",
                    oldName.c_str(), GXLogBounded(bundlePath).c_str());
        isRegistered = true;
      } else {
        GXClientManager_Type::Name name("", "", bundlePath);
        GXLOG(kCategory, kGXLogStatus, "Client '%s' is setting effective bundle path to '%s'\n", oldName.c_str(),
              bundlePath.c_str());
        if (name.isSystemService) {
          GXLOG(kCategory, kGXLogStatus, "Client '%s' is registering as a system service\n", oldName.c_str());
        }
        setClientName(name);
        bundle = GXLocalization::Bundle::open(bundlePath);
        isRegistered = true;
        masquerading = true;
      }
    }
  } else {
    if (!clientName.extensionId.empty()) {
      GXLOG(kCategory, kGXLogStatus, "Client '%s' is a plugin, auto-masquerading as its containing app\n",
            oldName.c_str());
    }
    if (!clientName.bundleId.empty()) {
      if (auto app = plat::apps::findApplication(clientName.bundleId); app && !app->bundlePath.empty()) {
        bundle = GXLocalization::Bundle::open(app->bundlePath);
      }
    }
    isRegistered = true;
  }

  sendMessageWithPayload("kGXConnectionMessageRegistration", GXNameValuePair());

  uint64_t mask = 0;
  if (masquerading && !bundle) {
    if (isWebApp) {
      mask = 3;
    } else {
      GXLOG_ERROR("Could not access bundle for masquerading client %s\n", clientName.description().c_str());
    }
  } else if (isRegistered) {
    mask = 1;
    auto declares = [&](const char* key) {
      if (bundle && (GXLocalization::instance()->copyStringFromBundle(bundle, key) || bundle->infoValue(key))) {
        return true;
      }
      return false;
    };
    if (declares(kAlwaysUsageDescriptionKey)) mask |= 4;
    if (declares(kWhenInUseUsageDescriptionKey)) mask |= 2;
    if (mask == 1) {
      if (clientName.isSystemService || sdk < kUsageDescriptionRequiredSDK) {
        mask = 5;
      } else {
        GXLOG(kCategory, kGXLogStatus, "Client '%s' creates a location manager without any location usage-description key\n",
              clientName.description().c_str());
      }
    }
  }
  allowableAuthorizationMask = mask;
  GXClientManager* manager = clientManager();
  // An unresolved peer has no record of its own to update.
  if (manager && peerResolved) {
    manager->updateClientAllowableAuthorizationMask(clientName,
                                                    static_cast<GXVodeduzuZictionaryUtilitiesAuthorizationMask>(mask));
    if (masquerading) manager->markClientsAsAuthorized(clientName);
  }
  if (GXLogIsEnabled("OpaqueTags", kGXLogStatus)) {
    const std::string printable = GXLogBounded(clientName.description());
    const auto tag = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this));
    GX::Log::writeRecord("OpaqueTags", kGXLogStatus, __PRETTY_FUNCTION__, 0, "GXDaemonClient registered",
                         [&](GX::Log::JSON::object_ostream& record) {
                           record.write("client", printable, "tag", tag);
                         });
  }
  registered = isRegistered;
  handleAuthorizationStatusChange();
}

void GXDaemonClient::handleMessageAllowsLocationPrompts(const MessageRef& message) {
  GXMutexGuard guard(*this);
  bool entitled = false;
  if (!checkEntitlement(kPromptBehaviorEntitlement, entitled)) return;
  if (!entitled) {
    GXLOG_ERROR("Client %s does not have appropriate entitlement to change prompt behaviour\n",
                clientName.description().c_str());
    return;
  }
  GXNameValuePair info;
  decodeInfo(message, info);
  bool enabled = false;
  if (!info.get(kEnabledKey, enabled, -1)) {
    GXLOG_ERROR("Couldn't get value for key %s\n", kEnabledKey);
    return;
  }
  allowsLocationPrompts = enabled;
  GXLOG(kCategory, kGXLogStatus, "Client %s is setting location prompt allowed to %d\n",
        clientName.description().c_str(), enabled);
}

void GXDaemonClient::handleMessageShowLocationPrompt(const MessageRef& message) {
  GXMutexGuard guard(*this);
  bool entitled = false;
  if (!checkEntitlement(kPromptBehaviorEntitlement, entitled)) return;
  if (!entitled) {
    GXLOG_ERROR("Client %s does not have appropriate entitlement to change prompt behaviour\n",
                clientName.description().c_str());
    return;
  }
  GXNameValuePair info;
  decodeInfo(message, info);
  bool enabled = false;
  if (!info.get(kEnabledKey, enabled, -1)) {
    GXLOG_ERROR("Couldn't get value for key %s\n", kEnabledKey);
    return;
  }
  showLocationPrompt = enabled;
  GXLOG(kCategory, kGXLogStatus, "Client %s is setting location prompt show to %d\n",
        clientName.description().c_str(), enabled);
}

void GXDaemonClient::handleMessageWatchdog() {
  GXMutexGuard guard(*this);
  GXLOG(kCategory, kGXLogStatus, "received watchdog from client '%s'\n", clientName.description().c_str());
  watchdogReceived = true;
}

void GXDaemonClient::handleMessagePurpose(const MessageRef& message) {
  GXMutexGuard guard(*this);
  GXNameValuePair info;
  decodeInfo(message, info);
  std::string purpose;
  if (!info.get(kPurposeKey, purpose, -1)) {
    GXLOG_ERROR("Couldn't get value for key %s\n", kPurposeKey);
    return;
  }
  const GXClientManager_Type::Name name = clientName;
  guard.unlock();
  if (GXClientManager* manager = clientManager()) manager->setClientPurpose(name, purpose.c_str());
}

void GXDaemonClient::handleMessageIsActuallyAWristkitExtension(const MessageRef& message) {
  bool entitled = false;
  if (!checkEntitlement(kEffectiveBundleEntitlement, entitled) || !entitled) {
    GXLOG_ERROR("Unentitled entity '%s' trying to tell us they are Wristkit\n", clientName.description().c_str());
    return;
  }
  GXNameValuePair info;
  decodeInfo(message, info);
  bool enabled = false;
  if (!info.get(kEnabledKey, enabled, -1)) {
    GXLOG_ERROR("Couldn't get value for key %s\n", kEnabledKey);
    return;
  }
  GXMutexGuard guard(*this);
  isActuallyAWristkitExtension = enabled;
  GXLOG(kCategory, kGXLogStatus, "Setting client, %s, is actually a Wristkit extension, %d\n",
        clientName.description().c_str(), enabled);
}

void GXDaemonClient::handleMessageProxyForRemoteClient(const MessageRef& message) {
  bool entitled = false;
  if (!checkEntitlement(kEffectiveBundleEntitlement, entitled) || !entitled) {
    GXLOG_ERROR("Unentitled entity '%s' trying to claim to be a proxy\n", clientName.description().c_str());
    return;
  }
  GXNameValuePair info;
  decodeInfo(message, info);
  bool enabled = false;
  if (!info.get(kEnabledKey, enabled, -1)) {
    GXLOG_ERROR("Couldn't get value for key %s\n", kEnabledKey);
    return;
  }
  GXMutexGuard guard(*this);
  isProxyForRemoteClient_ = enabled;
  GXLOG(kCategory, kGXLogStatus, "Setting client, %s, proxy for remote client, %d\n",
        clientName.description().c_str(), enabled);
}

void GXDaemonClient::handleMessageRequestAuthorization(const MessageRef& message) {
  plat::ValueRef object = message ? message->getObject() : nullptr;
  plat::ValueRef value = (object && object->is(plat::Kind::Dictionary)) ? object->entry(kStatusKey) : nullptr;
  std::optional<int32_t> status;
  int32_t number = 0;
  if (value && value->is(plat::Kind::Number)) {
    value->numberAs(number);
    status = number;
  } else if (value && value->is(plat::Kind::String)) {
    const std::string& text = value->str();
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (!text.empty() && end && *end == '\0') status = static_cast<int32_t>(parsed);
  }
  GXClientManager* manager = clientManager();
  if (!status) {
    GXLOG_ERROR("Malformed authorization request from '%s'\n", clientName.description().c_str());
  } else {
    requestAuthorization(*status);
  }
  if (manager) manager->considerTearingDownPotentiallyRemoteClient(this);
}

void GXDaemonClient::handleMessageMarkAsHavingReceivedLocation() {
  bool entitled = false;
  if (!checkEntitlement(kEffectiveBundleEntitlement, entitled) || !entitled) {
    GXLOG_ERROR("Unentitled entity '%s' trying to mark itself as having received location?!\n",
                clientName.description().c_str());
    return;
  }
  GXMutexGuard guard(*this);
  const std::string name = clientName.description();
  if (fRegistrationResult != kGXClientRegistrationResultAllowedAlways &&
      fRegistrationResult != kGXClientRegistrationResultAllowedWhenInUse) {
    GXLOG_ERROR("Request to mark '%s' as having received location while it is not authorized\n", name.c_str());
  }
  GXLOG(kCategory, kGXLogStatus,
        "Marking '%s' as having received location without regard to authorization (it is %s, and presently %s "
        "authorization)\n",
        name.c_str(), resultText(fRegistrationResult),
        (fAuthorization->authorizationMaskFor(fRegistrationResult) & 4) ? "has" : "does not have");
  if (GXClientManager* manager = clientManager()) manager->updateClientLocation(clientName, 0);
}

void GXDaemonClient::handleMessageRegisterAsLocationClient() {
  GXLOG(kCategory, kGXLogStatus, "Client %s is registering as a location client and will show up in Settings\n",
        clientName.description().c_str());
  if (GXClientManager* manager = clientManager()) manager->createClientRecord(clientName);
}

void GXDaemonClient::handleMessageInUseAssertion(const MessageRef& message) {
  GXMutexGuard guard(*this);
  const std::string asserting = clientName.description();
  bool entitled = false;
  if (!checkEntitlement(kUsageOracleEntitlement, entitled) || !entitled) {
    GXLOG(kCategory, kGXLogWarning, "GXIUA: Not entitled as usage oracle... ignoring InUseAssertion taken by %s\n",
          asserting.c_str());
    return;
  }
  plat::ValueRef object = message ? message->getObject() : nullptr;
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!object || !object->is(plat::Kind::Dictionary)) return std::nullopt;
    plat::ValueRef v = object->entry(key);
    if (!v || !v->is(plat::Kind::String)) return std::nullopt;
    return v->str();
  };
  std::optional<std::string> id = text(kBundleIdentifierKey);
  std::optional<std::string> path = text(kBundlePathKey);
  std::optional<std::string> reason = text(kPurposeKey);
  if (!id || !path || !reason) {
    GXLOG_ERROR("GXIUA: InUseAssertion taken by %s malformed: lacking required argument\n", asserting.c_str());
    return;
  }
  GXClientManager_Type::Name target;
  target.setBundleId(*id);
  target.setBundlePath(*path);
  if (id->empty() && path->empty()) {
    GXLOG_ERROR("GXIUA: Neither bundleIdentifier nor bundlePath specified... ignoring InUseAssertion taken by %s\n",
                asserting.c_str());
    return;
  }
  if (reason->empty()) {
    GXLOG_ERROR("GXIUA: Assertion requested with no reason... ignoring InUseAssertion taken by %s\n",
                asserting.c_str());
    return;
  }
  GXLOG(kCategory, kGXLogStatus, "GXIUA: Taking InUseAssertion for %s on behalf of %s with reason %s\n",
        target.description().c_str(), asserting.c_str(), reason->c_str());
  inUseAssertionClientKey = target.getClientKey();
  inUseAssertionReason = *reason;
  if (GXClientManager* manager = clientManager()) {
    manager->markClientInUseTransition(inUseAssertionClientKey, inUseAssertionReason, true);
  }
}

void GXDaemonClient::handleMessageRegisterSpawndManagedClients() {
  GXMutexGuard guard(*this);
  GXLOG(kCategory, kGXLogStatus, "Client %s is allowing message kGXConnectionMessageWakeClient\n",
        clientName.description().c_str());
  modifySubscription("kGXConnectionMessageWakeClient", true);
}

// ---- location delivery and subscriptions ----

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

constexpr double kNotStarted = 1.7976931348623157e308;
constexpr double kFineAccuracy = 100;
constexpr double kCoarseAccuracy = 1000;
constexpr double kEarthRadiusAccuracy = 6378135;
constexpr double kWifiBatchActiveAccuracy = 2147483644;
constexpr double kWifiBatchOpportunisticAccuracy = 2147483645;
constexpr double kBystanderAccuracy = 2147483646;
constexpr double kLeechAccuracy = 2147483647;
constexpr double kMapMatchingAccuracy = 1000;
constexpr size_t kTransactionNameLimit = 46;

std::atomic<double> gSpectatingTimeout{2.0};

using LP = GXLocationProvider_Type::Notification;

bool isSpectatorAccuracy(double accuracy) {
  for (double value : {kWifiBatchActiveAccuracy, kWifiBatchOpportunisticAccuracy, kBystanderAccuracy, kLeechAccuracy}) {
    if (std::fabs(accuracy - value) <= 1) return true;
  }
  return false;
}

// "GXDC.<session>.<what>", cut to the platform's name limit.
std::string transactionName(const void* session, const std::string& what) {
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

void appendDouble(std::vector<uint8_t>& out, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

}  // namespace

void GXDaemonClient::setSpectatingTimeout(double seconds) { gSpectatingTimeout = seconds; }

bool GXDaemonClient::isAlwaysDeliveredMessage(const std::string& name) {
  return contains({"kGXConnectionMessageAuthorizationStatus", "kGXConnectionMessageRegionMonitoring",
                   "kGXConnectionMessageRegionState", "kGXConnectionMessageRegionMonitoringError",
                   "kGXConnectionMessageRegionMonitoringResponseDelayed",
                   "kGXConnectionMessageRegionMonitoringSetupCompleted", "kGXConnectionMessageRangingError",
                   "kGXConnectionMessageRegistration", "kGXConnectionMessageError", "kGXConnectionMessageBatch",
                   "kGXConnectionMessageAutopauseStatus", "kGXConnectionMessageSignificantLocationVisit"},
                  name);
}

bool GXDaemonClient::holdsTransactionWhileSubscribed(const std::string& name) {
  if (isAlwaysDeliveredMessage(name)) return false;
  return !contains({"kGXConnectionMessageWakeClient", kLocationMessage, kLocationUnavailableMessage,
                    "kGXConnectionMessageMotionActivityUpdate"},
                   name);
}

bool GXDaemonClient::isMotionMessage(const std::string& name) {
  return contains(
      {"kGXConnectionMessageGesture", "kGXConnectionMessageGyroBiasEstimation",
       "kGXConnectionMessageMotionActivityUpdate", "kGXConnectionMessageMotionActivityQuery",
       "kGXConnectionMessageMotionActivityAvailable", "kGXConnectionMessageActivityAlarmStart",
       "kGXConnectionMessageActivityAlarmAvailable", "kGXConnectionMessageStartStepCountUpdate",
       "kGXConnectionMessageStartStepCountAvailable", "kGXConnectionMessageStepCountQuery",
       "kGXConnectionMessageStepCountRecordQuery", "kGXConnectionMessageFloorCountAvailable",
       "kGXConnectionMessagePaceAndCadenceAPIAvailable", "kGXConnectionMessageInUseAssertion",
       "kGXConnectionMessageStepCountReset", "kGXConnectionMessageOdometerGpsAvailability",
       "kGXConnectionMessageStartOdometerUpdate", "kGXConnectionMessageSedentaryTimerIsAvailable",
       "kGXConnectionMessageSedentaryTimerIsArmed", "kGXConnectionMessageSedentaryTimerStart",
       "kGXConnectionMessageSedentaryTimerStop", "kGXConnectionMessageSedentaryTimerQuery",
       "kGXConnectionMessageSedentaryTimerAlarm", "kGXConnectionMessageOnBodyDetection",
       "kGXConnectionMessageOnBodyDetectionParams", "kGXConnectionMessageSidebandSensorFusionEnable",
       "kGXConnectionMessageKestrelmetryUpdate", "kGXConnectionMessageKestrelmetryAvailable",
       "kGXConnectionMessageKestrelmetryQuery", "kGXConnectionMessageKestrelmetryGetUserProfile",
       "kGXConnectionMessageKestrelmetrySetUserProfile", "kGXConnectionMessageKestrelmetrySetSession"},
      name);
}

// ---------------------------------------------------------------------------
// Subscriptions

bool GXDaemonClient::modifySubscription(const std::string& messageName, bool subscribe) {
  GXASSERT(isLockedByCurrentThread());
  const uint64_t type = authorizationTypeForMessage(messageName);
  bool result = true;
  bool request = false;
  if (subscribe) {
    if ((fAuthorization->authorizationMaskFor(fRegistrationResult) & type) != type) {
      switch (fRegistrationResult) {
        case kGXClientRegistrationResultFailedUnavailable:
        case kGXClientRegistrationResultRequiresAgent:
        case kGXClientRegistrationResultMissing:
          request = true;
          break;
        case kGXClientRegistrationResultFailedBlacklisted:
          result = false;
          break;
        case kGXClientRegistrationResultFailedUserDenied:
          result = false;
          request = visible;
          break;
        default:
          break;
      }
    }
    // Recorded even when refused: a later verdict may start it.
    std::unique_ptr<plat::ProcessTransaction> transaction;
    if (holdsTransactionWhileSubscribed(messageName)) {
      transaction = plat::ProcessTransaction::create(transactionName(this, messageName.substr(std::strlen(kMessagePrefix))));
    }
    subscriptions[messageName] = std::move(transaction);
    subscriptionAuthorizationMask |= type;
  } else {
    subscriptions.erase(messageName);
    subscriptionAuthorizationMask = 0;
    for (const auto& entry : subscriptions) subscriptionAuthorizationMask |= authorizationTypeForMessage(entry.first);
  }

  GXClientManager* manager = clientManager();
  if (type != 0 && subscribe && manager) manager->createClientRecord(clientName);
  int32_t outcome = fRegistrationResult;
  if (request && manager && !clientName.isSystemService && !fAuthorization->isAuthorizationRequestInFlight() &&
      !disableAuthorizationRequests) {
    outcome = manager->requestClientAuthorization(
        this, static_cast<GXClientManager_Type::AuthorizationRequestType>(showLocationPrompt ? 1 : 3));
  }
  GXLOG(kCategory, kGXLogStatus, "Client %s (%p) is %ssubscribing to notification %s\n",
        clientName.description().c_str(), static_cast<void*>(this), subscribe ? "" : "un", messageName.c_str());
  if (!isMotionMessage(messageName) && manager) {
    manager->updateBackgroundLocationUsage(this, true);
    manager->updateRangingUsage(this, true);
  }
  if (request && outcome == kGXClientRegistrationResultFailedUserDenied) sendDeniedErrorMessage();
  return result;
}

uint64_t GXDaemonClient::getSubscriptionAuthorizationMask() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return subscriptionAuthorizationMask;
}

bool GXDaemonClient::isSubscribed(const std::string& messageName) const {
  if (isAlwaysDeliveredMessage(messageName)) return true;
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return subscriptions.count(messageName) != 0;
}

// ---------------------------------------------------------------------------
// Subscription messages

namespace {

// Decodes the info and reads the subscribe flag; false (logged) without it.
bool readSubscribe(const GXDaemonClient::MessageRef& message, GXNameValuePair& info, bool& subscribe) {
  if (message) message->getNameValuePair(info);
  if (!info.get(kSubscribeKey, subscribe, -1)) {
    GXLOG_ERROR("Couldn't get value for key %s\n", kSubscribeKey);
    return false;
  }
  return true;
}

}  // namespace

void GXDaemonClient::handleMessageLocation(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestLocation(subscribe, info);
}

void GXDaemonClient::handleMessageHeading(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestHeading(subscribe, info);
}

void GXDaemonClient::handleMessageSignificantLocationChange(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestSignificantLocationChange(subscribe, info);
}

void GXDaemonClient::handleMessageSignificantLocationVisit(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestSignificantLocationVisit(subscribe, info);
}

void GXDaemonClient::handleMessageVehicleHeading(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestVehicleHeading(subscribe, info);
}

void GXDaemonClient::handleMessageVehicleSpeed(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestVehicleSpeed(subscribe, info);
}

void GXDaemonClient::readLocationSubscription_nl(double& desiredAccuracy, double& distanceFilter, bool& reduction,
                                                 int32_t& operatingMode) const {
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

void GXDaemonClient::handleRequestLocation(bool subscribe, const GXNameValuePair& info) {
  GXMutexGuard guard(*this);
  if (!modifySubscription(kLocationMessage, subscribe)) return;
  modifySubscription(kLocationUnavailableMessage, subscribe);
  const std::string name = clientName.description();
  if (subscribe) {
    locationSubscriptionInfo = info;
    double accuracy = -1, distance = -1;
    bool reduction = false;
    int32_t mode = 0;
    readLocationSubscription_nl(accuracy, distance, reduction, mode);
    GXLOG(kCategory, kGXLogStatus,
          "client '%s' subscribing to location desiredAccuracy %.2f distanceFilter %.2f operatingMode %d "
          "dynamicAccuracyReductionEnabled %d\n",
          name.c_str(), accuracy, distance, mode, reduction);
    // The background pause timing restarts with the new subscription.
    if (backgroundEntryTime > 0) backgroundEntryTime = GXCommonGetKernelMonotonicClock();
    startLocation_nl();
    if (GXClientManager* manager = clientManager()) manager->ensureTechnologyEnabled(kGXClientManagerTechnologyWifi, this);
  } else {
    GXLOG(kCategory, kGXLogStatus, "client '%s' unsubscribing from location\n", name.c_str());
    const bool wasPaused = paused;
    paused = false;
    stopLocation_nl();
    hasReceivedLocation_ = false;
    endLocationUpdateSession_nl(wasPaused);
  }
}

void GXDaemonClient::handleRequestHeading(bool subscribe, const GXNameValuePair& info) {
  GXMutexGuard guard(*this);
  double filter = -1;
  info.get(kHeadingFilterKey, filter, -1);
  // No compass client notifier is vended on this platform: the subscription
  // is only recorded, with its filter for the heading rule.
  if (subscribe) headingFilter = filter;
  lastHeading = -1;
  modifySubscription(kHeadingMessage, subscribe);
}

void GXDaemonClient::handleRequestSignificantLocationChange(bool, const GXNameValuePair&) {
  // The significant change manager is not supported on this platform: the
  // request leaves no trace, not even a subscription record.
}

void GXDaemonClient::handleRequestSignificantLocationVisit(bool subscribe, const GXNameValuePair&) {
  GXMutexGuard guard(*this);
  GXLOG(kCategory, kGXLogStatus, "SLV: Client, %s, subscribe, %d\n", clientName.description().c_str(), subscribe);
  // No significant visit manager runs here to start or stop monitoring.
  modifySubscription(kVisitMessage, subscribe);
}

void GXDaemonClient::handleRequestVehicleSpeed(bool subscribe, const GXNameValuePair&) {
  GXMutexGuard guard(*this);
  const std::string name = clientName.description();
  GXLOG(kCategory, kGXLogStatus, "Received VehicleSpeed request,client,%s,subscribe,%d\n", name.c_str(), subscribe);
  bool entitled = false;
  if (!checkEntitlement(kVehicleDataEntitlement, entitled) || !entitled) return;
  modifySubscription(kVehicleSpeedMessage, subscribe);
  ensureLocationClients_nl();
  if (subscribe) {
    locationControllerClient->registerForNotification(GXLocationProvider_Type::kNotificationVehicleSpeed);
    GXLOG(kCategory, kGXLogStatus, "client '%s' subscribing to vehicle speed\n", name.c_str());
  } else {
    locationControllerClient->unregisterForNotification(GXLocationProvider_Type::kNotificationVehicleSpeed);
    GXLOG(kCategory, kGXLogStatus, "client '%s' unsubscribing from vehicle speed\n", name.c_str());
  }
}

void GXDaemonClient::handleRequestVehicleHeading(bool subscribe, const GXNameValuePair&) {
  GXMutexGuard guard(*this);
  const std::string name = clientName.description();
  GXLOG(kCategory, kGXLogStatus, "Received VehicleHeading request,client,%s,subscribe,%d\n", name.c_str(),
        subscribe);
  bool entitled = false;
  if (!checkEntitlement(kVehicleDataEntitlement, entitled) || !entitled) return;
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

// ---------------------------------------------------------------------------
// Location delivery

void GXDaemonClient::ensureLocationClients_nl() {
  GXASSERT(isLockedByCurrentThread());
  if (filteredLocationControllerClient) return;
  WeakHandle handle = weakHandle();
  auto deliver = [this, handle](int32_t number, const GXLocationProvider_Type::Notification& notification,
                                const GXLocationProvider_Type::NotificationData& data, void*) {
    DestructionAwareMutex::runIfAlive(handle, [&] { onLocationNotification(number, notification, data); });
  };
  filteredLocationControllerClient = GXFilteredLocationController_Type::Client::create(deliver, this, silo);
  locationControllerClient = GXLocationController_Type::Client::create(deliver, this, silo);
  // Only asked to scan in the background for active spectators.
  wifiServiceClient = GXWifiService_Type::Client::create(
      [this](int32_t, const GXWifiService_Type::Notification&, const GXWifiService_Type::NotificationData&, void*) {
        silo->assertInside();
      },
      this, silo);
}

int32_t GXDaemonClient::notificationForDesiredAccuracy(double accuracy) {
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

void GXDaemonClient::startLocation_nl() {
  GXASSERT(isLockedByCurrentThread());
  if (!isSubscribed(kLocationMessage)) return;
  const std::string name = clientName.description();
  GXClientManager* manager = clientManager();
  if (manager) {
    const int32_t effective = manager->getClientEffectiveRegistrationResult(clientName);
    if (effective != fRegistrationResult) {
      GXLOG_ERROR("fRegistrationResult != GXClientManager->getClientEffectiveRegistrationResult for %s: %d != %d\n",
                  name.c_str(), fRegistrationResult, effective);
    }
  }
  if ((fAuthorization->authorizationMaskFor(fRegistrationResult) & kGXClientAuthorizationTypeLocationVisible) == 0) {
    if (fRegistrationResult == kGXClientRegistrationResultFailedUserDenied ||
        fRegistrationResult == kGXClientRegistrationResultFailedBlacklisted) {
      GXLOG(kCategory, kGXLogStatus, "client '%s' has an incomplete registration result; not starting location yet\n",
            name.c_str());
      sendDeniedErrorMessage();
    } else {
      GXLOG(kCategory, kGXLogStatus, "client '%s' not authorized for location; not starting yet\n", name.c_str());
    }
    stopLocation_nl();
    return;
  }
  if (paused) {
    GXLOG(kCategory, kGXLogStatus, "Client '%s' paused, not starting location\n", name.c_str());
    return;
  }
  GXLOG(kCategory, kGXLogStatus, "client '%s' authorized for location; starting now\n", name.c_str());
  noteAlwaysAuthorizationUse(kGXClientAuthorizationTypeLocationVisible);

  double accuracy = -1, distance = -1;
  bool reduction = false;
  int32_t mode = 0;
  readLocationSubscription_nl(accuracy, distance, reduction, mode);
  GXLocationProvider_Type::RegInfo registration;
  registration.distanceFilter = distance < 0 ? -1 : distance;
  registration.operatingMode = mode == 1 ? 20 : 0;
  GXLOG(kCategory, kGXLogStatus,
        "client '%s' authorized for location; starting now, desiredAccuracy, %.1lf, distanceFilter, %.1lf, "
        "operatingMode %d, dynamicAccuracyReductionEnabled %d\n",
        name.c_str(), accuracy, distance, mode, reduction);

  ensureLocationClients_nl();
  int32_t level = notificationForDesiredAccuracy(accuracy);
  if (!(accuracy < kEarthRadiusAccuracy)) {
    bool entitled = false;
    if (!checkEntitlement(kSpectatorEntitlement, entitled) || !entitled) {
      GXLOG_ERROR("Not registering for location updates for %s; desiredAccuracy is too high\n", name.c_str());
      level = -1;
    } else if (level < 0) {
      GXLOG_ERROR("Not registering for location updates for %s; the planets don't align\n", name.c_str());
    } else if (accuracy == kWifiBatchOpportunisticAccuracy) {
      GXLOG(kCategory, kGXLogStatus, "WsbReg, DaemonOpportunistic, %s\n", name.c_str());
    } else if (accuracy == kWifiBatchActiveAccuracy) {
      GXLOG(kCategory, kGXLogStatus, "WsbReg, DaemonActive, %s\n", name.c_str());
      GXWifiService_Type::RegInfo scan;
      scan.rate = 3600;
      scan.active = true;
      wifiServiceClient->registerForNotification(GXWifiService_Type::kNotificationScanCache, scan);
    }
  }

  for (LP other : {GXLocationProvider_Type::kNotificationLocation, GXLocationProvider_Type::kNotificationLocationFine,
                   GXLocationProvider_Type::kNotificationLocationCoarse,
                   GXLocationProvider_Type::kNotificationLocationBystander,
                   GXLocationProvider_Type::kNotificationLocationLeech,
                   GXLocationProvider_Type::kNotificationWifiLocationBatched}) {
    if (other == level) continue;
    filteredLocationControllerClient->unregisterForNotification(other);
    if (other == GXLocationProvider_Type::kNotificationWifiLocationBatched) {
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
  locationStartTime = GXCommonGetCurrentReferenceTime();
  if (!clientName.isSystemService) {
    GXLOG(kCategory, kGXLogStatus, "starting metric session (LocationUpdateSession) for %s\n", name.c_str());
    locationUpdateSession.metric.valid = true;
    locationUpdateSession.metric.timestamp = locationStartTime;
    locationUpdateSession.metric.bundleId = getClientIdentifier();
    locationUpdateSession.desiredAccuracy = accuracy;
  }
  registeredLocationNotification = level;
  filteredLocationControllerClient->registerForNotification(chosen, registration);
  updateStatusBarAssertion();

  if (accuracy < -1) {
    filteredLocationControllerClient->registerForNotification(GXLocationProvider_Type::kNotificationNavigation);
  } else {
    filteredLocationControllerClient->unregisterForNotification(GXLocationProvider_Type::kNotificationNavigation);
  }
  filteredLocationControllerClient->registerForNotification(GXLocationProvider_Type::kNotificationLocationUnavailable);
  if ((allowsMapCorrection || forceMapMatching) && accuracy < kMapMatchingAccuracy) {
    filteredLocationControllerClient->registerForNotification(GXLocationProvider_Type::kNotificationMapMatching);
  } else {
    filteredLocationControllerClient->unregisterForNotification(GXLocationProvider_Type::kNotificationMapMatching);
  }
  GXLOG(kCategory, kGXLogStatus, "GXMM, Client '%s' (pid %u) allowsMapCorrection = %d && desiredAccuracy = %lf < %lf\n",
        name.c_str(), static_cast<unsigned>(pid), allowsMapCorrection, accuracy, kMapMatchingAccuracy);

  locationTransaction.reset();
  if (level == GXLocationProvider_Type::kNotificationLocationBystander ||
      level == GXLocationProvider_Type::kNotificationLocationLeech ||
      level == GXLocationProvider_Type::kNotificationWifiLocationBatched) {
    releaseProcessAssertion(kGXClientProcessAssertionReasonLocation);
  } else {
    locationTransaction = plat::ProcessTransaction::create(transactionName(this, GXLocationProvider_Type::toString(chosen)));
    performProcessAssertion(kGXClientProcessAssertionReasonLocation);
  }
}

void GXDaemonClient::stopLocation_nl() {
  GXASSERT(isLockedByCurrentThread());
  locationStartTime = kNotStarted;
  registeredLocationNotification = -1;
  if (filteredLocationControllerClient) {
    for (LP level : {GXLocationProvider_Type::kNotificationLocationCoarse,
                     GXLocationProvider_Type::kNotificationLocationFine,
                     GXLocationProvider_Type::kNotificationLocationBystander,
                     GXLocationProvider_Type::kNotificationLocationLeech, GXLocationProvider_Type::kNotificationLocation,
                     GXLocationProvider_Type::kNotificationNavigation,
                     GXLocationProvider_Type::kNotificationLocationUnavailable,
                     GXLocationProvider_Type::kNotificationMapMatching,
                     GXLocationProvider_Type::kNotificationWifiLocationBatched}) {
      filteredLocationControllerClient->unregisterForNotification(level);
    }
  }
  if (wifiServiceClient) wifiServiceClient->unregisterForNotification(GXWifiService_Type::kNotificationScanCache);
  updateStatusBarAssertion();
  locationTransaction.reset();
  releaseProcessAssertion(kGXClientProcessAssertionReasonLocation);
}

bool GXDaemonClient::isLocationStarted_nl() const {
  GXASSERT(isLockedByCurrentThread());
  return locationStartTime != kNotStarted;
}

int32_t GXDaemonClient::getRegisteredLocationNotification() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return registeredLocationNotification;
}

GXDaemonClient::LocationRecords GXDaemonClient::collectLocationRecords(
    const GXLocationProvider_Type::NotificationData& data) {
  bool reduction = false;
  locationSubscriptionInfo.get(kDynamicAccuracyReductionKey, reduction, -1);
  LocationRecords out;
  std::vector<uint8_t>& records = out.records;
  std::vector<uint8_t>& privates = out.privates;
  int32_t& count = out.count;
  bool& fitness = out.fitness;
  const GXBatchedLocations* batch = data.batchedLocations.get();
  if (batch && !reduction && batch->count() > 0 && batch->locations()[0].timestamp >= locationStartTime) {
    count = batch->count();
    records = GXClientLocationsToBytes(batch->locations(), static_cast<size_t>(count));
    if (const GXClientLocationPrivate* extras = batch->privateLocations()) {
      fitness = extras[0].isFitnessMatch;
      privates = GXClientLocationPrivatesToBytes(extras, static_cast<size_t>(count));
    }
  } else {
    // Fixes of a batch older than this start of delivery are never replayed.
    GXClientLocation location = data.location;
    if (reduction) {
      if (GXClientManager* manager = clientManager()) manager->reduceAccuracy(location);
    }
    count = 1;
    records = GXClientLocationsToBytes(&location, 1);
    fitness = data.locationPrivate.isFitnessMatch;
    privates = GXClientLocationPrivatesToBytes(&data.locationPrivate, 1);
  }
  return out;
}

bool GXDaemonClient::locationRecordsToNvp(LocationRecords r, GXNameValuePair& payload) {
  const bool ok = payload.set("Locations", plat::Value::data(std::move(r.records))) &&
                  payload.set("LocationCount", static_cast<int>(r.count)) &&
                  payload.set("ForceMapMatching", forceMapMatching) && payload.set("IsFitnessMatch", r.fitness);
  if (!ok) {
    GXLOG_ERROR("Failed to convert location to nvp\n");
    return false;
  }
  if (matchInfoEnabled && !r.privates.empty() &&
      !payload.set("LocationsPrivate", plat::Value::data(std::move(r.privates)))) {
    GXLOG_ERROR("Failed to convert location private to nvp\n");
  }
  return true;
}

int32_t GXDaemonClient::vodeduzuZataToNvp(const GXLocationProvider_Type::NotificationData& data,
                                          GXNameValuePair& payload) {
  LocationRecords r = collectLocationRecords(data);
  const int32_t count = r.count;
  return locationRecordsToNvp(std::move(r), payload) ? count : 0;
}

namespace {

// Archived location messages of the latest publications, by every byte their
// payload is made of, so one publication is archived once for all the
// sessions that get the same payload (the archive is most of a delivery's
// cost). Few entries: sessions differ only by a handful of settings.
class EncodedLocations {
 public:
  static EncodedLocations& shared() {
    static auto* cache = new EncodedLocations();
    return *cache;
  }
  GXDaemonClient::MessageRef find(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [k, message] : entries_)
      if (k == key) return message;
    return nullptr;
  }
  void put(std::string key, GXDaemonClient::MessageRef message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() >= kEntries) entries_.pop_front();
    entries_.emplace_back(std::move(key), std::move(message));
  }

 private:
  static constexpr size_t kEntries = 8;
  std::mutex mutex_;
  std::deque<std::pair<std::string, GXDaemonClient::MessageRef>> entries_;
};

}  // namespace

GXDaemonClient::MessageRef GXDaemonClient::locationMessage_nl(const std::string& name,
                                                              const GXLocationProvider_Type::NotificationData& data) {
  GXASSERT(isLockedByCurrentThread());
  LocationRecords r = collectLocationRecords(data);
  if (r.count == 0) return nullptr;
  const bool withPrivates = matchInfoEnabled && !r.privates.empty();
  std::string key;
  key.reserve(name.size() + 16 + r.records.size() + (withPrivates ? r.privates.size() : 0));
  key.append(name).push_back('\0');
  key.append(std::to_string(r.count)).push_back(r.fitness ? 'F' : 'f');
  key.push_back(forceMapMatching ? 'M' : 'm');
  key.push_back(withPrivates ? 'P' : 'p');
  key.append(reinterpret_cast<const char*>(r.records.data()), r.records.size());
  if (withPrivates) key.append(reinterpret_cast<const char*>(r.privates.data()), r.privates.size());
  if (MessageRef shared = EncodedLocations::shared().find(key)) return shared;
  GXNameValuePair payload;
  if (!locationRecordsToNvp(std::move(r), payload)) return nullptr;
  auto message = std::make_shared<GXConnectionMessage>(name, payload);
  EncodedLocations::shared().put(std::move(key), message);
  return message;
}

void GXDaemonClient::onLocationNotification(int32_t, const GXLocationProvider_Type::Notification& notification,
                                            const GXLocationProvider_Type::NotificationData& data) {
  silo->assertInside();
  GXMutexGuard guard(*this);
  bool tellManager = false;
  switch (notification) {
    case GXLocationProvider_Type::kNotificationLocation:
    case GXLocationProvider_Type::kNotificationLocationFine:
    case GXLocationProvider_Type::kNotificationLocationCoarse:
    case GXLocationProvider_Type::kNotificationLocationSpectator:
    case GXLocationProvider_Type::kNotificationLocationBystander:
    case GXLocationProvider_Type::kNotificationLocationLeech:
    case GXLocationProvider_Type::kNotificationWifiLocationBatched: {
      MessageRef message = locationMessage_nl(kLocationMessage, data);
      if (!message) break;
      GXLOG(kCategory, kGXLogStatus, "Sending location to client <%s>\n", clientName.description().c_str());
      sendMessage(message);
      tellManager = !hasReceivedLocation_;
      hasReceivedLocation_ = true;
      noteLocationUpdateSessionFix_nl(data.location.timestamp, data.location.horizontalAccuracy, data.location.speed,
                                      data.location.type);
      double accuracy = -1, distance = -1;
      if (getDesiredAccuracyAndDistanceFilter(accuracy, distance) && isSpectatorAccuracy(accuracy)) {
        if (!activelySpectating) {
          GXLOG(kCategory, kGXLogStatus, "%s started actively spectating\n", clientName.description().c_str());
          activelySpectating = true;
          tellManager = true;
        }
        if (!spectatingTimer) {
          spectatingTimer = silo->newTimer();
          WeakHandle handle = weakHandle();
          spectatingTimer->setHandler(
              [this, handle] { DestructionAwareMutex::runIfAlive(handle, [this] { onSpectatingTimer(); }); });
        }
        spectatingTimer->setNextFireAfterDelay(gSpectatingTimeout);
      }
      if (data.locationPrivate.odometer >= 0) {
        lastOdometer = data.locationPrivate.odometer;
        lastOdometerTime = data.location.timestamp;
      }
      break;
    }
    case GXLocationProvider_Type::kNotificationLocationUnavailable:
      sendMessageWithPayload(kLocationUnavailableMessage, GXNameValuePair());
      break;
    case GXLocationProvider_Type::kNotificationActive:
      GXLOG(kCategory, kGXLogStatus, "Got active change notification; updating requests\n");
      tellManager = true;
      break;
    case GXLocationProvider_Type::kNotificationVehicleSpeed:
    case GXLocationProvider_Type::kNotificationVehicleHeading: {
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
              clientName.description().c_str(), time, value);
      } else {
        GXLOG(kCategory, kGXLogStatus, "Sending,vehicle heading,to client,%s,time,%.3lf,heading,%.3lf\n",
              clientName.description().c_str(), time, value);
      }
      sendMessageWithPayload(speed ? kVehicleSpeedMessage : kVehicleHeadingMessage, payload);
      break;
    }
    default:
      break;
  }
  guard.unlock();
  if (tellManager) {
    if (GXClientManager* manager = clientManager()) manager->updateBackgroundLocationUsage(this, true);
  }
}

void GXDaemonClient::onSpectatingTimer() {
  silo->assertInside();
  GXMutexGuard guard(*this);
  GXLOG(kCategory, kGXLogStatus, "%s stopped actively spectating\n", clientName.description().c_str());
  activelySpectating = false;
  if (GXClientManager* manager = clientManager()) manager->updateBackgroundLocationUsage(this, true);
}

void GXDaemonClient::sendSignificantLocationChange(const GXLocationProvider_Type::NotificationData& data) {
  GXASSERT(isLockedByCurrentThread());
  const std::string name = clientName.description();
  if (isSubscribed(kLocationMessage)) {
    GXLOG(kCategory, kGXLogStatus,
          "Not notifying client %s (pid %04d) of significant location change because regular location updates are "
          "enabled\n",
          name.c_str(), pid);
    return;
  }
  GXLOG(kCategory, kGXLogStatus, "Sending significant location change <%+.8f,%+.8f> acc %.2f for %s (pid %04d)\n",
        data.location.coordinate.latitude, data.location.coordinate.longitude, data.location.horizontalAccuracy,
        name.c_str(), pid);
  GXNameValuePair payload;
  if (vodeduzuZataToNvp(data, payload) >= 1) sendMessageWithPayload(kSignificantChangeMessage, payload);
}

bool GXDaemonClient::getDesiredAccuracyAndDistanceFilter(double& desiredAccuracy, double& distanceFilter) const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  if (!isSubscribed(kLocationMessage)) return false;
  double accuracy = -1, distance = -1;
  locationSubscriptionInfo.get(kDesiredAccuracyKey, accuracy, -1);
  locationSubscriptionInfo.get(kDistanceFilterKey, distance, -1);
  desiredAccuracy = accuracy;
  distanceFilter = distance;
  return true;
}

bool GXDaemonClient::getLocationSubscriptionParameters(double& desiredAccuracy, double& distanceFilter) const {
  return getDesiredAccuracyAndDistanceFilter(desiredAccuracy, distanceFilter);
}

bool GXDaemonClient::hasReceivedLocation() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return hasReceivedLocation_;
}

bool GXDaemonClient::isRanging() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return hasReceivedRanging;
}

bool GXDaemonClient::isActivelySpectating() const {
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return activelySpectating;
}

// ---------------------------------------------------------------------------
// Headings

double GXDaemonClient::headingDistance(double last, double next) {
  double distance = std::fabs(next - last);
  if (distance > 180) {
    const double a = last >= 180 ? 360 - last : last;
    const double b = next >= 180 ? 360 - next : next;
    distance = a + b;
  }
  return distance;
}

bool GXDaemonClient::headingPassesFilter(double last, double next, double filter) {
  if (last < 0 || !(filter > 0)) return true;
  return !(headingDistance(last, next) < filter);
}

// ---------------------------------------------------------------------------
// Ranging: no beacon range manager runs on this platform, so a ranging
// subscription never has regions to range.

void GXDaemonClient::startRanging_nl() {
  GXASSERT(isLockedByCurrentThread());
  if (!isSubscribed(kRangingMessage)) return;
  const std::string name = clientName.description();
  if (GXClientManager* manager = clientManager()) {
    const int32_t effective = manager->getClientEffectiveRegistrationResult(clientName);
    if (effective != fRegistrationResult) {
      GXLOG_ERROR("fRegistrationResult != GXClientManager->getClientEffectiveRegistrationResult for %s: %d != %d\n",
                  name.c_str(), fRegistrationResult, effective);
    }
  }
  if (fAuthorization->authorizationMaskFor(fRegistrationResult) & kGXClientAuthorizationTypeRanging) {
    GXLOG(kCategory, kGXLogWarning, "There are no regions to range.\n");
    return;
  }
  if (fRegistrationResult >= kGXClientRegistrationResultFailedUserDenied &&
      fRegistrationResult <= kGXClientRegistrationResultMissing) {
    GXLOG(kCategory, kGXLogStatus, "client '%s' has an incomplete registration result; not starting ranging yet\n",
          name.c_str());
    if (fRegistrationResult == kGXClientRegistrationResultMissing) {
      GXLOG_ERROR("missing client '%s' is attempting to start ranging updates\n", name.c_str());
    }
  } else {
    GXLOG(kCategory, kGXLogStatus, "client '%s' not authorized for ranging; not starting yet\n", name.c_str());
  }
  stopRanging_nl();
}

void GXDaemonClient::stopRanging_nl() {
  GXASSERT(isLockedByCurrentThread());
  GXLOG(kCategory, kGXLogStatus, "Stopping ranging.\n");
}

// ---- end of location delivery and subscriptions ----

void GXDaemonClient::noteLocationUpdateSessionFix_nl(double timestamp, double horizontalAccuracy, double speed,
                                                     int32_t type) {
  GXDaemonStats_Type::LocationUpdateSession& s = locationUpdateSession;
  if (!s.metric.valid) return;
  if (horizontalAccuracy >= 0 && (s.achievedAccuracy < 0 || horizontalAccuracy < s.achievedAccuracy)) {
    s.achievedAccuracy = horizontalAccuracy;
  }
  const double sinceStart = std::max(0.0, timestamp - s.metric.timestamp);
  if (s.ttff < 0) s.ttff = sinceStart;
  if (s.ttffGps < 0 && type == kGXLocationTypeGPS) s.ttffGps = sinceStart;
  if (speed > s.achievedSpeed) s.achievedSpeed = speed;
}

void GXDaemonClient::endLocationUpdateSession_nl(bool pausedAtEnd) {
  if (!locationUpdateSession.metric.valid) return;
  GXLOG(kCategory, kGXLogStatus, "ending metric session (LocationUpdateSession) for %s\n",
        clientName.description().c_str());
  locationUpdateSession.timestampEnd = GXCommonGetCurrentReferenceTime();
  locationUpdateSession.autoStopped = pausedAtEnd;
  GXDaemonStats::submitMetric(locationUpdateSession);
  locationUpdateSession = GXDaemonStats_Type::defaultRecord<GXDaemonStats_Type::LocationUpdateSession>();
}

// ---- GXDaemonClientOutbox ----

void GXDaemonClient::sendMessage(const MessageRef& message) { fOutbox->sendMessage(message); }

size_t GXDaemonClient::pendingMessageCount() const { return fOutbox->pendingMessageCount(); }

std::deque<GXDaemonClient::MessageRef> GXDaemonClient::takePendingMessages_nl() {
  return fOutbox->takePendingMessages_nl();
}

void GXDaemonClient::sendMessageWithPayload(const std::string& name, const GXNameValuePair& payload) {
  fOutbox->sendMessageWithPayload(name, payload);
}

void GXDaemonClient::sendMessageWithObjects(const std::string& name, const plat::ValueRef& objects) {
  fOutbox->sendMessageWithObjects(name, objects);
}

void GXDaemonClient::flushPendingMessages_nl() { fOutbox->flushPendingMessages_nl(); }

// ---- GXDaemonClientAuthorization ----

uint64_t GXDaemonClient::getAuthorizationMask() const { return fAuthorization->getAuthorizationMask(); }

bool GXDaemonClient::hasAuthorizationMaskBit(int n) const { return fAuthorization->hasAuthorizationMaskBit(n); }

bool GXDaemonClient::hasAuthorizationMaskBits(uint64_t bits) const {
  return fAuthorization->hasAuthorizationMaskBits(bits);
}

uint64_t GXDaemonClient::authorizationTypeForMessage(const std::string& name) const {
  return fAuthorization->authorizationTypeForMessage(name);
}

bool GXDaemonClient::isAuthorizedForService(GXClientServiceType type) const {
  return fAuthorization->isAuthorizedForService(type);
}

void GXDaemonClient::noteAlwaysAuthorizationUse(uint64_t neededBits) {
  fAuthorization->noteAlwaysAuthorizationUse(neededBits);
}

void GXDaemonClient::setRegistrationResult(int32_t result) { fAuthorization->setRegistrationResult(result); }

int32_t GXDaemonClient::getRegistrationResult() const { return fAuthorization->getRegistrationResult(); }

void GXDaemonClient::handleAuthorizationStatusChange() { fAuthorization->handleAuthorizationStatusChange(); }

void GXDaemonClient::onManagerNotification(int32_t clientNumber, const GXClientManager_Type::Notification& notification,
                                           const GXClientManager_Type::NotificationData& data) {
  fAuthorization->onManagerNotification(clientNumber, notification, data);
}

void GXDaemonClient::requestAuthorization(int32_t status) { fAuthorization->requestAuthorization(status); }

void GXDaemonClient::sendDeniedErrorMessage() { fAuthorization->sendDeniedErrorMessage(); }

void GXDaemonClient::setAuthorizationRequested(GXClientManager_Type::AuthorizationRequestType type) {
  fAuthorization->setAuthorizationRequested(type);
}

GXClientManager_Type::AuthorizationRequestType GXDaemonClient::getAndClearAuthorizationRequested() {
  return fAuthorization->getAndClearAuthorizationRequested();
}

bool GXDaemonClient::locationPromptsAllowed() const { return fAuthorization->locationPromptsAllowed(); }

bool GXDaemonClient::getAndClearShowLocationPrompt() { return fAuthorization->getAndClearShowLocationPrompt(); }

bool GXDaemonClient::getAndClearEnablePromptAllowance() { return fAuthorization->getAndClearEnablePromptAllowance(); }

void GXDaemonClient::setInUseAssertion(bool held) { fAuthorization->setInUseAssertion(held); }

bool GXDaemonClient::hasInUseAssertion() const { return fAuthorization->hasInUseAssertion(); }

bool GXDaemonClient::checkEntitlement(const char* entitlement, bool& value) const {
  return fAuthorization->checkEntitlement(entitlement, value);
}

bool GXDaemonClient::isEntitledForRegionProxyService() const {
  return fAuthorization->isEntitledForRegionProxyService();
}
