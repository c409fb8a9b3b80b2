/*
 * Hands samples to registered dispatchers and boils their wished intervals down to one request per
 * notification number. Adding, removing and changing an interval hop to the motion thread, where
 * the unlocked lists in states_ are changed; the counts are copied into atomics for readers on
 * other threads. A client has a positive interval and takes part in the minimum, which the
 * subclass answers with a granted interval; from that each client gets its divisor. A spectator,
 * added with a negative interval, receives samples but has no say in the rate.
 */
#include "geofixd/Shared/Motion/GXMotionNotifier.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/sleep/SystemPower.h"

// A negative count becomes 0, and known() then rejects every number. The arrays are sized from
// count_, so it must be declared ahead of them.
GXMotionNotifier::GXMotionNotifier(const char* name, int count, bool registerForSystemPower)
    : name_(name),
      count_(count > 0 ? count : 0),
      states_(static_cast<size_t>(count_)),
      clientCounts_(new std::atomic<ssize_t>[static_cast<size_t>(count_)]),
      spectatorCounts_(new std::atomic<ssize_t>[static_cast<size_t>(count_)]) {
  for (int n = 0; n < count_; ++n) {
    clientCounts_[static_cast<size_t>(n)] = 0;
    spectatorCounts_[static_cast<size_t>(n)] = 0;
  }
  if (registerForSystemPower) {
    // Registered last, once the states the callback walks exist. It captures this, so the
    // destructor has to unregister it; a token of 0 stands for no registration.
    powerToken_ = plat::SystemPower::shared().registerForMessages(
        [this](plat::SystemPower::Message kind, int64_t identifier) { onSystemPower(kind, identifier); });
  }
}

GXMotionNotifier::~GXMotionNotifier() {
  if (powerToken_ != 0) plat::SystemPower::shared().unregister(powerToken_);
}

// Without an override the granted interval is -1, which divisorFor turns into a divisor of 1.
double GXMotionNotifier::minimumUpdateIntervalChanged(int, double&) { return -1; }
double GXMotionNotifier::minimumBatchIntervalChanged(int, double&) { return -1; }
void GXMotionNotifier::numberOfSpectatorsChanged(int, int) {}
void GXMotionNotifier::numberOfClientsChanged(int, int, int) {}

double GXMotionNotifier::unrecognizedNotification() const {
  GXLOG_ERROR("Unrecognized notification\n");
  return 0;
}

