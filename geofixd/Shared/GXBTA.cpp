/*
 * Keeps three background jobs (small, large, realtime) with the platform's task scheduler while
 * clients are registered, and tells the clients which of them are satisfied. A registration starts
 * the jobs; a job's callback arrives on the main queue, reaches the service through its proxy,
 * updates one satisfied flag and publishes the flags before and after. An expired job is set again
 * while clients remain, otherwise all are stopped. fMutex guards this state and must be recursive,
 * since methods take it again under their caller's guard.
 */
#include "geofixd/Shared/GXBTA.h"

#include <utility>

#include "geofixd/Daemon/Intersilo/GXServiceInstance.h"
#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXBTAAdapter.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/bgtasks/BackgroundTaskScheduler.h"
#include "platform/dispatch/SerialQueue.h"

// Registered here: every user of the client links this object.

namespace Type = GXBTA_Type;
using Scheduler = plat::BackgroundTaskScheduler;

namespace {

constexpr const char* kCategory = "Generic";
constexpr double kWindowStartDelay = 5.0;
// The windows are 0.9, 1 and 1.1 times 43200, that is 38880, 43200 and 47520, and count from the
// time the criteria are made, not from the delayed window start.
constexpr double kSmallWindow = 38880.0;
constexpr double kLargeWindow = 43200.0;
constexpr double kRealtimeWindow = 43200.0 * 1.1;
constexpr double kRequiredBatteryLevel = 20.0;
constexpr int32_t kPowerOptimisationLevel = 2;

}  // namespace

GXBTA::GXBTA(std::shared_ptr<GXSilo> silo) : GXNotifier(kServiceName, std::move(silo)) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  // Zero turns the jobs off: startMonitoring, stopMonitoringAll and startMonitoring_response then
  // return early, though clients can still register. The removals below run whatever the value is.
  GXDaemonSettings::instance()->get("IsUseBTA", fIsUseBTA, -1);
  GXLOG(kCategory, kGXLogStatus, "BTA: fIsUseBTA, %d\n", fIsUseBTA);
  // No job of an earlier run stays with the scheduler.
  removeJob(kSmallJob);
  removeJob(kLargeJob);
  removeJob(kRealtimeJob);
}

GXBTA::~GXBTA() = default;

GXBTA* GXBTA::instance(const std::shared_ptr<GXSilo>& silo) {
  (void)silo;
  return GXServiceInstance<GXBTA>::get();
}

std::string GXBTA::notificationName(const Type::Notification& notification) {
  return std::to_string(static_cast<int>(notification));
}

int GXBTA::connectionStateClients() {
  const Type::Notification n = Type::kNotificationConnectionState;
  return countClientsForNotifications(&n, 1);
}

void GXBTA::publish(const Type::NotificationData& data) { notifyClientsWithData(Type::kNotificationConnectionState, data, false, -1, false); }

// Makes each new client run the hook, so that a late one also gets the current state, or another
// attempt if the jobs are not active. A second client has already = false and before = 1, so the
// hook is called here; a repeat registration has already = true and is passed over.
bool GXBTA::registerForNotification(int32_t client, const Type::Notification& notification, const char& info) {
  GXMutexGuard guard(fMutex);
  const bool already = clientRegistered(client, notification);
  // Must be counted before the base call adds the client: afterwards even the first would count as
  // 1 and its hook would run twice.
  const int before = countClientsForNotifications(&notification, 1);
  const bool ok = GXNotifier::registerForNotification(client, notification, info);
  // The template calls the hook for the first client only.
  if (ok && !already && before > 0) registerForNotificationInternal(notification);
  return ok;
}

