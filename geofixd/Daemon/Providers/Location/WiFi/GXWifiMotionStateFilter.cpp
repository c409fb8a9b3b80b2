/*
 * Resolves ambiguous motion states from the speed between successive locations. feedLocation()
 * stores fixes in a time-ordered map, prunes old ones and has updateLikelihoods() score each
 * unsettled entry against its predecessor, but it releases nothing: held states leave only through
 * insert(), which flush() also uses. insert() queues the new state and drains from the front,
 * finding the location entry that isReady() and map() then read through fCurrentLocation. That
 * iterator is shared state, so the methods that change the map set it back to end().
 */
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiMotionStateFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"

namespace {

// Per speed bin: how likely cycling and walking are.
constexpr std::array<double, GXWifiMotionStateFilter::kBinCount> kCycling = {
    0.0697, 0.0936, 0.1056, 0.1331, 0.0597, 0.094,  0.0845, 0.0768, 0.1015, 0.1144, 0.1234, 0.1791, 0.2453,
    0.3709, 0.4883, 0.4832, 0.6532, 0.7021, 0.7311, 0.7773, 0.8051, 0.8413, 0.8166, 0.8247, 0.8174, 0.8347,
    0.835,  0.8119, 0.7616, 0.7023, 0.5639, 0.4661, 0.3434, 0.2182, 0.1136, 0.0617, 0.0338};
// Bins without a listed value are zero: cycling from bin 37, walking from bin 35. Cycling leads in
// bins 14 to 36, about 1.54 to 11.3 m/s; above that both are 0 and neither leads.
constexpr std::array<double, GXWifiMotionStateFilter::kBinCount> kWalking = {
    0.6198, 0.7393, 0.7445, 0.7269, 0.8248, 0.7963, 0.8091, 0.841,  0.8382, 0.8164, 0.8048, 0.7388, 0.678,
    0.5348, 0.3919, 0.3555, 0.2107, 0.1346, 0.091,  0.0767, 0.0516, 0.0297, 0.0425, 0.0372, 0.0176, 0.0032,
    0.0019, 0,      0.0004, 0,      0,      0,      0.0012, 0,      0.0017};

// Upper bound of bin i: 0.5 × 70^(i / 49) m/s to four decimals, 0.5 to 35.
const std::array<double, GXWifiMotionStateFilter::kBinCount>& upperBounds() {
  static const std::array<double, GXWifiMotionStateFilter::kBinCount> bounds = [] {
    std::array<double, GXWifiMotionStateFilter::kBinCount> b{};
    for (int i = 0; i < GXWifiMotionStateFilter::kBinCount; ++i)
      b[static_cast<size_t>(i)] = std::round(0.5 * std::pow(70.0, i / 49.0) * 1e4) / 1e4;
    return b;
  }();
  return bounds;
}

GXTypeLocation zeroLocation() {
  GXTypeLocation l;
  l.suitability = 0;
  l.coordinate = {0, 0};
  l.horizontalAccuracy = 0;
  l.altitude = 0;
  l.verticalAccuracy = 0;
  l.speed = 0;
  l.speedAccuracy = 0;
  l.course = 0;
  l.courseAccuracy = 0;
  l.timestamp = 0;
  l.confidence = 0;
  l.lifespan = 0;
  l.type = 0;
  l.rawCoordinate = {0, 0};
  l.rawCourse = 0;
  l.floor = 0;
  l.integrity = 0;
  l.referenceFrame = 0;
  return l;
}

}  // namespace

// Arguments are evaluated only when logging is on, so emit() builds its description string only
// then.
#define FILTER_LOG(...)                                                                      \
  do {                                                                                       \
    if (fLogEnabled) GXLOG("Generic", kGXLogStatus, __VA_ARGS__);                            \
  } while (0)

