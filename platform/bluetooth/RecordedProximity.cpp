/*
 * Plays a recorded timeline of proximity events to services, scanners and trackers. One State,
 * shared by the front object and its scanners and trackers, holds the recording, the current
 * states, weak lists of the components and a log of their requests, under a single mutex. Creating
 * a component lists it and posts its first state; advanceTo() and inject() hand events to
 * State::deliver(), which picks the receivers and posts to their queues. Posting happens with the
 * mutex held, so a queue that ran its task inline would lock the mutex twice once a delegate
 * called back in.
 */
#include "platform/bluetooth/RecordedProximity.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace plat::bluetooth {
namespace {

ValueRef registrationError(const std::string& text) { return Value::error("ZPErrorDomain", 1, text); }

// The type names of a "kPebbletTypes" entry; non-strings are ignored.
std::vector<std::string> types(const ValueRef& dict) {
  // No dictionary, no list and a list without strings all give an empty result. On the
  // registration side ScannerImpl::matches() takes that as a match for every beacon.
  std::vector<std::string> out;
  ValueRef list = dict && dict->is(Kind::Dictionary) ? dict->entry("kPebbletTypes") : nullptr;
  if (!list || !list->is(Kind::Array)) return out;
  for (const ValueRef& t : list->elements())
    if (t && t->is(Kind::String)) out.push_back(t->str());
  return out;
}

// The caller must have checked that `dict` is a dictionary. A missing key or a value of another
// kind counts as false.
bool flag(const ValueRef& dict, const char* key) {
  ValueRef v = dict->entry(key);
  return v && v->is(Kind::Boolean) && v->boolValue();
}

// The advertisement bytes a zone dictionary names.
std::vector<Value::Bytes> zones(const ValueRef& dict) {
  std::vector<Value::Bytes> out;
  ValueRef list = dict && dict->is(Kind::Dictionary) ? dict->entry("ZTZonesArray") : nullptr;
  if (!list || !list->is(Kind::Array)) return out;
  for (const ValueRef& z : list->elements())
    if (z && z->is(Kind::Data)) out.push_back(z->bytes());
  return out;
}

}  // namespace

// Declared ahead because State keeps weak pointers to them, while their own bodies need State.
struct ServiceImpl;
struct ScannerImpl;
struct TrackerImpl;

struct RecordedProximity::State {
  // Also guards the `registrations` of each scanner and tracker, which deliver() reads.
  mutable std::mutex mutex;
  ProximityRecording recording;
  // Index of the first recorded event not played yet; it moves forward only, in advanceTo().
  size_t nextEvent = 0;
  // The latest states, not just the recorded first ones: a component made after a change starts
  // from the changed value.
  int power = 0;
  int scannerState = 0;
  int trackerState = 0;
  // Weak, since scanners and trackers own this State through `shared`; strong pointers here would
  // form a cycle and nothing would be freed.
  std::vector<std::weak_ptr<ServiceImpl>> services;
  std::vector<std::weak_ptr<ScannerImpl>> scanners;
  std::vector<std::weak_ptr<TrackerImpl>> trackers;
  std::deque<std::pair<std::string, ValueRef>> requests;

  void record(std::string name, ValueRef info) {  // under mutex
    requests.emplace_back(std::move(name), std::move(info));
    // One request goes in and at most one goes out, so the limit holds after each call: the 1025th
    // request drops the first.
    if (requests.size() > RecordedProximity::kKeptRequests) requests.pop_front();
  }

  void deliver(const ProximityEvent& event);  // under mutex
};

struct ServiceImpl : ProximityService {
  std::weak_ptr<ProximityServiceDelegate> delegate;
  Proximity::TaskQueue queue;
  // The task holds the delegate but not the service, so a state already posted still arrives after
  // the service is released. Component::post() differs: it needs its component alive too.
  void power(int state) {
    queue([d = delegate, state] {
      if (auto self = d.lock()) self->proximityDidUpdatePowerState(state);
    });
  }
};

// What the scanner and the tracker share: the stand-in's state, their
// delegate and queue.
template <class Self, class Delegate>
struct Component : std::enable_shared_from_this<Self> {
  // Keeps the State and its mutex valid for a component that outlives the RecordedProximity it
  // came from.
  std::shared_ptr<RecordedProximity::State> shared;
  std::weak_ptr<Delegate> delegate;
  Proximity::TaskQueue queue;

  // Runs `f` with the delegate on the queue while this component lives.
  template <class F>
  void post(F f) {
    // weak_from_this() gives a usable pointer only for an object owned by a shared_ptr, which
    // makeComponent() ensures. No lock is taken here, so callers may hold the mutex.
    queue([weak = this->weak_from_this(), d = delegate, f] {
      // Both strong pointers last for the whole call, so neither side can be destroyed midway. If
      // either is already gone, the callback is dropped.
      auto self = weak.lock();
      auto target = d.lock();
      if (self && target) f(*target);
    });
  }
  // The pointer to member lets both state() methods share one locked read. The mutex is not
  // recursive, so this must not be called with it held.
  int read(int RecordedProximity::State::*field) const {
    std::lock_guard<std::mutex> lock(shared->mutex);
    return (*shared).*field;
  }
};

