/*
 * Keeps a process-wide table of running services beside a table of watched silos, and changes both
 * only in barrier tasks of one concurrent queue. A request first looks its name up on the caller's
 * own thread; on a miss the class is resolved, and a barrier constructs the service, queues its
 * start and publishes it. Publishing also queues a heartbeat record for the service's silo, which
 * a timer on the same queue checks each interval. Retiring undoes this in reverse: the service
 * leaves the table in a barrier, then ends in its silo. Setup must come first, since the queue and
 * timer do not exist before it.
 */
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "geofixd/Daemon/Intersilo/GXIntersiloAssert.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXKernoteNotifierAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendorHeartbeatRecord.h"
#include "geofixd/Daemon/Intersilo/GXVendorFatalChainEnd.h"
#include "geofixd/Daemon/Intersilo/GXVendorMainService.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXWriteStackshot.h"
#include "platform/clock/Clock.h"
#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/TimerSource.h"
#include "platform/syslog/Syslog.h"

namespace {

constexpr const char* kHeartbeatIntervalKey = "GXServiceVendor.HeartbeatCheckInterval";
constexpr double kDefaultHeartbeatInterval = 15.0;
constexpr const char* kMainServiceName = "_GXMainService";

using ServicePtr = std::shared_ptr<GXIntersiloServiceProtocol>;

// The vendor's process-wide state. Tables are read in ordinary tasks of the
// queue and changed only in barrier tasks.
struct VendorState {
  std::shared_ptr<plat::ConcurrentQueue> queue;
  std::map<std::string, ServicePtr> services;
  // Changed only inside the queue's barriers, under the lock, so that a
  // look-up reads the map on the caller's thread without a queue hop.
  std::shared_mutex servicesLock;
  // Keyed by the silo's address, which stays valid because the record owns the silo.
  std::map<const GXSilo*, std::shared_ptr<GXServiceVendorHeartbeatRecord>> tracked;
  std::shared_ptr<plat::TimerSource> heartbeatTimer;
  double heartbeatInterval = kDefaultHeartbeatInterval;  // changed in barriers
};

VendorState& state() {
  static VendorState* s = new VendorState;  // lives until the process ends
  return *s;
}

// Zero, negative and NaN input all fail the test ns > 0 and give zero. Large values stop at
// 9.0e18, just under the int64_t limit, because casting a double beyond that limit is undefined.
// 15 seconds gives 15,000,000,000.
std::chrono::nanoseconds secondsToNanos(double seconds) {
  double ns = seconds * 1e9;
  if (!(ns > 0)) return std::chrono::nanoseconds::zero();
  if (ns >= 9.0e18) return std::chrono::nanoseconds(INT64_C(9000000000000000000));
  return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

// The change is queued rather than waited for, because getServiceWithName calls this from inside a
// barrier, where waiting for another barrier would deadlock.
void track(const ServicePtr& service) {
  auto record = std::make_shared<GXServiceVendorHeartbeatRecord>(service);
  state().queue->asyncBarrier([record] { state().tracked[record->silo().get()] = record; });
}

void untrack(const ServicePtr& service) {
  const GXIntersiloServiceClass* cls = service->serviceClass();
  if (!cls || !cls->getSilo) return;
  std::shared_ptr<GXSilo> silo = cls->getSilo();
  // The task holds the silo itself, not just its address, so the key cannot be reused by a new
  // silo before the erase runs.
  state().queue->asyncBarrier([silo] { state().tracked.erase(silo.get()); });
}

// Needs a non-empty list. The chain end goes in front after sorting and the last service is taken
// off: blocked services A and B become [end, A, B], then B's class is called with [end, A]. The
// assertion is reached only if that call returns.
[[noreturn]] void runFatalChain(GXIntersiloServiceClass::ServiceList blocked) {
  GXWriteStackshot("HeartAttack", false);
  std::sort(blocked.begin(), blocked.end(),
            [](const ServicePtr& a, const ServicePtr& b) { return a->description() < b->description(); });
  blocked.insert(blocked.begin(), GXIntersiloService::makeWithClass<GXVendorFatalChainEnd>());
  ServicePtr last = blocked.back();
  blocked.pop_back();
  last->serviceClass()->becameFatallyBlocked(blocked);
  GXASSERT(false);
  __builtin_unreachable();
}

// One heartbeat check, on the vendor queue as an ordinary task.
void validateTrackedSilos() {
  GXIntersiloServiceClass::ServiceList blocked;
  for (auto& [key, record] : state().tracked) {
    // Taken before this check's own beat is sent, so a silo that answers in time shows 0. One that
    // stops answering shows 1 at the next check, 2 (first warning) at the one after, and 9 (fatal)
    // nine checks after the first missed beat: 135 seconds at a 15-second interval.
    int behind = record->synCount() - record->ackCount();
    GXASSERT_AT(behind >= 0, 165);
    const char* name = record->silo()->identifier().c_str();
    if (behind > 8) {
      GXLOG_ERROR("Heartbeat underflow for: %s  Going to crash now!\n", name);
      ServicePtr service = record->service();
      GXASSERT_AT(service != nullptr, 181);
      // Collected instead of acted on at once, so that the fatal chain receives every silo found
      // blocked in this check.
      blocked.push_back(std::move(service));
    } else if (behind > 1) {
      GXLOG("Generic", kGXLogWarning, "Heartbeat underflow for: %s  Behind by:%d\n", name, behind);
    }
    // Counted before the acknowledgement is queued; the other way round, a fast silo could
    // acknowledge first and make the difference negative. The queued task shares ownership of the
    // record, so a late acknowledgement is harmless after untracking.
    record->syn();
    std::shared_ptr<GXServiceVendorHeartbeatRecord> r = record;
    record->silo()->async([r] { r->ack(); });
  }
  if (!blocked.empty()) runFatalChain(std::move(blocked));
}

const GXIntersiloServiceClass* resolveClass(const std::string& name) {
  // The framework's own notifier, which every program's logger listens to;
  // a program's table registers everything else it vends.
  static const bool frameworkClasses =
      GXIntersiloServiceClass::registerClass<GXKernoteNotifierAdapter>("GXKernoteNotifierAdapter");
  (void)frameworkClasses;
  if (const GXIntersiloServiceClass* cls = GXIntersiloServiceClass::classNamed(name)) return cls;
  return GXIntersiloServiceClass::classNamed(name, "Adapter");
}

// Returns a shared copy, so the caller's service stays alive even if it is retired once the lock
// is released.
ServicePtr lookup(const std::string& name) {
  std::shared_lock<std::shared_mutex> lock(state().servicesLock);
  auto it = state().services.find(name);
  return it != state().services.end() ? it->second : ServicePtr();
}

}  // namespace

void GXServiceVendor::initialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    VendorState& s = state();
    s.queue = plat::ConcurrentQueue::create("GXServiceVendorQueue");
    // The heartbeat tells whether silos answer in real time: never on a
    // test's manual clock, where many beats may pass in an instant.
    s.heartbeatTimer = plat::TimerSource::createOnKernelClock(s.queue);
    s.heartbeatTimer->setEventHandler([] { validateTrackedSilos(); });
    s.heartbeatTimer->setTimer(plat::TimerSource::kNever, plat::TimerSource::kNoRepeat,
                               std::chrono::nanoseconds::zero());
    // The interval before configuration (15 s) is positive: started.
    s.heartbeatTimer->resume();
    // Runs after the timer is resumed, because it decides whether to suspend by comparing with the
    // stored 15 seconds, which stands for a running timer. It must not call initialize, which
    // would re-enter this call_once.
    rereadConfiguration();
    std::shared_ptr<GXVendorMainService> main = GXIntersiloService::makeWithClass<GXVendorMainService>();
    main->initInSilo(GXVendorMainService::getSilo());
    main->setValid(true);
    s.queue->syncBarrier([&] {
      std::unique_lock<std::shared_mutex> lock(s.servicesLock);
      s.services[kMainServiceName] = main;
    });
    track(main);
  });
}