// fLocations is declared before fCurrentLocation, so its end() can be taken here. With no settings
// object the member defaults stand.
GXWifiMotionStateFilter::GXWifiMotionStateFilter() : fCurrentLocation(fLocations.end()) {
  const std::shared_ptr<GXNameValuePair> settings = GXMotionCore::getSettings();
  if (settings) {
    settings->get("LogWifiMotionStateFilter", fLogEnabled, -1);
    settings->get("WifiMotionStateFilterMotionTimeout", fMotionTimeout, -1);
    settings->get("WifiMotionStateFilterMotionMaximumTimeout", fMotionMaximumTimeout, -1);
    settings->get("WifiMotionStateFilterLocationTimeout", fLocationTimeout, -1);
  }
  // Called directly because setEnabled(false) returns early while fEnabled is already false, which
  // would leave the map without its sentinels.
  reset(false);
}

// The bit test also matches 128 itself, so a plain cycling state waits for locations too.
bool GXWifiMotionStateFilter::isConfused(const MotionState& state) {
  return state.type == kTypeWalkingSlow || state.type == kTypeWalkingSlowAlternative || (state.type & 0x80) != 0;
}

// Picks the first bin whose bound is not below speed: 0.5 gives bin 0, 0.52 gives bin 1. Negative
// speeds fall in bin 0, speeds above 35 in bin 49.
int GXWifiMotionStateFilter::speedToBin(double speed) {
  const auto& bounds = upperBounds();
  for (int i = 0; i < kBinCount; ++i)
    if (bounds[static_cast<size_t>(i)] >= speed) return i;
  return kBinCount - 1;
}

// at() throws std::out_of_range for a bin outside 0 to 49.
double GXWifiMotionStateFilter::binUpperBound(int bin) { return upperBounds().at(static_cast<size_t>(bin)); }
double GXWifiMotionStateFilter::cyclingLikelihoodOfBin(int bin) { return kCycling.at(static_cast<size_t>(bin)); }
double GXWifiMotionStateFilter::walkingLikelihoodOfBin(int bin) { return kWalking.at(static_cast<size_t>(bin)); }

// Held motion states stay queued; the next insert() judges them against the new map.
void GXWifiMotionStateFilter::reset(bool enabled) {
  fLocations.clear();
  if (!enabled) {
    LocationLikelihood past;
    past.location = zeroLocation();
    fLocations.emplace(past.location.timestamp, past);
    LocationLikelihood future;
    future.location = zeroLocation();
    future.location.timestamp = std::numeric_limits<double>::max();
    future.walkingLikelihood = 1;
    future.valid = true;
    fLocations.emplace(future.location.timestamp, future);
  }
  resetCurrentLocation();
}

void GXWifiMotionStateFilter::resetCurrentLocation() { fCurrentLocation = fLocations.end(); }

void GXWifiMotionStateFilter::findCurrentLocation(const MotionState& state) {
  // The entry at or after the start carries the score of the interval around it: with fixes at 100
  // and 160, a start of 130 finds 160, scored from that pair.
  fCurrentLocation = fLocations.lower_bound(state.startTime);
}

bool GXWifiMotionStateFilter::isReady(const MotionState& state) const {
  if (!isConfused(state)) return true;
  return fCurrentLocation != fLocations.end() && fCurrentLocation->second.valid;
}

bool GXWifiMotionStateFilter::isExpired(const MotionState& state) const { return state.timestamp < fExpiryTime; }

std::string GXWifiMotionStateFilter::describeCurrentLocation() const {
  if (fCurrentLocation == fLocations.end()) return "[n/a, n/a] : [n/a n/a n/a]";
  const LocationLikelihood& e = fCurrentLocation->second;
  char text[1024];
  std::snprintf(text, sizeof text, "[%f,  %f] : [%f, %f, %f]", e.startTime, e.endTime, e.speed, e.walkingLikelihood,
                e.cyclingLikelihood);
  return text;
}

void GXWifiMotionStateFilter::setEnabled(bool enabled) {
  if (enabled == fEnabled) return;
  GXLOG("Generic", kGXLogStatus, "Enabled updated: %d\n", enabled ? 1 : 0);
  reset(enabled);
  fEnabled = enabled;
}