bool GXBTA::registerForNotificationInternal(const Type::Notification& notification) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "BTA: registerForNotificationInternal, notificaiton, %d\n",
        static_cast<int>(notification));
  if (notification != Type::kNotificationConnectionState) {
    GXLOG_ERROR("BTA: unknown notification, %d\n", static_cast<int>(notification));
    return true;
  }
  GXLOG(kCategory, kGXLogStatus,
        "BTA: registerForNotificationInternal, notificaiton, %d, kNotificationConnectionState, fIsMonitoringActive, %d\n",
        static_cast<int>(notification), fIsMonitoringActive);
  if (fIsMonitoringActive) {
    Type::NotificationData data;
    // Previous equals current in each pair, so the clients get a snapshot of the state, not a
    // change.
    data.smallPrevious = data.smallCurrent = fIsSmallSatisfied;
    data.largePrevious = data.largeCurrent = fIsLargeSatisfied;
    data.realtimePrevious = data.realtimeCurrent = fIsRealtimeSatisfied;
    publish(data);
  } else {
    startMonitoringAll();
  }
  return true;
}

bool GXBTA::unregisterForNotificationInternal(const Type::Notification& notification) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "BTA: unregisterForNotificationInternal, notificaiton, %d\n",
        static_cast<int>(notification));
  // The jobs serve all clients together, so they go only when no client is left to hear of them.
  if (connectionStateClients() == 0) stopMonitoringAll();
  return true;
}

void GXBTA::setJob(const std::string& name, const plat::ValueRef& criteria) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "BTA: setJob, jobName, %s, jobHandler, %p\n", name.c_str(),
        static_cast<const void*>(criteria.get()));
  GXBackgroundTaskAgent::sharedAgent()->setJobForName(criteria, name);
}

void GXBTA::attachJob(const std::string& name, GXBTAHandler handler, const std::shared_ptr<plat::SerialQueue>& queue) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "BTA: attachJob, jobName, %s, jobDictionary, %p\n", name.c_str(),
        static_cast<const void*>(&handler));
  GXBackgroundTaskAgent::sharedAgent()->attachNameToHandler(
      name,
      [handler](const std::string& jobName, const plat::ValueRef& job) {
        GXLOG(kCategory, kGXLogStatus, "BTA: calling job handler, szJobName, %s\n", jobName.c_str());
        handler(jobName, job);
      },
      queue);
}

plat::ValueRef GXBTA::copyJob(const std::string& name) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "BTA: getJob, jobName, %s\n", name.c_str());
  return GXBackgroundTaskAgent::sharedAgent()->copyJobForName(name);
}

void GXBTA::removeJob(const std::string& name) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "BTA: removeJob, jobName, %s\n", name.c_str());
  GXBackgroundTaskAgent::sharedAgent()->removeJobForName(name);
}

// Builds the conditions for one job; isRealtime wins, and isSmall then no longer matters. Only the
// large job is kept off cellular, and only the realtime one goes without the battery and power
// entries. With now = 1000, each window starts at 1005 and ends at 39880 for small, 44200 for
// large and 48520 for realtime.
plat::ValueRef GXBTA::criteriaFor(bool isSmall, bool isRealtime, double now) {
  plat::ValueRef c = plat::Value::dictionary();
  const bool realtime = isRealtime;
  const bool small = !realtime && isSmall;
  const double window = realtime ? kRealtimeWindow : small ? kSmallWindow : kLargeWindow;
  c->setEntry(Scheduler::kAllowsCellular, plat::Value::boolean(realtime || small));
  if (!realtime) {
    c->setEntry(Scheduler::kRequiredBatteryLevel, plat::Value::float64(kRequiredBatteryLevel));
    c->setEntry(Scheduler::kPowerOptimisationLevel, plat::Value::int32(kPowerOptimisationLevel));
  }
  c->setEntry(Scheduler::kRequiresNetwork, plat::Value::boolean(true));
  c->setEntry(Scheduler::kWindowStart, plat::Value::float64(now + kWindowStartDelay));
  c->setEntry(Scheduler::kWindowEnd, plat::Value::float64(now + window));
  c->setEntry(Scheduler::kWindowMayBeAdjusted, plat::Value::boolean(true));
  c->setEntry(Scheduler::kUserContext, plat::Value::int64(kUserContext));
  c->setEntry(Scheduler::kAllowedDuringVoiceCall, plat::Value::boolean(false));
  c->setEntry(Scheduler::kAllowedWhileRoaming, plat::Value::boolean(true));
  return c;
}

