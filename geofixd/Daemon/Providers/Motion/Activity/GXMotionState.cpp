#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateUtils.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXPlatformInfo.h"

namespace {
std::atomic<bool> gCoprocessorVariant{false};

bool differs(const GXMotionActivity& a, const GXMotionActivity& b) {
  return a.type != b.type || a.confidence != b.confidence;
}
}  // namespace

GXMotionState::GXMotionState(std::shared_ptr<GXSilo> silo) : GXNotifier(kServiceName, std::move(silo)) {
  auto settings = GXDaemonSettings::instance();
  settings->get("LogMotionStateReplay", fLogMotionStateReplay, -1);
  settings->get("DisableMotionStateNotify", fDisableNotify, -1);
  GXLOG("Generic", kGXLogStatus, "DisableMotionStateNotifyDefaultsWrite,%d", fDisableNotify ? 1 : 0);
}

GXMotionState::~GXMotionState() { dropDominantTimer(); }

bool GXMotionState::isMotionActivityAvailable() {
  if (gCoprocessorVariant.load()) return true;
  return GXPlatformInfo::instance().isHardwareGroupC();
}

void GXMotionState::setCoprocessorVariantCreated(bool created) { gCoprocessorVariant.store(created); }

void GXMotionState::doSync(const Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
  if (!proxy || !proxy->syncget(&GXMotionStateProtocol::syncgetDoSync, block)) block(nullptr);
}

void GXMotionState::shutdown() {
  GXNotifier::shutdown();
  GXMutexGuard guard(fMutex);
  dropDominantTimer();
}

std::string GXMotionState::notificationName(const Notification& notification) {
  return std::to_string(static_cast<int32_t>(notification));
}

void GXMotionState::getMotionActivity(GXMotionActivity& activity) {
  GXMutexGuard guard(fMutex);
  activity = fCurrentActivity;
}

size_t GXMotionState::queryMotionStates(bool, double, double, std::vector<GXMotionActivity>&) { return 0; }

void GXMotionState::issueUnknownNotifications() {
  GXMutexGuard guard(fMutex);
  const GXMotionActivity previous = fCurrentActivity;
  fCurrentActivity = GXMotionActivity::getInit();
  publishMotionActivity();
  fDominantActivity = GXMotionActivity::getInit();
  publishDominantActivity();
  GXMotionStateUtils::logChange(previous, fCurrentActivity);
}

void GXMotionState::publish(Notification notification, const GXMotionActivity& activity) {
  GXMotionState_Type::NotificationData data;
  data.activity = activity;
  notifyClientsWithData(notification, data, true, -1, false);
}

void GXMotionState::setMotionActivity(const GXMotionActivity& activity) {
  GXMutexGuard guard(fMutex);
  fCurrentActivity = activity;
  publishMotionActivity();
}

void GXMotionState::publishMotionActivity() {
  GXMutexGuard guard(fMutex);
  if (fDisableNotify) return;
  publish(GXMotionState_Type::kNotificationMovementCoarse, fCurrentActivity);
  publish(GXMotionState_Type::kNotificationMovementFine, fCurrentActivity);
  publish(GXMotionState_Type::kNotificationMovementSpectator, fCurrentActivity);
}

void GXMotionState::publishDominantActivity() {
  GXMutexGuard guard(fMutex);
  if (fDisableNotify) return;
  publish(GXMotionState_Type::kNotificationDominantActivity, fDominantActivity);
}

void GXMotionState::notifyNewClient(const Notification& notification) {
  GXMutexGuard guard(fMutex);
  if (fDisableNotify || fCurrentActivity.type == GXMotionActivity::kTypeUnknown) return;
  const int32_t n = static_cast<int32_t>(notification);
  if (n < 0 || n > 3) return;
  if (countClientsForNotifications(&notification, 1) > 1) return;
  publish(notification, n == GXMotionState_Type::kNotificationDominantActivity ? fDominantActivity : fCurrentActivity);
}

bool GXMotionState::registerForNotificationInternal(const Notification& notification) {
  GXMutexGuard guard(fMutex);
  if (notification == GXMotionState_Type::kNotificationDominantActivity &&
      countClientsForNotifications(&notification, 1) <= 1) {
    GXLOG("Generic", kGXLogStatus, "DOMINANT ACTIVITY: start monitoring dominant activity");
    fDominantMonitoring = true;
  }
  return true;
}