void GXWifiMotionStateFilter::setLocked(bool locked) {
  if (locked == fLocked) return;
  FILTER_LOG("Locked updated: %d\n", locked ? 1 : 0);
  // At 0, no state with a positive timestamp counts as expired. insert() leaves the value alone
  // while locked and raises it again once unlocked.
  fExpiryTime = 0;
  fLocked = locked;
}

void GXWifiMotionStateFilter::feedLocation(const GXTypeLocation& location) {
  // Keeps the two sentinels the only entries while disabled.
  if (!fEnabled) return;
  // The entries are ordered by time: a NaN key breaks the map's order and an
  // infinite one would outlive every timeout.
  if (!std::isfinite(location.timestamp)) {
    GXLOG_ERROR("Location dropped, timestamp %f\n", location.timestamp);
    return;
  }
  FILTER_LOG("Location added  %f, %f, %f, %f, %f, %f\n", location.timestamp, location.coordinate.latitude,
             location.coordinate.longitude, location.altitude, location.speed, location.speedAccuracy);
  LocationLikelihood fresh;
  fresh.location = location;
  auto [entry, added] = fLocations.try_emplace(location.timestamp, fresh);
  (void)added;  // an entry of the same time keeps its location
  // An existing entry loses its scores here too, so updateLikelihoods() computes them again from
  // its present predecessor.
  entry->second.cyclingLikelihood = 0;
  entry->second.walkingLikelihood = 0;
  entry->second.valid = false;
  entry->second.speed = 0;
  entry->second.startTime = 0;
  entry->second.endTime = 0;

  const double oldest = GXCommonGetCurrentReferenceTime() - static_cast<double>(fLocationTimeout);
  // This can remove the entry just added when its fix is older than the timeout, so the entry
  // iterator must not be used afterwards.
  fLocations.erase(fLocations.begin(), fLocations.lower_bound(oldest));
  FILTER_LOG("Number of locations remaining in buffer %lu\n", static_cast<unsigned long>(fLocations.size()));
  updateLikelihoods();
  // Entries may have gone: the current entry is found again for each state.
  resetCurrentLocation();
}

void GXWifiMotionStateFilter::updateLikelihoods() {
  // Pruning can leave the map empty, and std::next() must not step past end().
  if (fLocations.empty()) return;
  auto prev = fLocations.begin();
  // The earliest entry has no predecessor, so it gets no score in this pass.
  for (auto it = std::next(prev); it != fLocations.end(); prev = it++) {
    LocationLikelihood& e = it->second;
    // A settled entry keeps its score even if a late fix lands before it: once 160 is scored
    // against 100, a fix at 130 does not change it.
    if (e.valid) continue;
    const LocationLikelihood& p = prev->second;
    const double d = fDistanceCalc.calculateDistance(p.location, e.location);
    const double t = e.location.timestamp - p.location.timestamp;
    double speed = p.location.speed;
    // Distance over time stands in when the earlier fix has no positive speed: 120 m in 40 s gives
    // 3 m/s, bin 21, cycling 0.8413 against walking 0.0297.
    if (speed < 0.000001 && t > 0.000001) speed = d / t;
    double cycling = 0;
    double walking = 0;
    bool settled = false;
    // Under 8 m in more than 10 s counts as walking whatever speed the earlier fix reported.
    if (d < 8 && t > 10) {
      FILTER_LOG("Locations too close, no change. %f\n", d);
      walking = 1;
      settled = true;
    } else {
      const int bin = speedToBin(speed);
      cycling = kCycling[static_cast<size_t>(bin)];
      walking = kWalking[static_cast<size_t>(bin)];
      // A gap of 60 s or more settles only in favour of cycling. At 1 m/s over 90 s walking leads
      // 0.8382 to 0.1015, so the entry stays open and is tried again on the next feedLocation().
      if (cycling > walking || t < 60) {
        FILTER_LOG("Likelihood lookup, based on dist: %f, time:%f, speed: %f, walking: %f, cycling: %f\n", d, t, speed,
                   walking, cycling);
        settled = true;
      } else {
        FILTER_LOG("Not enough information, dist %f, time:%f, speed: %f, walking: %f, cycling: %f\n", d, t, speed,
                   walking, cycling);
      }
    }
    if (!settled) continue;
    e.cyclingLikelihood = cycling;
    e.walkingLikelihood = walking;
    e.valid = true;
    e.speed = speed;
    e.startTime = p.location.timestamp;
    e.endTime = e.location.timestamp;
  }
}

