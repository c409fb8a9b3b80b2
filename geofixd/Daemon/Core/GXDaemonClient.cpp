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
#include "geofixd/Daemon/Core/GXDaemonClientAutopause.h"
#include "geofixd/Daemon/Core/GXDaemonClientConfigurationHandlers.h"
#include "geofixd/Daemon/Core/GXDaemonClientDeferral.h"
#include "geofixd/Daemon/Core/GXDaemonClientLocationDelivery.h"
#include "geofixd/Daemon/Core/GXDaemonClientMotionHandlers.h"
#include "geofixd/Daemon/Core/GXDaemonClientOutbox.h"
#include "geofixd/Daemon/Core/GXDaemonClientRegionHandlers.h"
#include "geofixd/Daemon/Core/GXDaemonClientRegistrationHandlers.h"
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

constexpr const char* kClientNameKey = "kGXConnectionMessageClientNameKey";

// Info-dictionary keys of a client bundle.
constexpr const char* kBackgroundModesKey = "GXBackgroundModes";
constexpr const char* kDisableAuthorizationRequestsKey = "GXDisableAuthorizationRequests";

constexpr int32_t kManagerNotificationAuthorizationChanged = 6;

std::atomic<double> gBackgroundGracePeriod{GXDaemonClient::kDefaultBackgroundGracePeriod};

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
      fAuthorization(std::make_unique<GXDaemonClientAuthorization>(*this)),
      fRegistrationHandlers(std::make_unique<GXDaemonClientRegistrationHandlers>(*this)),
      fLocation(std::make_unique<GXDaemonClientLocationDelivery>(*this)),
      fDeferral(std::make_unique<GXDaemonClientDeferral>(*this)),
      fAutopause(std::make_unique<GXDaemonClientAutopause>(*this)),
      fConfiguration(std::make_unique<GXDaemonClientConfigurationHandlers>(*this)),
      fRegions(std::make_unique<GXDaemonClientRegionHandlers>(*this)),
      fMotion(std::make_unique<GXDaemonClientMotionHandlers>(*this)) {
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
  fLocation->endLocationUpdateSession_nl(paused);
  fLocation->clearSubscriptions_nl();
  fWeak.invalidate();
  markDead();
  shutdown();
}

void GXDaemonClient::noteTotalsInputChanged() {
  assertInSilo();
  GXASSERT(isLockedByCurrentThread());
  // A session going away was taken out of the totals before.
  if (shutDown || !fClientManager) return;
  fClientManager->noteSessionTotalsChanged(this);
}

GXClientManager* GXDaemonClient::clientManager() const {
  assertInSilo();
  return fClientManager ? fClientManager : GXClientManager::instanceForSilo(silo);
}

void GXDaemonClient::setClientName(const GXClientManager_Type::Name& name) {
  assertInSilo();
  GXASSERT(isLockedByCurrentThread());
  clientName = name;
  if (fClientManager) fClientManager->noteSessionRenamed(this);
  fRegions->followClientKey_nl();
  if (!clientName.bundlePath.empty()) {
    if (auto bundle = GXLocalization::Bundle::open(clientName.bundlePath)) {
      plat::ValueRef disable = bundle->infoValue(kDisableAuthorizationRequestsKey);
      if (disable && disable->is(plat::Kind::Boolean)) disableAuthorizationRequests = disable->boolValue();
    }
  }
}

pid_t GXDaemonClient::getPid() const { assertInSilo(); return pid; }
const GXClientManager_Type::Name& GXDaemonClient::getClientName() const { assertInSilo(); return clientName; }
GXConnection* GXDaemonClient::getConnection() const { assertInSilo(); return connection; }

std::string GXDaemonClient::getClientIdentifier() const {
  assertInSilo();
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  if (!clientName.bundleId.empty()) return clientName.bundleId;
  if (!clientName.bundlePath.empty()) return clientName.bundlePath;
  return clientName.executable;
}

std::string GXDaemonClient::getBundleIdentifier() const {
  assertInSilo();
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return clientName.bundleId;
}

std::string GXDaemonClient::getExecutablePath() const {
  assertInSilo();
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return clientName.executable;
}

uint64_t GXDaemonClient::getAllowableAuthorizationMask() const {
  assertInSilo();
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return allowableAuthorizationMask;
}

bool GXDaemonClient::isProxyForRemoteClient() const {
  assertInSilo();
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return isProxyForRemoteClient_;
}

bool GXDaemonClient::isWristkitClient() const {
  assertInSilo();
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  if (isProxyForRemoteClient_ || isActuallyAWristkitExtension) return true;
  return clientName.isWristkitExtension;
}

// ---------------------------------------------------------------------------
// Lifecycle

