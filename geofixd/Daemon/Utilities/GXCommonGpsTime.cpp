#include "geofixd/Daemon/Utilities/GXCommonGpsTime.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "geofixd/Daemon/Utilities/GXDaemonCache.h"

namespace {

constexpr int kDefaultLeapSeconds = 17;
constexpr char kLeapSecondsKey[] = "gpsUtcLeapSeconds";

bool isValidLeapSeconds(int seconds) { return seconds >= 1 && std::abs(seconds - kDefaultLeapSeconds) <= 19; }

std::once_flag gLeapOnce;
std::atomic<int> gLeapSeconds{kDefaultLeapSeconds};

void readStoredLeapSeconds() {
  std::call_once(gLeapOnce, [] {
    int stored = 0;
    if (GXDaemonCache::instance()->get(kLeapSecondsKey, stored, -1) && isValidLeapSeconds(stored))
      gLeapSeconds = stored;
  });
}

}  // namespace

int GXCommonGetGpsUtcLeapSeconds() {
  readStoredLeapSeconds();
  return gLeapSeconds;
}

void GXCommonSetGpsUtcLeapSeconds(int seconds) {
  if (!isValidLeapSeconds(seconds)) return;
  // Read first, so a later first get cannot bring back the stored old count.
  readStoredLeapSeconds();
  GXDaemonCache::instance()->set(kLeapSecondsKey, seconds);
  gLeapSeconds = seconds;
}

int GXCommonGetSecondsSinceTimeOfDay(unsigned hours, unsigned minutes, double seconds, double time) {
  double difference = std::fmod(time, 86400.0) - (hours * 3600.0 + minutes * 60.0 + seconds);
  if (difference < 0) difference += 86400.0;
  return static_cast<int>(difference);
}