struct ScannerImpl : DeviceScanner, Component<ScannerImpl, DeviceScannerDelegate> {
  std::vector<ValueRef> registrations;  // under shared->mutex

  int state() const override { return read(&RecordedProximity::State::scannerState); }
  void registerForDevices(const ValueRef& matching) override {
    std::lock_guard<std::mutex> lock(shared->mutex);
    // Copied so that later changes by the caller cannot alter the registration. Null becomes an
    // empty dictionary, which names no types and so matches every beacon.
    ValueRef copy = matching ? matching->deepCopy() : Value::dictionary();
    // Logged ahead of the error check, so failed registrations show up in requests() too.
    shared->record("registerForDevices", copy);
    if (shared->recording.scanRegistrationError) {
      post([copy, error = registrationError(*shared->recording.scanRegistrationError)](DeviceScannerDelegate& d) {
        d.deviceScannerDidFailToRegisterDevices(copy, error);
      });
      return;
    }
    registrations.push_back(copy);
  }
  void unregisterAllDeviceRegistrations() override {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->record("unregisterAllDeviceRegistrations", nullptr);
    registrations.clear();
  }
  // Call with shared->mutex held. Registrations are alternatives, and so are the types in one:
  // with registrations {A} and {B, C}, a beacon of type C matches through the second. Without
  // registrations nothing matches.
  bool matches(const ProximityEvent& beacon) const {
    const std::vector<std::string> seen = types(beacon.data);
    for (const ValueRef& r : registrations) {
      const std::vector<std::string> wanted = types(r);
      if (wanted.empty()) return true;
      for (const std::string& w : wanted)
        if (std::find(seen.begin(), seen.end(), w) != seen.end()) return true;
    }
    return false;
  }
};

struct TrackerImpl : ZoneTracker, Component<TrackerImpl, ZoneTrackerDelegate> {
  struct Registration {
    Value::Bytes zone;
    bool entry = false;
    bool exit = false;
  };
  std::vector<Registration> registrations;  // under shared->mutex

  int state() const override { return read(&RecordedProximity::State::trackerState); }
  // Call with shared->mutex held. Zones compare by their full bytes.
  void forget(const Value::Bytes& zone) {
    std::erase_if(registrations, [&](const Registration& r) { return r.zone == zone; });
  }
  void registerForZoneChanges(const ValueRef& matching) override {
    std::lock_guard<std::mutex> lock(shared->mutex);
    ValueRef copy = matching ? matching->deepCopy() : Value::dictionary();
    shared->record("registerForZoneChanges", copy);
    if (shared->recording.zoneRegistrationError) {
      post([copy, error = registrationError(*shared->recording.zoneRegistrationError)](ZoneTrackerDelegate& d) {
        d.zoneTrackerDidFailToRegisterZones(copy, error);
      });
      return;
    }
    // A copy that is not a dictionary has been logged but registers nothing; flag() below relies
    // on this check.
    if (!copy->is(Kind::Dictionary)) return;
    const bool entry = flag(copy, "ZTZoneEntry");
    const bool exit = flag(copy, "ZTZoneExit");
    for (const Value::Bytes& zone : zones(copy)) {
      // Keeps at most one registration per zone, the newest. Registering a zone for entries and
      // later for exits alone leaves just the exit flag set, and a zone listed twice is stored
      // once.
      forget(zone);
      registrations.push_back(Registration{zone, entry, exit});
    }
  }
  void unregisterForZoneChanges(const ValueRef& matching) override {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->record("unregisterForZoneChanges", matching ? matching->deepCopy() : nullptr);
    for (const Value::Bytes& zone : zones(matching)) forget(zone);
  }
  void unregisterAllZoneChanges() override {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->record("unregisterAllZoneChanges", nullptr);
    registrations.clear();
  }
};

// Defined down here because it needs the full component types. State fields change before the
// posts, all under one lock, so a component created afterwards starts from the new value.
void RecordedProximity::State::deliver(const ProximityEvent& e) {
  switch (e.kind) {
    case ProximityEvent::Kind::Power:
      power = e.state;
      for (auto& w : services)
        if (auto s = w.lock()) s->power(e.state);
      break;
    case ProximityEvent::Kind::ScannerState:
      scannerState = e.state;
      for (auto& w : scanners)
        if (auto s = w.lock()) s->post([state = e.state](DeviceScannerDelegate& d) { d.deviceScannerDidUpdateState(state); });
      break;
    case ProximityEvent::Kind::TrackerState:
      trackerState = e.state;
      for (auto& w : trackers)
        if (auto t = w.lock()) t->post([state = e.state](ZoneTrackerDelegate& d) { d.zoneTrackerDidUpdateState(state); });
      break;
    case ProximityEvent::Kind::Beacon:
      for (auto& w : scanners) {
        auto s = w.lock();
        if (!s || !s->matches(e)) continue;
        // Each matching scanner gets its own copy, so one delegate cannot change what another
        // sees. An injected event may lack data; its delegates receive an empty dictionary.
        s->post([device = e.device, data = e.data ? e.data->deepCopy() : Value::dictionary()](DeviceScannerDelegate& d) {
          d.deviceScannerFoundDevice(device, data);
        });
      }
      break;
    case ProximityEvent::Kind::ZoneEntered:
    case ProximityEvent::Kind::ZoneExited: {
      const bool entered = e.kind == ProximityEvent::Kind::ZoneEntered;
      for (auto& w : trackers) {
        auto t = w.lock();
        if (!t) continue;
        // The flag must fit the direction: a zone registered with entry true and exit false passes
        // for ZoneEntered and is skipped for ZoneExited.
        const bool wanted = std::any_of(t->registrations.begin(), t->registrations.end(), [&](const auto& r) {
          return r.zone == e.zone && (entered ? r.entry : r.exit);
        });
        if (!wanted) continue;
        t->post([zone = e.zone, entered](ZoneTrackerDelegate& d) {
          if (entered) d.zoneTrackerEnteredZone(zone);
          else d.zoneTrackerExitedZone(zone);
        });
      }
      break;
    }
  }
}