bool GXMotionState::unregisterForNotificationInternal(const Notification& notification) {
  GXMutexGuard guard(fMutex);
  if (notification == GXMotionState_Type::kNotificationDominantActivity &&
      countClientsForNotifications(&notification, 1) == 0) {
    GXLOG("Generic", kGXLogStatus, "DOMINANT ACTIVITY: stop monitoring dominant activity");
    fDominantActivity = GXMotionActivity::getInit();
    fDominantMonitoring = false;
    dropDominantTimer();
  }
  return true;
}

void GXMotionState::addToDominantHistory(const GXMotionActivity& activity) {
  GXMutexGuard guard(fMutex);
  if (fDominantMonitoring) fDominantHistory.push_back(activity);
}

void GXMotionState::dropDominantTimer() {
  if (!fDominantTimer) return;
  fDominantTimer->invalidate();
  fDominantTimer.reset();
}

double GXMotionState::dominantTimerDelay() const {
  if (!fDominantTimer || fDominantTimer->nextFireTime() == GXTimer::kNever) return -1;
  return fDominantTimer->nextFireTime() - GXCommonGetCurrentReferenceTime();
}

void GXMotionState::processDominantActivity() {
  GXMutexGuard guard(fMutex);
  dropDominantTimer();
  if (!fDominantMonitoring) return;
  const double now = GXCommonGetCurrentReferenceTime();
  const double windowStart = now - kDominantWindow;

  // Entries that start before the window collapse into one that starts at it.
  bool anyOld = false;
  GXMotionActivity newestOld{};
  for (const GXMotionActivity& a : fDominantHistory) {
    if (a.startTime < windowStart) {
      newestOld = a;
      anyOld = true;
    }
  }
  if (anyOld) {
    fDominantHistory.erase(std::remove_if(fDominantHistory.begin(), fDominantHistory.end(),
                                          [&](const GXMotionActivity& a) { return a.startTime < windowStart; }),
                           fDominantHistory.end());
    newestOld.startTime = windowStart;
    fDominantHistory.push_front(newestOld);
  }

  struct Row {
    int32_t type;
    int32_t confidence;
    double span;
  };
  std::map<int32_t, Row> table;
  double total = 0;
  double end = now;
  for (auto it = fDominantHistory.rbegin(); it != fDominantHistory.rend(); ++it) {
    const double span = end - it->startTime;
    end = it->startTime;
    total += span;
    auto found = table.find(it->type);
    if (found == table.end()) {
      table.emplace(it->type, Row{it->type, it->confidence, span});  // the newest entry's confidence
    } else {
      found->second.span += span;
    }
    if (it->confidence == GXMotionActivity::kConfidenceHigh) table.at(it->type).confidence = GXMotionActivity::kConfidenceHigh;
  }

  std::vector<Row> rows;
  rows.reserve(table.size());
  for (const auto& [type, row] : table) rows.push_back(row);
  GXMotionActivity result = GXMotionActivity::getInit();
  double interval = -1;
  if (total < kDominantWindow) {
    result.type = GXMotionActivity::kTypeUnknown;
    result.confidence = GXMotionActivity::kConfidenceLow;
  } else {
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.span < b.span; });
    result.type = rows.back().type;
    result.confidence = rows.back().confidence;
    interval = rows.back().span;
  }
  result.startTime = now;

  if (rows.size() >= 2 && differs(fCurrentActivity, fDominantActivity)) {
    const double delay = std::max(1.0, (rows[rows.size() - 1].span - rows[rows.size() - 2].span) / 2);
    fDominantTimer = fSilo->newTimer();
    fDominantTimer->setHandler([this] { processDominantActivity(); });
    fDominantTimer->setNextFireAfterDelay(delay);
  }

  if (differs(result, fDominantActivity)) {
    GXLOG("Generic", kGXLogStatus,
          "DOMINANT ACTIVITY: dominant activity during the last %f seconds, type, %s, confidence, %s, interval, %f",
          total, GXMotionActivity::activityTypeToString(result.type),
          GXMotionActivity::activityConfidenceToString(result.confidence), interval);
    fDominantActivity = result;
    publishDominantActivity();
  }
}

const GXIntersiloProtocol& GXMotionStateProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXMotionStateProtocol")
          .adopts(GXNotifierServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXMotionStateProtocol, doAsync)
          .GX_INTERSILO_OP(GXMotionStateProtocol, doAsyncWithReply)
          .GX_INTERSILO_OP(GXMotionStateProtocol, syncgetDoSync)
          .GX_INTERSILO_OP(GXMotionStateProtocol, queryMotionStatesWithStartTime)
          .build());
  return p;
}

const GXIntersiloProtocol& GXMotionStateClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXMotionStateClientProtocol").adopts(GXNotifierServiceClientProtocol::protocol()).build());
  return p;
}