// How many granted intervals fit in the wished one, rounded: 1.25 over 0.5 is 2.5 and gives 3,
// while 0.2 over 0.5 is 0.4, rounds to 0 and is raised to 1. The negated comparisons also catch
// NaN.
int32_t GXMotionNotifier::divisorFor(double interval, double granted) {
  if (!(granted > 0)) return 1;
  // Below 1 a client would get only its first sample: it gets every one.
  const double r = std::round(interval / granted);
  if (!(r >= 1)) return 1;
  // Clamped before the cast, since converting a double beyond the int32 range is undefined.
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

bool GXMotionNotifier::known(int notification) const {
  if (notification >= 0 && notification < count_) return true;
  GXLOG_ERROR("Unknown notification %d\n", notification);
  return false;
}

std::vector<GXMotionNotifier::ClientEntry>::iterator GXMotionNotifier::findClient(NotificationState& state,
                                                                                 Dispatcher* dispatcher) {
  // The clients are kept sorted by dispatcher address, and insertClient must use the same order.
  // std::less is defined for unrelated pointers, where a plain < is not reliable.
  auto it = std::lower_bound(state.clients.begin(), state.clients.end(), dispatcher,
                             [](const ClientEntry& e, Dispatcher* d) { return std::less<Dispatcher*>()(e.dispatcher, d); });
  return it != state.clients.end() && it->dispatcher == dispatcher ? it : state.clients.end();
}

namespace {

// Inserts at the dispatcher's place; one already there keeps its entry.
void insertClient(std::vector<GXMotionNotifier::ClientEntry>& clients, const GXMotionNotifier::ClientEntry& entry) {
  auto it = std::lower_bound(clients.begin(), clients.end(), entry.dispatcher,
                             [](const GXMotionNotifier::ClientEntry& e, GXMotionNotifier::Dispatcher* d) {
                               return std::less<GXMotionNotifier::Dispatcher*>()(e.dispatcher, d);
                             });
  if (it != clients.end() && it->dispatcher == entry.dispatcher) return;
  clients.insert(it, entry);
}

}  // namespace

bool GXMotionNotifier::addDispatcher(int notification, Dispatcher* dispatcher, double interval) {
  bool added = false;
  GXMotionCore::runSync([&] { added = addDispatcherPrivate(notification, dispatcher, interval); });
  return added;
}

void GXMotionNotifier::removeDispatcher(int notification, Dispatcher* dispatcher) {
  GXMotionCore::runSync([&] { removeDispatcherPrivate(notification, dispatcher); });
}

void GXMotionNotifier::setUpdateInterval(int notification, Dispatcher* dispatcher, double& interval) {
  const double w = interval;
  GXMotionCore::runSync([&] { setUpdateIntervalPrivate(notification, dispatcher, w); });
}

ssize_t GXMotionNotifier::numberOfClients(int notification) const {
  if (!known(notification)) return -1;
  return clientCounts_[static_cast<size_t>(notification)].load();
}

ssize_t GXMotionNotifier::numberOfSpectators(int notification) const {
  if (!known(notification)) return -1;
  return spectatorCounts_[static_cast<size_t>(notification)].load();
}

// Called after a list changes and before the subclass is told, so that a subclass asking for the
// counts in its callback sees the new ones.
void GXMotionNotifier::publishCounts(int notification) {
  const NotificationState& s = states_[static_cast<size_t>(notification)];
  clientCounts_[static_cast<size_t>(notification)] = static_cast<ssize_t>(s.clients.size());
  spectatorCounts_[static_cast<size_t>(notification)] = static_cast<ssize_t>(s.spectators.size());
}

bool GXMotionNotifier::addDispatcherPrivate(int n, Dispatcher* d, double w) {
  if (!d || w == 0) {
    GXLOG_ERROR(
        "Requested update interval cannot be == 0.0 and dispatcher cannot be NULL. Use interval < 0.0 for "
        "spectator.");
    return false;
  }
  // Numbers a subclass does not own have no state to change.
  if (!known(n)) return false;
  NotificationState& s = states_[static_cast<size_t>(n)];
  // A batch spans the batch size times the interval: 10 samples at 0.02 make 0.2. A batch size of
  // 0 gives 0, which leaves the batch minimum alone.
  const double b = d->getBatchSize() * w;
  if (w < 0) {
    s.spectators.push_back(d);
    publishCounts(n);
    numberOfSpectatorsChanged(n, static_cast<int>(s.spectators.size()));
    return true;
  }
  if (b > 0 && (b < s.minimumBatchInterval || s.minimumBatchInterval <= 0)) {
    s.minimumBatchInterval = b;
    // The subclass takes the value by reference and may change it, so it gets a copy; the minimum
    // has to stay what the clients asked for, as later comparisons use it.
    double asked = b;
    s.grantedBatchInterval = minimumBatchIntervalChanged(n, asked);
  }
  if (w < s.minimumUpdateInterval || s.minimumUpdateInterval <= 0) {
    s.minimumUpdateInterval = w;
    double asked = w;
    s.grantedUpdateInterval = minimumUpdateIntervalChanged(n, asked);
    // The new client goes in before the recompute, which covers it and the older ones alike. With
    // a client at 0.1 and a new one at 0.02, a grant of 0.02 moves the older divisor from 1 to 5
    // and gives the new one 1.
    insertClient(s.clients, ClientEntry{d, 0, 1, w, b, d->direct_});
    recomputeDecimation(n);
  } else {
    insertClient(s.clients, ClientEntry{d, 0, divisorFor(w, s.grantedUpdateInterval), w, b, d->direct_});
  }
  publishCounts(n);
  const int count = static_cast<int>(s.clients.size());
  numberOfClientsChanged(n, count - 1, count);
  return true;
}

void GXMotionNotifier::recomputeDecimation(int n) {
  NotificationState& s = states_[static_cast<size_t>(n)];
  for (ClientEntry& entry : s.clients) entry.divisor = divisorFor(entry.updateInterval, s.grantedUpdateInterval);
}

// The smallest positive update and batch intervals of the clients (0 when
// none); each that changed is told to the subclass.
void GXMotionNotifier::updateMinimums(int n) {
  NotificationState& s = states_[static_cast<size_t>(n)];
  double update = 0;
  double batch = 0;
  for (const ClientEntry& entry : s.clients) {
    if (entry.updateInterval > 0 && (update == 0 || entry.updateInterval < update)) update = entry.updateInterval;
    if (entry.batchInterval > 0 && (batch == 0 || entry.batchInterval < batch)) batch = entry.batchInterval;
  }
  // If clients at 0.02 and 0.1 lose the faster one, the minimum rises to 0.1 and the subclass is
  // asked again. With no client left it is 0, and the subclass is told 0.
  if (update != s.minimumUpdateInterval) {
    s.minimumUpdateInterval = update;
    double asked = update;
    s.grantedUpdateInterval = minimumUpdateIntervalChanged(n, asked);
    recomputeDecimation(n);
  }
  if (batch != s.minimumBatchInterval) {
    s.minimumBatchInterval = batch;
    double asked = batch;
    s.grantedBatchInterval = minimumBatchIntervalChanged(n, asked);
  }
}

void GXMotionNotifier::removeDispatcherPrivate(int n, Dispatcher* d) {
  if (!known(n)) return;
  NotificationState& s = states_[static_cast<size_t>(n)];
  // The clients are searched first, so a dispatcher present in both lists loses its client entry
  // and stays a spectator. One found in neither is ignored.
  auto client = findClient(s, d);
  if (client == s.clients.end()) {
    for (auto it = s.spectators.begin(); it != s.spectators.end(); ++it) {
      if (*it != d) continue;
      s.spectators.erase(it);
      publishCounts(n);
      numberOfSpectatorsChanged(n, static_cast<int>(s.spectators.size()));
      break;
    }
    return;
  }
  s.clients.erase(client);
  publishCounts(n);
  updateMinimums(n);
  const int count = static_cast<int>(s.clients.size());
  numberOfClientsChanged(n, count + 1, count);
}

void GXMotionNotifier::setUpdateIntervalPrivate(int n, Dispatcher* d, double w) {
  if (!known(n)) return;
  NotificationState& s = states_[static_cast<size_t>(n)];
  auto client = findClient(s, d);
  if (client == s.clients.end()) {
    GXLOG_ERROR("Unknown (notification,dispatcher) pair: (%d, %p)\n", n, static_cast<void*>(d));
    return;
  }
  client->updateInterval = w;
  client->batchInterval = d->getBatchSize() * w;
  // Needed when the minimum stays the same, as updateMinimums then recomputes nothing: beside a
  // client at 0.02, going from 0.1 to 0.04 changes only this divisor, from 5 to 2.
  client->divisor = divisorFor(w, s.grantedUpdateInterval);
  updateMinimums(n);
}

void GXMotionNotifier::notifyClientsUndecimated(int n, const void* sample, size_t size) {
  NotificationState& s = states_[static_cast<size_t>(n)];
  // A dispatcher may add or remove entries from within dispatch, since runSync runs inline on the
  // motion thread. That would invalidate iterators, so the loops go by index and the size is
  // checked again before the entry is used. The caller must pass a number in range.
  for (size_t i = 0; i < s.clients.size(); ++i) {
    s.clients[i].dispatcher->dispatch(n, sample, size);
    if (i < s.clients.size()) advance(s.clients[i]);
  }
  for (size_t i = 0; i < s.spectators.size(); ++i) s.spectators[i]->dispatch(n, sample, size);
}

void GXMotionNotifier::reapplyUpdateIntervals() {
  for (int n = 0; n < count_; ++n) {
    NotificationState& s = states_[static_cast<size_t>(n)];
    if (s.clients.empty()) continue;
    // The subclass hears -1 first and then the unchanged minimum, so that the second call is a
    // change to it. The new grant may differ from the old one, hence the recompute.
    double off = -1;
    minimumUpdateIntervalChanged(n, off);
    double asked = s.minimumUpdateInterval;
    s.grantedUpdateInterval = minimumUpdateIntervalChanged(n, asked);
    recomputeDecimation(n);
  }
}

void GXMotionNotifier::onSystemPower(int kind, int64_t identifier) {
  switch (kind) {
    case plat::SystemPower::kCanSleep:
    case plat::SystemPower::kWillSleep:
      plat::SystemPower::shared().acknowledge(identifier);
      break;
    case plat::SystemPower::kWillNotSleep:
    case plat::SystemPower::kWillPowerOn:
      // Power messages need not arrive on the motion thread, where the states belong, so the work
      // hops there. Acknowledging sleep touches no state and needs no hop.
      GXMotionCore::runSync([this] { reapplyUpdateIntervals(); });
      break;
    default:
      break;
  }
}