// Sets one job, attaches the callback and asks for the job back; true means that it was found
// under its name. The satisfied flag is cleared first, so a new job counts as unsatisfied until
// its callback reports.
bool GXBTA::startMonitoring(bool isSmall, bool isRealtime) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "BTA: startMonitoring, isSmall, %d, isRealtime, %d\n", isSmall, isRealtime);
  if (!fIsUseBTA) return false;
  // The same precedence as in criteriaFor, so that name and criteria belong to one job: (true,
  // true) is the realtime job, not the small one.
  const char* name = isRealtime ? kRealtimeJob : isSmall ? kSmallJob : kLargeJob;
  plat::ValueRef criteria = criteriaFor(isSmall, isRealtime, GXCommonGetCurrentReferenceTime());
  (isRealtime ? fIsRealtimeSatisfied : isSmall ? fIsSmallSatisfied : fIsLargeSatisfied) = false;
  setJob(name, criteria);
  attachJob(name, &GXBTA::jobHandler, plat::SerialQueue::main());
  if (copyJob(name)) return true;
  GXLOG_ERROR("BTA: startMonitoring, failed to get the job, %s\n", name);
  return false;
}

void GXBTA::startMonitoringAll() {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "BTA: startMonitoringAll\n");
  // The results are joined only after all three calls: `&&` between the calls would skip the later
  // jobs after a failure.
  const bool small = startMonitoring(true, false);
  const bool realtime = startMonitoring(true, true);
  const bool large = startMonitoring(false, false);
  const bool active = small && realtime && large;
  fIsMonitoringActive = active;
  GXLOG(kCategory, kGXLogStatus, "BTA: startMonitoringAll, isActive, %d, fIsMonitoringActive, %d\n", active,
        fIsMonitoringActive);
}

void GXBTA::stopMonitoringAll() {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "BTA: stopMonitoringAll\n");
  if (!fIsUseBTA) return;
  removeJob(kSmallJob);
  removeJob(kLargeJob);
  removeJob(kRealtimeJob);
  fIsMonitoringActive = false;
  fIsSmallSatisfied = false;
  fIsLargeSatisfied = false;
  fIsRealtimeSatisfied = false;
}

// Runs on the main queue without an instance or a lock of its own, and reaches the service object
// through the proxy. Without a proxy the report is dropped.
void GXBTA::jobHandler(const std::string& name, const plat::ValueRef& job) {
  GXLOG(kCategory, kGXLogStatus, "BTA: callback received, name, %s, desc, %s\n", name.c_str(), GXBackgroundTaskAgent::describe(job).c_str());
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
  if (!proxy) return;
  // The block captures `name` and `job` by reference, so it has to finish before this function
  // returns.
  proxy->syncget(&GXBTAProtocol::syncgetDoSync, Block([&](GXBTA* bta) {
                   if (bta != nullptr) bta->startMonitoring_response(name, job);
                 }));
}