bool GXDaemonClient::init() {
  assertInSilo();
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

  // The state of this process: what its application was last reported in
  // may be about another of the application's processes.
  std::optional<int> state;
  if (!clientName.bundleId.empty()) state = plat::apps::recordedStateOfProcess(clientName.bundleId, pid);
  const int raw = state.value_or(plat::apps::kRawStateUnknown);
  if (raw == plat::apps::kRawStateBackgroundRunning || raw == plat::apps::kRawStateForegroundRunningObscured) {
    enteredBackground();
  } else if (raw == plat::apps::kRawStateForegroundRunning) {
    enteredForeground();
  } else if (raw == plat::apps::kRawStateUnknown) {
    GXLOG(kCategory, kGXLogStatus, "PAUSE: BATCH: '%s' (%d, %p) started in the unknown state. Daemon?\n",
          clientName.description().c_str(), pid, static_cast<void*>(this));
  } else {
    GXLOG(kCategory, kGXLogWarning, "PAUSE: BATCH: '%s' (%d, %p) started in unexpected state: %s\n",
          clientName.description().c_str(), pid, static_cast<void*>(this), plat::apps::describeRawState(raw).c_str());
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
  assertInSilo();
  GXMutexGuard guard(*this);
  if (shutDown) return;
  shutDown = true;
  if (!takenInUseAssertions.empty()) {
    if (GXClientManager* manager = clientManager()) {
      for (const auto& [key, reason] : takenInUseAssertions) manager->markClientInUseTransition(key, reason, false);
    }
    takenInUseAssertions.clear();
  }
  // The metric of the regions ends with the session.
  fRegions->endLocationMonitorSession_nl();
  fRegions->dropFenceClient_nl();
  fMotion->shutdown_nl();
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
  assertInSilo();
  GXMutexGuard guard(*this);
  if (backgroundEntryTime < 0) backgroundEntryTime = GXCommonGetKernelMonotonicClock();
  GXLOG(kCategory, kGXLogStatus, "PAUSE: Client %s entered background at %.1f\n", clientName.description().c_str(),
        backgroundEntryTime);
  GXLOG(kCategory, kGXLogStatus, "Client %s will transition to unvisible after grace period\n",
        clientName.description().c_str());
  if (!invisibilityTimer) {
    invisibilityTimer = silo->newTimer();
    invisibilityTimerName = clientName.description();
    invisibilityTimer->setHandler([weak = weakSession()] {
      if (GXDaemonClient* self = weak.get()) {
        GXMutexGuard guard(*self);
        self->onEnteredBackgroundGraceExpired();
      }
    });
  }
  invisibilityTimer->setNextFireAfterDelay(gracePeriod);
}

void GXDaemonClient::onEnteredBackgroundGraceExpired() {
  assertInSilo();
  GXMutexGuard guard(*this);
  visible = false;
  noteTotalsInputChanged();
  noteAlwaysAuthorizationUse(fLocation->subscriptionAuthorizationMask());
  GXLOG(kCategory, kGXLogStatus, "Client %s is now unvisible\n", invisibilityTimerName.c_str());
  setRegistrationResult(fRegistrationResult);
}

void GXDaemonClient::enteredForeground() {
  assertInSilo();
  GXMutexGuard guard(*this);
  const bool armed = invisibilityTimer && invisibilityTimer->nextFireTime() != GXTimer::kNever;
  GXLOG(kCategory, kGXLogStatus, "Client %s now visible, was %svisible%s\n", clientName.description().c_str(),
        visible ? "" : "un", armed ? " (belayed outstanding transition to invisible)" : "");
  visible = true;
  noteTotalsInputChanged();
  noteAlwaysAuthorizationUse(fLocation->subscriptionAuthorizationMask());
  if (invisibilityTimer) invisibilityTimer->setNextFireTime(GXTimer::kNever);
  setRegistrationResult(fRegistrationResult);
  GXLOG(kCategory, kGXLogStatus, "PAUSE: Client %s entered foreground (from %.1f)\n",
        clientName.description().c_str(), backgroundEntryTime);
  if (backgroundEntryTime > 0) {
    backgroundEntryTime = -1;
    checkPauseState();
  } else if (paused) {
    GXLOG_ERROR("PAUSE: Client '%s' was paused but not in the background\n", clientName.description().c_str());
  }
  performProcessAssertion(0);
}

bool GXDaemonClient::isVisible() const {
  assertInSilo();
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return visible;
}

bool GXDaemonClient::isInForeground() const {
  assertInSilo();
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return backgroundEntryTime < 0;
}

// ---------------------------------------------------------------------------
// Authorization state

bool GXDaemonClient::hasBundleInfoKey(const std::string& key) const {
  assertInSilo();
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  auto bundle = applicationBundle(clientName);
  if (!bundle) return false;
  return GXLocalization::instance()->copyStringFromBundle(bundle, key).has_value() || bundle->infoValue(key);
}

void GXDaemonClient::updateStatusBarAssertion() {
  assertInSilo();
  GXMutexGuard guard(*this);
  // No status indicator service exists on this platform: the session only
  // keeps the bookkeeping of whether the indicator would be needed.
  const bool started = isLocationStarted_nl();
  const bool whenInUse = fRegistrationResult == kGXClientRegistrationResultAllowedWhenInUse;
  const bool needed = started && whenInUse && supportsBackgroundLocation && continuousBackgroundLocationRequested;
  const char* action = "None";
  if (needed && !statusBarAssertion) {
    statusBarAssertion = true;
    noteTotalsInputChanged();
    action = "Acquiring";
  } else if (!needed && statusBarAssertion) {
    statusBarAssertion = false;
    noteTotalsInputChanged();
    noteAlwaysAuthorizationUse(fLocation->subscriptionAuthorizationMask());
    action = "Releasing";
  }
  GXLOG(kCategory, kGXLogStatus, "For %s (PID:%d)  Background:%s  Started:%s  WhenInUse:%s > Needed:%s  Action:%s\n",
        clientName.description().c_str(), pid,
        supportsBackgroundLocation && continuousBackgroundLocationRequested ? "Y" : "N", started ? "Y" : "N",
        whenInUse ? "Y" : "N", needed ? "Y" : "N", action);
}

void GXDaemonClient::performProcessAssertion(int32_t reasons) {
  assertInSilo();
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
    noteTotalsInputChanged();
    if (GXClientManager* manager = clientManager()) manager->updateBackgroundLocationUsage(this, true);
  }
}

