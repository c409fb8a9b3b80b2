#include "geofixd/Daemon/Providers/Location/Tiles/GXTileDownloadPolicy.h"

#include <cmath>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
constexpr double kForgetFailureAfter = 900;
constexpr double kBackOffPerFailure = 10;
}  // namespace

GXTileDownloadPolicy::GXTileDownloadPolicy(std::shared_ptr<GXSilo> silo_) : silo(std::move(silo_)) {
  GXASSERT(silo != nullptr);
}

void GXTileDownloadPolicy::recordSuccess() {
  silo->assertInside();
  lastFailureTime = -1;
  failureCount = 0;
}

void GXTileDownloadPolicy::recordFailure(double now) {
  silo->assertInside();
  lastFailureTime = now;
  ++failureCount;
}

bool GXTileDownloadPolicy::isDownloadAllowed(double now, double coolOff) const {
  silo->assertInside();
  if (lastFailureTime == -1) return true;
  // Measured either way: after the clock is set back the failure would
  // otherwise hold every retry until the clock caught up with it.
  if (std::fabs(now - lastFailureTime) >= kForgetFailureAfter) return true;
  return now >= lastFailureTime + coolOff + kBackOffPerFailure * static_cast<double>(failureCount);
}