// Turns one job's report into a flag and a notification. A report without a job or status goes
// through the switch as 0, and only kStatusSatisfied makes the job satisfied.
void GXBTA::startMonitoring_response(const std::string& name, const plat::ValueRef& job) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "BTA: startMonitoring_response, jobName, %s\n", name.c_str());
  if (!fIsUseBTA) return;
  int64_t status = 0;
  bool expired = false;
  if (job) {
    if (plat::ValueRef s = job->entry(Scheduler::kJobStatus)) s->numberAs(status);
    // Expiry can come from this entry or from kStatusExpired below, so a job may be satisfied and
    // expired at once; an entry that is not boolean is ignored.
    if (plat::ValueRef e = job->entry(Scheduler::kExpired); e && e->is(plat::Kind::Boolean)) expired = e->boolValue();
  }
  bool satisfied = false;
  switch (status) {
    case Scheduler::kStatusFailed:
      GXLOG(kCategory, kGXLogStatus, "BTA: startMonitoring_response, Failed to create job named, name, %s, desc, %s\n",
            name.c_str(), GXBackgroundTaskAgent::describe(job).c_str());
      break;
    case Scheduler::kStatusSatisfied:
      satisfied = true;
      break;
    case Scheduler::kStatusExpired:
      expired = true;
      break;
    default:
      GXLOG_ERROR("BTA: startMonitoring_response, unknown job state , %d, name, %s\n", static_cast<int>(status),
                  name.c_str());
      break;
  }
  Type::NotificationData data;
  // Taken before the flag changes: when the small job becomes satisfied, clients get smallPrevious
  // = 0, smallCurrent = 1 and equal pairs for the other two.
  data.smallPrevious = fIsSmallSatisfied;
  data.largePrevious = fIsLargeSatisfied;
  data.realtimePrevious = fIsRealtimeSatisfied;
  bool isSmall = false, isRealtime = false, known = true;
  if (name == kRealtimeJob) {
    fIsRealtimeSatisfied = satisfied;
    isRealtime = true;
  } else if (name == kLargeJob) {
    fIsLargeSatisfied = satisfied;
  } else if (name == kSmallJob) {
    fIsSmallSatisfied = satisfied;
    isSmall = true;
  } else {
    // Without this, an unknown name would leave isSmall and isRealtime false, and an expired
    // report would set the large job again.
    known = false;
    GXLOG_ERROR("BTA: startMonitoring_response, invalid job name, %s\n", name.c_str());
  }
  // Copied before the expiry step, where startMonitoring and stopMonitoringAll clear flags, so the
  // clients get what the job reported.
  data.smallCurrent = fIsSmallSatisfied;
  data.largeCurrent = fIsLargeSatisfied;
  data.realtimeCurrent = fIsRealtimeSatisfied;
  const bool shouldMonitorConditions = connectionStateClients() > 0;
  GXLOG(kCategory, kGXLogStatus,
        "BTA: startMonitoring_response, jobName, %s, isSatisfied, %d, isExpired, %d, shouldMonitorConditions, %d\n",
        name.c_str(), satisfied, expired, shouldMonitorConditions);
  if (expired) {
    if (!shouldMonitorConditions) {
      stopMonitoringAll();
    } else if (known) {
      // Rebuilds the arguments used by startMonitoringAll: small gives (true, false), realtime
      // (true, true), large (false, false).
      startMonitoring(isSmall || isRealtime, isRealtime);
    }
  }
  GXLOG(kCategory, kGXLogStatus, "BTA: nofication, kNotificationConnectionState, small, %d, large, %d, realtime, %d\n",
        data.smallCurrent, data.largeCurrent, data.realtimeCurrent);
  publish(data);
}

namespace GXBTA_Type {
std::unique_ptr<Client> Client::create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(GXBTA::kServiceName, std::move(silo), std::move(callback), context);
}
}  // namespace GXBTA_Type

const GXIntersiloProtocol& GXBTAProtocol::protocol() {
  // Built once, on the first call, and never deleted, so the reference stays valid even during
  // static destruction. jobHandler goes through syncgetDoSync, listed here.
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXBTAProtocol")
                                           .adopts(GXNotifierServiceProtocol::protocol())
                                           .GX_INTERSILO_OP(GXBTAProtocol, doAsync)
                                           .GX_INTERSILO_OP(GXBTAProtocol, doAsyncWithReply)
                                           .GX_INTERSILO_OP(GXBTAProtocol, syncgetDoSync)
                                           .build());
  return p;
}

const GXIntersiloProtocol& GXBTAClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXBTAClientProtocol")
                                           .adopts(GXNotifierServiceClientProtocol::protocol())
                                           .build());
  return p;
}