void GXDaemonClient::releaseProcessAssertion(int32_t reasons) {
  assertInSilo();
  GXMutexGuard guard(*this);
  processAssertionReasons &= ~reasons;
  if (processAssertion) logProcessAssertionFlags_nl();
  if (processAssertionReasons == 0 && processAssertion) {
    processAssertion = false;
    noteTotalsInputChanged();
    GXLOG(kCategory, kGXLogStatus, "Releasing process assertion for pid %u\n", static_cast<unsigned>(pid));
  }
}

void GXDaemonClient::logProcessAssertionFlags_nl() {
  assertInSilo();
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
  assertInSilo();
  GXASSERT(isLockedByCurrentThread());
  return processAssertion;
}

bool GXDaemonClient::hasProcessAssertion() const {
  assertInSilo();
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return processAssertion;
}

bool GXDaemonClient::mayTakeProcessAssertion() {
  assertInSilo();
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
  assertInSilo();
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return batching;
}

bool GXDaemonClient::checkWatchdog() {
  assertInSilo();
  GXMutexGuard guard(*this);
  checkPauseState();
  if (paused) return true;
  const bool seen = watchdogReceived;
  watchdogReceived = false;
  return seen;
}

bool GXDaemonClient::hasWatchdogSinceCheck() const {
  assertInSilo();
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return watchdogReceived;
}

