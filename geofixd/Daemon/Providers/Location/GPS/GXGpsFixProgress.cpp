/*
 * Turns satellite signals and elapsed time into an environment class and a fix probability. The
 * classifier returns its class without storing it, so the owner must set environment and
 * environmentTime itself before the probability can follow from them. Both calculations read the
 * current time through now(), and the probability call can also change the fix and aiding state.
 */
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsFixProgress.h"

#include <algorithm>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
double now() { return GXCommonGetCurrentReferenceTime(); }
}  // namespace

int GXGpsFixProgress::classifyEnvironment() {
  // An early call returns before the satellite summary is touched, so the three counters keep
  // their previous values.
  if (now() - startTime < 15) return kEnvUnknown;
  int32_t n = 0, sum = 0, maximum = 0;
  for (const Satellite& s : satellites) {
    if (s.svid == 0) continue;
    ++n;
    sum += s.cno;
    maximum = std::max<int32_t>(maximum, s.cno);
  }
  // The thresholds use this untruncated mean, while meanSignal drops the fraction: 157 over 5
  // satellites is 31.4, stored as 31.
  const float mean = n > 0 ? static_cast<float>(sum) / static_cast<float>(n) : 0.0f;
  satelliteCount = n;
  meanSignal = static_cast<int32_t>(mean);
  maxSignal = maximum;
  if (n == 0) return kEnvBlocked;
  if (n < 3) return kEnvDeepIndoor;
  if (n < 5) return maximum <= 31 ? kEnvDeepIndoor : kEnvIndoor;
  if (mean >= 31) return kEnvOutdoor;
  return maximum <= 36 ? kEnvIndoor : kEnvUrban;
}

double GXGpsFixProgress::getFixProbability() {
  const double t = now();
  if (lastFixTime > 0) {
    const double since = t - lastFixTime;
    if (since < 3) return 0.99;
    // An expired fix turns both aiding flags on, so the next search starts from the aided values.
    // This call still returns -1; the next one uses the environment.
    if (since >= 30) {
      aidingA = aidingB = true;
      lastFixTime = -1;
    }
    return -1;
  }
  const bool aided = aidingA && aidingB;
  double start = 0, floor = 0;
  switch (environment) {
    case kEnvOutdoor: start = 0.99, floor = 0.05; break;
    case kEnvUrban: start = aided ? 0.99 : 0.8, floor = 0.05; break;
    case kEnvIndoor: start = aided ? 0.7 : 0.3, floor = 0.01; break;
    case kEnvDeepIndoor: start = aided ? 0.5 : 0.1, floor = 0.01; break;
    case kEnvBlocked: start = 0.01, floor = 0.01; break;
    default: return -1;
  }
  const double d = t - environmentTime;
  if (d < 30) return start;
  // Outdoors after 90 s this gives 0.99 - 0.01 * 60 = 0.39; after 200 s the difference is negative
  // and the floor 0.05 applies.
  return std::max(floor, start - 0.01 * (d - 30));
}

void GXGpsFixProgress::markStart() { startTime = now(); }

void GXGpsFixProgress::reset() {
  lastFixTime = -1;
  startTime = -1;
  aidingA = aidingB = false;
  satelliteCount = meanSignal = maxSignal = 0;
  std::fill(std::begin(satellites), std::end(satellites), Satellite{});
}

uint32_t GXGpsFixProgress::getEnvironment() { return environment; }

void GXGpsFixProgress::hasAiding(bool a, bool b) {
  aidingA = a;
  aidingB = b;
  GXLOG("Generic", kGXLogStatus, "Set has aiding %d %d\n", a ? 1 : 0, b ? 1 : 0);
}

void GXGpsFixProgress::markFix() { lastFixTime = now(); }

const char* GXGpsFixProgress::environmentName(uint32_t value) {
  switch (value) {
    case kEnvUnknown: return "ENV_UNKNOWN";
    case kEnvOutdoor: return "ENV_OUTDOOR";
    case kEnvUrban: return "ENV_URBAN";
    case kEnvIndoor: return "ENV_INDOOR";
    case kEnvDeepIndoor: return "ENV_DEEP_INDOOR";
    case kEnvBlocked: return "ENV_BLOCKED";
    default: return "default";
  }
}

void GXGpsFixProgress::stats() {
  GXLOG("Generic", kGXLogStatus, "%s %f %d %d %d\n", environmentName(environment), startTime, satelliteCount,
        meanSignal, maxSignal);
}