void GXServiceVendor::rereadConfiguration() {
  double interval = kDefaultHeartbeatInterval;
  if (!GXDaemonSettings::instance()->get(kHeartbeatIntervalKey, interval, -1)) interval = kDefaultHeartbeatInterval;
  // Read once: the heartbeat watches only when location services were on at
  // start.
  if (GXCommonGetLocationServicesState() != kGXLocationServicesEnabled) interval = 0;
  VendorState& s = state();
  // Resume and suspend are called only when the interval crosses zero, which keeps them balanced:
  // 15 to 30 just re-arms the timer, 15 to 0 suspends it, 0 to 0 does nothing. The timer is
  // re-armed before it is resumed, so the first check comes one full period from now.
  s.queue->asyncBarrier([interval] {
    VendorState& st = state();
    double old = st.heartbeatInterval;
    st.heartbeatInterval = interval;
    if (interval > 0) {
      std::chrono::nanoseconds period = secondsToNanos(interval);
      st.heartbeatTimer->setTimer(plat::Clock::realNow() + period, period, period);
      if (old <= 0) st.heartbeatTimer->resume();
    } else if (old > 0) {
      st.heartbeatTimer->suspend();
    }
  });
}

double GXServiceVendor::heartbeatInterval() {
  initialize();
  double interval = 0;
  state().queue->sync([&] { interval = state().heartbeatInterval; });
  return interval;
}