void GXDaemonClient::wakeupDaemonClient(const std::string& clientKey) {
  assertInSilo();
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
#define GX_MOTION &C::handleMotionMessage, nullptr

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
    {"kGXConnectionMessageActivityType", Y, I, GX_INFO(handleMessageActivityType)},
    {"kGXConnectionMessageMatchInfoEnabled", Y, I, GX_INFO(handleMessageMatchInfoEnabled)},
    {"kGXConnectionMessagePersistentMonitoringEnabled", Y, I, GX_INFO(handleMessagePersistentMonitoringEnabled)},
    {"kGXConnectionMessageRegisterAsLocationClient", Y, Z, GX_NONE(handleMessageRegisterAsLocationClient)},
    {"kGXConnectionMessagePausesLocationUpdatesAutomatically", Y, I, GX_INFO(handleMessagePausesLocationUpdatesAutomatically)},
    {"kGXConnectionMessageAllowsBackgroundLocationUpdates", Y, I, GX_INFO(handleMessageAllowsBackgroundLocationUpdates)},
    {"kGXConnectionMessageBatch", Y, I, GX_INFO(handleMessageBatch)},
    {"kGXConnectionMessageAllowsMapCorrection", Y, I, GX_INFO(handleMessageAllowsMapCorrection)},
    {"kGXConnectionMessageRegionState", Y, I, GX_INFO(handleMessageRegionState)},
    {"kGXConnectionMessageInUseAssertion", Y, I, GX_INFO(handleMessageInUseAssertion)},
    {"kGXConnectionMessageRegisterSpawndManagedClients", N, Z, GX_NONE(handleMessageRegisterSpawndManagedClients)},
    {"kGXConnectionMessageLocation", Y, I, GX_INFO(handleMessageLocation)},
    {"kGXConnectionMessageHeading", Y, I, GX_INFO(handleMessageHeading)},
    {"kGXConnectionMessageRegionMonitoring", Y, I, GX_INFO(handleMessageRegionMonitoring)},
    {"kGXConnectionMessageRanging", Y, I, GX_INFO(handleMessageRanging)},
    {"kGXConnectionMessageSignificantLocationChange", Y, I, GX_INFO(handleMessageSignificantLocationChange)},
    {"kGXConnectionMessageSignificantLocationVisit", Y, I, GX_INFO(handleMessageSignificantLocationVisit)},
    {"kGXConnectionMessageVehicleHeading", Y, I, GX_INFO(handleMessageVehicleHeading)},
    {"kGXConnectionMessageVehicleSpeed", Y, I, GX_INFO(handleMessageVehicleSpeed)},
    {"kGXConnectionMessageMotionState", N, I, GX_MOTION},
    {"kGXConnectionMessageMotionActivityUpdate", N, I, GX_MOTION},
    {"kGXConnectionMessageMotionActivityQuery", N, I, GX_MOTION},
    {"kGXConnectionMessageMotionActivityAvailable", N, I, GX_MOTION},
    {"kGXConnectionMessageActivityAlarmStart", N, I, GX_MOTION},
    {"kGXConnectionMessageActivityAlarmAvailable", N, I, GX_MOTION},
    {"kGXConnectionMessageSidebandOverride", N, I, GX_MOTION},
    {"kGXConnectionMessageMotionStateSim", N, I, GX_MOTION},
    {"kGXConnectionMessageStartStepCountAvailable", N, I, GX_MOTION},
    {"kGXConnectionMessageStartStepCountUpdate", N, I, GX_MOTION},
    {"kGXConnectionMessageStepCountQuery", N, I, GX_MOTION},
    {"kGXConnectionMessageStepCountRecordQuery", N, I, GX_MOTION},
    {"kGXConnectionMessageStepCountReset", N, Z, GX_MOTION},
    {"kGXConnectionMessageFloorCountAvailable", N, I, GX_MOTION},
    {"kGXConnectionMessagePaceAndCadenceAPIAvailable", N, I, GX_MOTION},
    {"kGXConnectionMessageSidebandSensorFusionEnable", N, I, GX_MOTION},
    {"kGXConnectionMessageGesture", N, I, GX_MOTION},
    {"kGXConnectionMessageGmm", N, I, GX_MOTION},
    {"kGXConnectionMessageGyroBiasEstimation", N, I, GX_MOTION},
    {"kGXConnectionMessageOnBodyDetection", N, I, GX_MOTION},
    {"kGXConnectionMessageOnBodyDetectionParams", N, I, GX_MOTION},
    {"kGXConnectionMessageKestrelmetryAvailable", N, I, GX_MOTION},
    {"kGXConnectionMessageKestrelmetryUpdate", N, I, GX_MOTION},
    {"kGXConnectionMessageKestrelmetryQuery", N, I, GX_MOTION},
    {"kGXConnectionMessageKestrelmetryGetUserProfile", N, I, GX_MOTION},
    {"kGXConnectionMessageKestrelmetrySetUserProfile", N, I, GX_MOTION},
    {"kGXConnectionMessageKestrelmetrySetSession", N, I, GX_MOTION},
    {"kGXConnectionMessageKestrelmetryCalibrationPromptsNeeded", N, I, GX_MOTION},
    {"kGXConnectionMessageKestrelmetryResetCalibration", N, I, GX_MOTION},
    {"kGXConnectionMessageOdometerGpsAvailability", N, I, GX_MOTION},
    {"kGXConnectionMessageStartOdometerUpdate", N, I, GX_MOTION},
    {"kGXConnectionMessageSedentaryTimerIsAvailable", N, I, GX_MOTION},
    {"kGXConnectionMessageSedentaryTimerIsArmed", N, I, GX_MOTION},
    {"kGXConnectionMessageSedentaryTimerStart", N, I, GX_MOTION},
    {"kGXConnectionMessageSedentaryTimerStop", N, I, GX_MOTION},
    {"kGXConnectionMessageSedentaryTimerQuery", N, I, GX_MOTION},
    {"kGXConnectionMessageSedentaryTimerAlarm", N, I, GX_MOTION},
    {"kGXConnectionMessageHasRunMiniCal", N, I, GX_MOTION},
    {"kGXConnectionMessageStartMiniCal", N, Z, GX_MOTION},
    {"kGXConnectionMessageSetUrgentCalFlag", N, Z, GX_MOTION},
    {"kGXConnectionMessageSorrelData", N, I, GX_MOTION},
    {"kGXConnectionMessageVehicleConnectionMostRecent", N, I, GX_MOTION},
    {"kGXConnectionMessageSensorRecorderAuthorized", N, I, GX_MOTION},
    {"kGXConnectionMessageSensorRecorderAccelAvailable", N, I, GX_MOTION},
    {"kGXConnectionMessageSensorRecorderAccelGetMetaByID", N, I, GX_MOTION},
    {"kGXConnectionMessageSensorRecorderAccelGetMetaSinceID", N, I, GX_MOTION},
    {"kGXConnectionMessageSensorRecorderAccelGetMetasByDateRange", N, I, GX_MOTION},
    {"kGXConnectionMessageSensorRecorderAccelGetDataByID", N, I, GX_MOTION},
    {"kGXConnectionMessageSensorRecorderAccelRecordFor", N, I, GX_MOTION},
    {"kGXConnectionMessageDeviceHasOriginalCamera", N, I, GX_MOTION},
    {"kGXConnectionMessageCameraVcmActuatorId", N, I, GX_MOTION},
    {"kGXConnectionMessageCompassCalibrationData", N, I, GX_MOTION},
};
static_assert(sizeof(kHandlerTable) / sizeof(kHandlerTable[0]) == 80);

