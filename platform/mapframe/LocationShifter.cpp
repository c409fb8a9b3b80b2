#include "platform/mapframe/LocationShifter.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <string>

namespace plat::mapframe {

namespace {

std::mutex& regionMutex() {
  static std::mutex m;
  return m;
}

// Null while no region is configured.
std::shared_ptr<const Region>& currentRegion() {
  static std::shared_ptr<const Region> region;
  return region;
}

std::shared_ptr<const Region> snapshot() {
  std::lock_guard<std::mutex> lock(regionMutex());
  return currentRegion();
}

bool contains(const Region& r, double latitude, double longitude) {
  return latitude >= r.south && latitude <= r.north && longitude >= r.west && longitude <= r.east;
}

}  // namespace

Status LocationShifter::configure(const Region& region) {
  const double values[] = {region.south, region.west, region.north, region.east, region.latitudeOffset,
                           region.longitudeOffset};
  Status refusal;
  for (double v : values) {
    if (!std::isfinite(v)) {
      refusal = invalidArgumentError("map frame region has a value that is not finite");
      break;
    }
  }
  if (refusal.ok() && (region.south > region.north || region.west > region.east))
    refusal = invalidArgumentError("map frame region corners are out of order");
  std::lock_guard<std::mutex> lock(regionMutex());
  if (!refusal.ok()) {
    currentRegion().reset();
    return refusal;
  }
  currentRegion() = std::make_shared<const Region>(region);
  return Status();
}

void LocationShifter::clear() {
  std::lock_guard<std::mutex> lock(regionMutex());
  currentRegion().reset();
}

bool LocationShifter::isLocationShiftRequiredForCoordinate(double latitude, double longitude) {
  auto region = snapshot();
  return region && contains(*region, latitude, longitude);
}

Status LocationShifter::shiftCoordinate(double latitude, double longitude, double accuracy,
                                        ShiftedCoordinate& shifted) const {
  auto region = snapshot();
  if (!region) return failedPreconditionError("no shifted map frame on this platform");
  if (!contains(*region, latitude, longitude)) return failedPreconditionError("coordinate outside the shifted region");
  shifted.latitude = latitude + region->latitudeOffset;
  shifted.longitude = longitude + region->longitudeOffset;
  shifted.accuracy = accuracy;
  return Status();
}

}  // namespace plat::mapframe