bool GXServiceVendor::getKeyClassAndSiloForServiceWithName(const GXIntersiloServiceClass** keyClass,
                                                           std::shared_ptr<GXSilo>* silo, const std::string& name) {
  if (keyClass) *keyClass = nullptr;
  if (silo) silo->reset();
  const GXIntersiloServiceClass* cls = resolveClass(name);
  if (!cls) return false;
  // Set even when the class turns out unsupported or without a silo; getServiceWithName relies on
  // this to tell such a class from an unknown name.
  if (keyClass) *keyClass = cls;
  std::shared_ptr<GXSilo> s;
  // Support is tested first, so an unsupported class is never asked for its silo.
  if (cls->isSupported && cls->isSupported() && cls->getSilo) s = cls->getSilo();
  bool found = s != nullptr;
  if (silo) *silo = std::move(s);
  return found;
}

std::shared_ptr<GXIntersiloServiceProtocol> GXServiceVendor::getServiceWithName(const std::string& name) {
  initialize();
  if (ServicePtr running = lookup(name)) return running;

  const GXIntersiloServiceClass* cls = nullptr;
  std::shared_ptr<GXSilo> silo;
  if (!getKeyClassAndSiloForServiceWithName(&cls, &silo, name)) {
    if (!cls) {
      plat::syslog::write(plat::syslog::kError, "Tried to look up a service by name that doesn't exist: " + name +
                                                    ".\nProgrammer error (for now)");
      GXASSERT_AT(false, 374);
    }
    return nullptr;
  }
  if (!cls->create) return nullptr;

  ServicePtr result;
  state().queue->syncBarrier([&] {
    // Looked up again because another caller may have made the service between the first lookup
    // and this barrier. No lock is needed to read here, as writers run only in barriers.
    auto it = state().services.find(name);
    if (it != state().services.end()) {
      result = it->second;
      return;
    }
    // Construction holds the vendor and runs in the service's own silo.
    ServicePtr made;
    silo->sync([&] { made = cls->create(silo); });
    // Nothing has been published yet, so a failed construction leaves no entry and the next
    // request tries again.
    if (!made) return;
    // The start is the first task the vendor queues into the silo.
    silo->async([made] {
      made->setValid(true);
      made->beginService();
    });
    {
      std::unique_lock<std::shared_mutex> lock(state().servicesLock);
      state().services[name] = made;
    }
    track(made);
    result = made;
  });
  return result;
}

bool GXServiceVendor::ensureServiceIsRunning(const std::string& name) { return getServiceWithName(name) != nullptr; }

bool GXServiceVendor::isServiceEnabled(const std::string& name) {
  return getKeyClassAndSiloForServiceWithName(nullptr, nullptr, name);
}

bool GXServiceVendor::isServiceRunning(const std::string& name) {
  initialize();
  return lookup(name) != nullptr;
}

std::shared_ptr<GXSilo> GXServiceVendor::getSiloForService(const std::string& name) {
  initialize();
  ServicePtr service = lookup(name);
  if (!service || !service->serviceClass() || !service->serviceClass()->getSilo) return nullptr;
  return service->serviceClass()->getSilo();
}

std::shared_ptr<GXIntersiloProxy> GXServiceVendor::proxyForService(const std::string& name) {
  ServicePtr service = getServiceWithName(name);
  // Null also for a running service that does not derive from GXIntersiloService, as only that
  // type supplies the silo and interfaces used here.
  auto adapter = std::dynamic_pointer_cast<GXIntersiloService>(service);
  if (!adapter) return nullptr;
  return GXIntersiloProxy::proxyForRecipientObject(adapter, adapter->silo(), adapter->inboundInterface(),
                                                   adapter->outboundInterface());
}

std::shared_ptr<GXIntersiloProxy> GXServiceVendor::proxyForServiceForClient(const std::string& name,
                                                                           const std::string& clientName) {
  // The client is started first and stays running even if no proxy to the other service can be
  // made.
  ServicePtr client = getServiceWithName(clientName);
  if (!client) return nullptr;
  std::shared_ptr<GXIntersiloProxy> proxy = proxyForService(name);
  if (!proxy) return nullptr;
  const GXIntersiloServiceClass* cls = client->serviceClass();
  proxy->registerDelegate(client, cls && cls->getSilo ? cls->getSilo() : nullptr);
  return proxy;
}

void GXServiceVendor::retireServiceWithName(const std::string& name) {
  initialize();
  ServicePtr service;
  state().queue->syncBarrier([&] {
    auto it = state().services.find(name);
    if (it == state().services.end()) return;
    // This reference keeps the service alive after the erase, until it has ended in its silo.
    service = it->second;
    untrack(service);
    std::unique_lock<std::shared_mutex> lock(state().servicesLock);
    state().services.erase(it);
  });
  if (!service) return;
  std::shared_ptr<GXSilo> silo;
  if (auto adapter = std::dynamic_pointer_cast<GXIntersiloService>(service)) silo = adapter->silo();
  if (!silo && service->serviceClass() && service->serviceClass()->getSilo) silo = service->serviceClass()->getSilo();
  if (!silo) return;
  // Done outside the barrier, so the vendor queue is not held while endService runs. The service
  // stays valid until endService has returned.
  silo->sync([service] {
    service->endService();
    service->setValid(false);
  });
}