RecordedProximity::RecordedProximity(ProximityRecording recording) : fState(std::make_shared<State>()) {
  // The states are read out before `recording` is moved from on the last line.
  fState->power = recording.power;
  fState->scannerState = recording.scannerState;
  fState->trackerState = recording.trackerState;
  fState->recording = std::move(recording);
}

RecordedProximity::~RecordedProximity() = default;

std::shared_ptr<ProximityService> RecordedProximity::createService(std::weak_ptr<ProximityServiceDelegate> delegate,
                                                                   TaskQueue queue) {
  if (!queue) return nullptr;
  auto service = std::make_shared<ServiceImpl>();
  service->delegate = std::move(delegate);
  service->queue = std::move(queue);
  std::lock_guard<std::mutex> lock(fState->mutex);
  // Expired entries are cleared whenever a service is made, so the list does not grow with
  // services long gone.
  std::erase_if(fState->services, [](const auto& w) { return w.expired(); });
  fState->services.push_back(service);
  // Posted under the same lock that listed the service, so a power event can only be queued after
  // this first report.
  service->power(fState->power);
  return service;
}

namespace {
// A new component listed in `list`; it reports `state` once, at once.
template <class Impl, class Delegate, class Report>
std::shared_ptr<Impl> makeComponent(const std::shared_ptr<RecordedProximity::State>& shared,
                                    std::vector<std::weak_ptr<Impl>>& list, std::weak_ptr<Delegate> delegate,
                                    Proximity::TaskQueue queue, int state, Report report) {
  // The caller holds the State's mutex, since `list` belongs to it. Without a queue nothing could
  // be reported, so no component is made.
  if (!queue) return nullptr;
  auto component = std::make_shared<Impl>();
  component->shared = shared;
  component->delegate = std::move(delegate);
  component->queue = std::move(queue);
  std::erase_if(list, [](const auto& w) { return w.expired(); });
  list.push_back(component);
  // Needs the delegate and queue set above. `report` is a pointer to the delegate method that
  // takes the state.
  component->post([state, report](Delegate& d) { (d.*report)(state); });
  return component;
}
}  // namespace

std::shared_ptr<DeviceScanner> RecordedProximity::createDeviceScanner(std::weak_ptr<DeviceScannerDelegate> delegate,
                                                                     TaskQueue queue) {
  std::lock_guard<std::mutex> lock(fState->mutex);
  return makeComponent(fState, fState->scanners, std::move(delegate), std::move(queue), fState->scannerState,
                       &DeviceScannerDelegate::deviceScannerDidUpdateState);
}

std::shared_ptr<ZoneTracker> RecordedProximity::createZoneTracker(std::weak_ptr<ZoneTrackerDelegate> delegate,
                                                                 TaskQueue queue) {
  std::lock_guard<std::mutex> lock(fState->mutex);
  return makeComponent(fState, fState->trackers, std::move(delegate), std::move(queue), fState->trackerState,
                       &ZoneTrackerDelegate::zoneTrackerDidUpdateState);
}

void RecordedProximity::advanceTo(double t) {
  std::lock_guard<std::mutex> lock(fState->mutex);
  const std::vector<ProximityEvent>& events = fState->recording.events;
  // Relies on events sorted by time, as the loop stops at the first later one. With times 1, 2 and
  // 5, advanceTo(2) plays two; a smaller `t` afterwards plays none.
  while (fState->nextEvent < events.size() && events[fState->nextEvent].time <= t)
    fState->deliver(events[fState->nextEvent++]);
}

void RecordedProximity::inject(const ProximityEvent& event) {
  std::lock_guard<std::mutex> lock(fState->mutex);
  // Leaves nextEvent alone, so the recorded timeline continues where it was.
  fState->deliver(event);
}

std::vector<std::pair<std::string, ValueRef>> RecordedProximity::requests() const {
  std::lock_guard<std::mutex> lock(fState->mutex);
  return {fState->requests.begin(), fState->requests.end()};
}

}  // namespace plat::bluetooth