GXWifiMotionStateFilter::MotionState GXWifiMotionStateFilter::map(const MotionState& state) const {
  if (!isConfused(state)) return state;
  MotionState mapped = state;
  // A tie, such as 0 against 0 in the top bins, takes the default below.
  if (fCurrentLocation != fLocations.end() && fCurrentLocation->second.valid &&
      fCurrentLocation->second.cyclingLikelihood > fCurrentLocation->second.walkingLikelihood) {
    mapped.type = kTypeCycling;
    FILTER_LOG("Confused motion overridden %d\n", static_cast<int>(mapped.type));
    return mapped;
  }
  // Only 0x30000 is rewritten, with its confidence cleared; 32 and types with bit 7 set go out
  // unchanged.
  if (mapped.type == kTypeWalkingSlowAlternative) {
    mapped.type = kTypeWalkingSlow;
    mapped.confidence = 0;
  }
  FILTER_LOG("Confused motion default %d\n", static_cast<int>(mapped.type));
  return mapped;
}

void GXWifiMotionStateFilter::emit(std::vector<MotionState>& result, const MotionState& state,
                                   const char* reason) const {
  FILTER_LOG("%f Motion removed (%s) %d %s\n", state.startTime, reason, static_cast<int>(state.type),
             describeCurrentLocation().c_str());
  result.push_back(state);
}

std::vector<GXWifiMotionStateFilter::MotionState> GXWifiMotionStateFilter::insert(const MotionState& state) {
  std::vector<MotionState> result;
  // A state without a time never expires: held, it would hold back every
  // later state for good.
  if (!std::isfinite(state.timestamp)) {
    GXLOG_ERROR("Motion dropped %d, timestamp %f\n", static_cast<int>(state.type), state.timestamp);
    return result;
  }
  // max() keeps the expiry from moving back: with a 300 s timeout, a state at 1000 sets 700, and a
  // later one at 900 leaves it there.
  if (!fLocked) fExpiryTime = std::max(fExpiryTime, state.timestamp - static_cast<double>(fMotionTimeout));
  FILTER_LOG("Motion added %d, %f\n", static_cast<int>(state.type), state.startTime);
  fMotionStates.push_back(state);
  // The overdue loop below does no lookup, so with end() here map() gives overdue confused states
  // the default, even if a scored location exists.
  resetCurrentLocation();

  const double oldest = GXCommonGetMachContinuousTimeSeconds() - static_cast<double>(fMotionMaximumTimeout);
  while (!fMotionStates.empty() && fMotionStates.front().timestamp < oldest) {
    const MotionState& front = fMotionStates.front();
    FILTER_LOG("%f Motion removed (Maximum timeout exceeded) %d\n", front.startTime, static_cast<int>(front.type));
    result.push_back(map(front));
    fMotionStates.pop_front();
  }

  while (!fMotionStates.empty()) {
    // This reference dies at pop_front(), so the mapped copy must be in result before the pop.
    const MotionState& front = fMotionStates.front();
    findCurrentLocation(front);
    if (isReady(front)) {
      emit(result, map(front), "ready");
    } else if (isExpired(front)) {
      emit(result, map(front), "expired");
    } else {
      // One unready state blocks everything behind it, even states that are ready, which keeps the
      // output in queue order.
      break;
    }
    fMotionStates.pop_front();
  }
  return result;
}

std::vector<GXWifiMotionStateFilter::MotionState> GXWifiMotionStateFilter::flush(double time) {
  FILTER_LOG("Flushing filter.\n");
  if (fMotionStates.empty()) return {};
  // The copy goes through insert() like a new state: time 1000 moves an unlocked expiry to 700
  // with the default timeout. The copy may itself stay held, so a flush need not empty the queue.
  MotionState copy = fMotionStates.back();
  copy.timestamp = time;
  copy.startTime += 0.000001;
  return insert(copy);
}
