#include "geofixd/Daemon/Providers/Location/GXBatchedLocations.h"

#include "geofixd/Shared/GXLogInterface.h"

GXBatchedLocations::GXBatchedLocations(int32_t count)
    : fCount(count < 0 ? 0 : count), fLocations(static_cast<size_t>(fCount)),
      fPrivateLocations(static_cast<size_t>(fCount)) {}

GXBatchedLocations::GXBatchedLocations(const GXClientLocation* locations, int32_t count)
    : fCount(count < 0 || locations == nullptr ? 0 : count) {
  if (fCount > 0) fLocations.assign(locations, locations + fCount);
}

bool GXBatchedLocations::checkOrder() const {
  // Every pair out of order is reported, not only the first.
  bool ordered = true;
  for (size_t i = 1; i < fLocations.size(); ++i) {
    if (fLocations[i].timestamp < fLocations[i - 1].timestamp) {
      GXLOG_ERROR("Batched locations are supposed to be ordered from oldest to more recent,t0,%lf,t1,%lf\n",
                  fLocations[i - 1].timestamp, fLocations[i].timestamp);
      ordered = false;
    }
  }
  return ordered;
}