#undef GX_INFO
#undef GX_NONE
#undef GX_MOTION

}  // namespace

void GXDaemonClient::setHandlers() {
  assertInSilo();
  if (!connection) return;
  for (const HandlerRow& row : kHandlerTable) {
    const HandlerRow* r = &row;
    connection->setHandlerForMessage(r->name, [this, r](std::shared_ptr<GXConnectionMessage> message) {
      // Read without the lock: the connection's queue is the manager's silo,
      // where the flag is written.
      silo->assertInside();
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
  assertInSilo();
  GXLOG_ERROR("Got unhandled mesage of type %s\n", message ? GXLogBounded(message->getName()).c_str() : "");
}

void GXDaemonClient::handleMotionMessage(const MessageRef& message) {
  assertInSilo();
  fMotion->dispatch(message);
}

bool GXDaemonClient::isAuthorizedForMotionActivity() {
  assertInSilo();
  return fMotion->isAuthorizedForMotionActivity();
}

// ---- GXDaemonClientOutbox ----

void GXDaemonClient::sendMessage(const MessageRef& message) { assertInSilo(); fOutbox->sendMessage(message); }

size_t GXDaemonClient::pendingMessageCount() const { assertInSilo(); return fOutbox->pendingMessageCount(); }

std::deque<GXDaemonClient::MessageRef> GXDaemonClient::takePendingMessages_nl() {
  assertInSilo();
  return fOutbox->takePendingMessages_nl();
}

void GXDaemonClient::sendMessageWithPayload(const std::string& name, const GXNameValuePair& payload) {
  assertInSilo();
  fOutbox->sendMessageWithPayload(name, payload);
}

void GXDaemonClient::sendMessageWithObjects(const std::string& name, const plat::ValueRef& objects) {
  assertInSilo();
  fOutbox->sendMessageWithObjects(name, objects);
}

void GXDaemonClient::flushPendingMessages_nl() { assertInSilo(); fOutbox->flushPendingMessages_nl(); }

// ---- GXDaemonClientAuthorization ----

uint64_t GXDaemonClient::getAuthorizationMask() const { assertInSilo(); return fAuthorization->getAuthorizationMask(); }

bool GXDaemonClient::hasAuthorizationMaskBit(int n) const {
  assertInSilo();
  return fAuthorization->hasAuthorizationMaskBit(n);
}

bool GXDaemonClient::hasAuthorizationMaskBits(uint64_t bits) const {
  assertInSilo();
  return fAuthorization->hasAuthorizationMaskBits(bits);
}

uint64_t GXDaemonClient::authorizationTypeForMessage(const std::string& name) const {
  assertInSilo();
  return fAuthorization->authorizationTypeForMessage(name);
}

bool GXDaemonClient::isAuthorizedForService(GXClientServiceType type) const {
  assertInSilo();
  return fAuthorization->isAuthorizedForService(type);
}

void GXDaemonClient::noteAlwaysAuthorizationUse(uint64_t neededBits) {
  assertInSilo();
  fAuthorization->noteAlwaysAuthorizationUse(neededBits);
}

void GXDaemonClient::setRegistrationResult(int32_t result) {
  assertInSilo();
  fAuthorization->setRegistrationResult(result);
}

int32_t GXDaemonClient::getRegistrationResult() const {
  assertInSilo();
  return fAuthorization->getRegistrationResult();
}

void GXDaemonClient::handleAuthorizationStatusChange() {
  assertInSilo();
  fAuthorization->handleAuthorizationStatusChange();
}

void GXDaemonClient::onManagerNotification(int32_t clientNumber, const GXClientManager_Type::Notification& notification,
                                           const GXClientManager_Type::NotificationData& data) {
  assertInSilo();
  fAuthorization->onManagerNotification(clientNumber, notification, data);
}

void GXDaemonClient::requestAuthorization(int32_t status) {
  assertInSilo();
  fAuthorization->requestAuthorization(status);
}

void GXDaemonClient::sendDeniedErrorMessage() { assertInSilo(); fAuthorization->sendDeniedErrorMessage(); }

void GXDaemonClient::setAuthorizationRequested(GXClientManager_Type::AuthorizationRequestType type) {
  assertInSilo();
  fAuthorization->setAuthorizationRequested(type);
}

GXClientManager_Type::AuthorizationRequestType GXDaemonClient::getAndClearAuthorizationRequested() {
  assertInSilo();
  return fAuthorization->getAndClearAuthorizationRequested();
}

bool GXDaemonClient::locationPromptsAllowed() const { assertInSilo(); return fAuthorization->locationPromptsAllowed(); }

bool GXDaemonClient::getAndClearShowLocationPrompt() {
  assertInSilo();
  return fAuthorization->getAndClearShowLocationPrompt();
}

bool GXDaemonClient::getAndClearEnablePromptAllowance() {
  assertInSilo();
  return fAuthorization->getAndClearEnablePromptAllowance();
}

void GXDaemonClient::setInUseAssertion(bool held) { assertInSilo(); fAuthorization->setInUseAssertion(held); }

bool GXDaemonClient::hasInUseAssertion() const { assertInSilo(); return fAuthorization->hasInUseAssertion(); }

bool GXDaemonClient::checkEntitlement(const char* entitlement, bool& value) const {
  assertInSilo();
  return fAuthorization->checkEntitlement(entitlement, value);
}

bool GXDaemonClient::isEntitledForRegionProxyService() const {
  assertInSilo();
  return fAuthorization->isEntitledForRegionProxyService();
}

// ---- GXDaemonClientRegistrationHandlers ----

void GXDaemonClient::handleMessageRegistration(const MessageRef& message) {
  assertInSilo();
  fRegistrationHandlers->handleMessageRegistration(message);
}

void GXDaemonClient::handleMessageAllowsLocationPrompts(const MessageRef& message) {
  assertInSilo();
  fRegistrationHandlers->handleMessageAllowsLocationPrompts(message);
}

void GXDaemonClient::handleMessageShowLocationPrompt(const MessageRef& message) {
  assertInSilo();
  fRegistrationHandlers->handleMessageShowLocationPrompt(message);
}

void GXDaemonClient::handleMessageWatchdog() { assertInSilo(); fRegistrationHandlers->handleMessageWatchdog(); }

void GXDaemonClient::handleMessagePurpose(const MessageRef& message) {
  assertInSilo();
  fRegistrationHandlers->handleMessagePurpose(message);
}

void GXDaemonClient::handleMessageIsActuallyAWristkitExtension(const MessageRef& message) {
  assertInSilo();
  fRegistrationHandlers->handleMessageIsActuallyAWristkitExtension(message);
}

void GXDaemonClient::handleMessageProxyForRemoteClient(const MessageRef& message) {
  assertInSilo();
  fRegistrationHandlers->handleMessageProxyForRemoteClient(message);
}

void GXDaemonClient::handleMessageRequestAuthorization(const MessageRef& message) {
  assertInSilo();
  fRegistrationHandlers->handleMessageRequestAuthorization(message);
}

void GXDaemonClient::handleMessageMarkAsHavingReceivedLocation() {
  assertInSilo();
  fRegistrationHandlers->handleMessageMarkAsHavingReceivedLocation();
}

void GXDaemonClient::handleMessageRegisterAsLocationClient() {
  assertInSilo();
  fRegistrationHandlers->handleMessageRegisterAsLocationClient();
}

void GXDaemonClient::handleMessageInUseAssertion(const MessageRef& message) {
  assertInSilo();
  fRegistrationHandlers->handleMessageInUseAssertion(message);
}

void GXDaemonClient::handleMessageRegisterSpawndManagedClients() {
  assertInSilo();
  fRegistrationHandlers->handleMessageRegisterSpawndManagedClients();
}

// ---- GXDaemonClientLocationDelivery ----

void GXDaemonClient::setSpectatingTimeout(double seconds) {
  GXDaemonClientLocationDelivery::setSpectatingTimeout(seconds);
}

bool GXDaemonClient::isAlwaysDeliveredMessage(const std::string& name) {
  return GXDaemonClientLocationDelivery::isAlwaysDeliveredMessage(name);
}

bool GXDaemonClient::holdsTransactionWhileSubscribed(const std::string& name) {
  return GXDaemonClientLocationDelivery::holdsTransactionWhileSubscribed(name);
}

bool GXDaemonClient::isMotionMessage(const std::string& name) {
  return GXDaemonClientLocationDelivery::isMotionMessage(name);
}

bool GXDaemonClient::modifySubscription(const std::string& messageName, bool subscribe) {
  assertInSilo();
  return fLocation->modifySubscription(messageName, subscribe);
}

uint64_t GXDaemonClient::getSubscriptionAuthorizationMask() const {
  assertInSilo();
  return fLocation->getSubscriptionAuthorizationMask();
}

bool GXDaemonClient::isSubscribed(const std::string& messageName) const {
  assertInSilo();
  return fLocation->isSubscribed(messageName);
}

void GXDaemonClient::handleMessageLocation(const MessageRef& message) {
  assertInSilo();
  fLocation->handleMessageLocation(message);
}

void GXDaemonClient::handleMessageHeading(const MessageRef& message) {
  assertInSilo();
  fLocation->handleMessageHeading(message);
}

void GXDaemonClient::handleMessageSignificantLocationChange(const MessageRef& message) {
  assertInSilo();
  fLocation->handleMessageSignificantLocationChange(message);
}

void GXDaemonClient::handleMessageSignificantLocationVisit(const MessageRef& message) {
  assertInSilo();
  fLocation->handleMessageSignificantLocationVisit(message);
}

void GXDaemonClient::handleMessageVehicleHeading(const MessageRef& message) {
  assertInSilo();
  fLocation->handleMessageVehicleHeading(message);
}

void GXDaemonClient::handleMessageVehicleSpeed(const MessageRef& message) {
  assertInSilo();
  fLocation->handleMessageVehicleSpeed(message);
}

void GXDaemonClient::handleRequestLocation(bool subscribe, const GXNameValuePair& info) {
  assertInSilo();
  fLocation->handleRequestLocation(subscribe, info);
}

void GXDaemonClient::handleRequestHeading(bool subscribe, const GXNameValuePair& info) {
  assertInSilo();
  fLocation->handleRequestHeading(subscribe, info);
}

void GXDaemonClient::handleRequestSignificantLocationChange(bool subscribe, const GXNameValuePair& info) {
  assertInSilo();
  fLocation->handleRequestSignificantLocationChange(subscribe, info);
}

void GXDaemonClient::handleRequestSignificantLocationVisit(bool subscribe, const GXNameValuePair& info) {
  assertInSilo();
  fLocation->handleRequestSignificantLocationVisit(subscribe, info);
}

void GXDaemonClient::handleRequestVehicleSpeed(bool subscribe, const GXNameValuePair& info) {
  assertInSilo();
  fLocation->handleRequestVehicleSpeed(subscribe, info);
}

void GXDaemonClient::handleRequestVehicleHeading(bool subscribe, const GXNameValuePair& info) {
  assertInSilo();
  fLocation->handleRequestVehicleHeading(subscribe, info);
}

int32_t GXDaemonClient::notificationForDesiredAccuracy(double accuracy) {
  return GXDaemonClientLocationDelivery::notificationForDesiredAccuracy(accuracy);
}

void GXDaemonClient::startLocation_nl() { assertInSilo(); fLocation->startLocation_nl(); }

void GXDaemonClient::stopLocation_nl() { assertInSilo(); fLocation->stopLocation_nl(); }

bool GXDaemonClient::isLocationStarted_nl() const { assertInSilo(); return fLocation->isLocationStarted_nl(); }

int32_t GXDaemonClient::getRegisteredLocationNotification() const {
  assertInSilo();
  return fLocation->getRegisteredLocationNotification();
}

GXDaemonClient::LocationRecords GXDaemonClient::collectLocationRecords(
    const GXLocationProvider_Type::NotificationData& data) {
  assertInSilo();
  return fLocation->collectLocationRecords(data);
}

bool GXDaemonClient::locationRecordsToNvp(LocationRecords r, GXNameValuePair& payload) {
  assertInSilo();
  return fLocation->locationRecordsToNvp(r, payload);
}

int32_t GXDaemonClient::vodeduzuZataToNvp(const GXLocationProvider_Type::NotificationData& data,
                                          GXNameValuePair& payload) {
  assertInSilo();
  return fLocation->vodeduzuZataToNvp(data, payload);
}

GXDaemonClient::MessageRef GXDaemonClient::locationMessage_nl(const std::string& name,
                                                              const GXLocationProvider_Type::NotificationData& data) {
  assertInSilo();
  return fLocation->locationMessage_nl(name, data);
}

void GXDaemonClient::onLocationNotification(int32_t clientNumber,
                                            const GXLocationProvider_Type::Notification& notification,
                                            const GXLocationProvider_Type::NotificationData& data) {
  fLocation->onLocationNotification(clientNumber, notification, data);
}

void GXDaemonClient::onLocationPublication(const GXLocationProvider_Type::Notification& notification,
                                           const std::shared_ptr<GXNotifierData>& publication) {
  fLocation->onLocationPublication(notification, publication);
}

void GXDaemonClient::sendSignificantLocationChange(const GXLocationProvider_Type::NotificationData& data) {
  assertInSilo();
  fLocation->sendSignificantLocationChange(data);
}

bool GXDaemonClient::getDesiredAccuracyAndDistanceFilter(double& desiredAccuracy, double& distanceFilter) const {
  assertInSilo();
  return fLocation->getDesiredAccuracyAndDistanceFilter(desiredAccuracy, distanceFilter);
}

bool GXDaemonClient::getLocationSubscriptionParameters(double& desiredAccuracy, double& distanceFilter) const {
  assertInSilo();
  return fLocation->getLocationSubscriptionParameters(desiredAccuracy, distanceFilter);
}

bool GXDaemonClient::hasReceivedLocation() const { assertInSilo(); return fLocation->hasReceivedLocation(); }

bool GXDaemonClient::isRanging() const { assertInSilo(); return fLocation->isRanging(); }

bool GXDaemonClient::isActivelySpectating() const { assertInSilo(); return fLocation->isActivelySpectating(); }

double GXDaemonClient::headingDistance(double last, double next) {
  return GXDaemonClientLocationDelivery::headingDistance(last, next);
}

bool GXDaemonClient::headingPassesFilter(double last, double next, double filter) {
  return GXDaemonClientLocationDelivery::headingPassesFilter(last, next, filter);
}

void GXDaemonClient::startRanging_nl() { assertInSilo(); fLocation->startRanging_nl(); }

void GXDaemonClient::stopRanging_nl() { assertInSilo(); fLocation->stopRanging_nl(); }

// ---- GXDaemonClientConfigurationHandlers ----

void GXDaemonClient::handleMessageActivityType(const MessageRef& message) {
  assertInSilo();
  fConfiguration->handleMessageActivityType(message);
}

void GXDaemonClient::handleMessageMatchInfoEnabled(const MessageRef& message) {
  assertInSilo();
  fConfiguration->handleMessageMatchInfoEnabled(message);
}

void GXDaemonClient::handleMessagePersistentMonitoringEnabled(const MessageRef& message) {
  assertInSilo();
  fConfiguration->handleMessagePersistentMonitoringEnabled(message);
}

void GXDaemonClient::handleMessagePausesLocationUpdatesAutomatically(const MessageRef& message) {
  assertInSilo();
  fConfiguration->handleMessagePausesLocationUpdatesAutomatically(message);
}

void GXDaemonClient::handleMessageAllowsBackgroundLocationUpdates(const MessageRef& message) {
  assertInSilo();
  fConfiguration->handleMessageAllowsBackgroundLocationUpdates(message);
}

void GXDaemonClient::handleMessageAllowsMapCorrection(const MessageRef& message) {
  assertInSilo();
  fConfiguration->handleMessageAllowsMapCorrection(message);
}

// ---- GXDaemonClientDeferral ----

void GXDaemonClient::handleMessageBatch(const MessageRef& message) {
  assertInSilo();
  fDeferral->handleMessageBatch(message);
}

bool GXDaemonClient::isBatching_nl() const { assertInSilo(); return fDeferral->isBatching_nl(); }

void GXDaemonClient::setBatching_nl(bool value) { assertInSilo(); fDeferral->setBatching_nl(value); }

void GXDaemonClient::startBatching(double exitDistance, double exitTime, int32_t operatingMode) {
  assertInSilo();
  fDeferral->startBatching(exitDistance, exitTime, operatingMode);
}

void GXDaemonClient::stopBatching() { assertInSilo(); fDeferral->stopBatching(); }

void GXDaemonClient::sendBatchDidFinish(int32_t code) { assertInSilo(); fDeferral->sendBatchDidFinish(code); }

// ---- GXDaemonClientAutopause ----

void GXDaemonClient::checkPauseState() { assertInSilo(); fAutopause->checkPauseState(); }

void GXDaemonClient::onPauseNotification(int32_t clientNumber,
                                         const GXAutopauseProvider_Type::Notification& notification,
                                         const GXAutopauseProvider_Type::NotificationData& data) {
  assertInSilo();
  fAutopause->onPauseNotification(clientNumber, notification, data);
}

void GXDaemonClient::registerForAutopause() { assertInSilo(); fAutopause->registerForAutopause(); }

void GXDaemonClient::unregisterForAutopause() { assertInSilo(); fAutopause->unregisterForAutopause(); }

void GXDaemonClient::sendAutopauseStatusMessage(bool value) {
  assertInSilo();
  fAutopause->sendAutopauseStatusMessage(value);
}

bool GXDaemonClient::isAutopauseApplicable() const { assertInSilo(); return fAutopause->isAutopauseApplicable(); }

bool GXDaemonClient::isAutopauseForcedOn() const { assertInSilo(); return fAutopause->isAutopauseForcedOn(); }

bool GXDaemonClient::isPaused() const {
  assertInSilo();
  GXMutexGuard guard(const_cast<GXDaemonClient&>(*this));
  return paused;
}

// ---- GXDaemonClientRegionHandlers ----

void GXDaemonClient::handleMessageRegionMonitoring(const MessageRef& message) {
  assertInSilo();
  fRegions->handleMessageRegionMonitoring(message);
}

void GXDaemonClient::handleRequestRegionMonitoring(bool subscribe, const GXNameValuePair& info) {
  assertInSilo();
  fRegions->handleRequestRegionMonitoring(subscribe, info);
}

void GXDaemonClient::handleMessageRegionState(const MessageRef& message) {
  assertInSilo();
  fRegions->handleMessageRegionState(message);
}

void GXDaemonClient::handleMessageRanging(const MessageRef& message) {
  assertInSilo();
  fRegions->handleMessageRanging(message);
}

void GXDaemonClient::handleRequestRanging(bool subscribe, const GXNameValuePair& info) {
  assertInSilo();
  fRegions->handleRequestRanging(subscribe, info);
}
