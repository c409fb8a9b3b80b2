#include "geofixd/Daemon/Core/GXAccuracyReduction.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/plist/Plist.h"
#include "platform/text/Format.h"

namespace {

constexpr double kCacheMaxAge = 604800.0;     // 7 days
constexpr double kCacheMaxDistance = 500.0;   // metres
constexpr double kWideningFactor = 5000000000.0;
// Steps outside these bounds (degrees) would turn coordinates into infinities
// or noise: such rows are skipped.
constexpr double kMinimumStep = 1e-9;
constexpr double kMaximumStep = 180.0;

bool parseDecimal(const std::string& text, int64_t& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

std::string describeKeys(const std::vector<std::string>& keys) {
  plat::ValueRef array = plat::Value::array();
  for (const std::string& key : keys) array->append(plat::Value::string(key));
  return plat::text::describe(*array);
}


}  // namespace

// The "original" and "reduced" records carry the precise position: they go to
// the daemon's own log only, never the system log.

GXAccuracyReduction::GXAccuracyReduction()
    : fAccessPointLocationService(std::make_unique<GXWifiAccessPointLocationService>(nullptr, nullptr, nullptr)) {}

GXAccuracyReduction::~GXAccuracyReduction() = default;

void GXAccuracyReduction::setAccessPointLocationService(std::unique_ptr<GXWifiAccessPointLocationService> service) {
  fAccessPointLocationService = std::move(service);
}

std::string GXAccuracyReduction::mapFilePath() { return GXDaemonCache::getFrameworkSupportDirectory() + "DARmap.plist"; }

bool GXAccuracyReduction::readMap() {
  std::string path = mapFilePath();
  if (loadMap(plat::plist::readFile(path))) return true;
  GXLOG_ERROR("DAR: could not read map file %s\n", path.c_str());
  return false;
}

bool GXAccuracyReduction::loadMap(const plat::ValueRef& map) {
  std::vector<std::pair<int64_t, std::string>> keyed;
  std::vector<std::pair<int64_t, double>> bands;
  if (map && map->is(plat::Kind::Dictionary)) {
    for (const auto& [key, value] : map->entries()) {
      int64_t count = 0;
      double step = 0;
      if (!parseDecimal(key, count) || !value || !value->numberAs(step) || !(step >= kMinimumStep && step <= kMaximumStep)) {
        GXLOG("Generic", kGXLogWarning, "DAR: skipping map entry %s\n", key.c_str());
        continue;
      }
      keyed.emplace_back(count, key);
      bands.emplace_back(count, step);
    }
  }
  if (bands.empty()) return false;
  // Equal counts compare equal: keep their file order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::stable_sort(bands.begin(), bands.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  fDarMap = map;
  fDarBands = std::move(bands);
  fDarSortedKeys.clear();
  for (auto& entry : keyed) fDarSortedKeys.push_back(std::move(entry.second));
  GXLOG("Generic", kGXLogStatus, "DAR map: %s\n", plat::text::describe(*fDarMap).c_str());
  GXLOG("Generic", kGXLogStatus, "DAR map sorted keys: %s\n", describeKeys(fDarSortedKeys).c_str());
  return true;
}

double GXAccuracyReduction::quantizationForCount(int count) const {
  auto it = std::lower_bound(fDarBands.begin(), fDarBands.end(), int64_t(count),
                             [](const auto& band, int64_t value) { return band.first < value; });
  // The band is the largest key not above the count; below the smallest key,
  // the smallest key's band.
  if ((it == fDarBands.end() || it->first != count) && it != fDarBands.begin()) --it;
  return it->second;
}

void GXAccuracyReduction::reduceAccuracy(GXTypeLocation& location) {
  double q = kDefaultQuantization;
  bool found = false;
  if (!fDarMap && !readMap()) {
    GXLOG("Generic", kGXLogWarning, "DAR: applying default quantization %f\n", q);
    found = true;
  }
  // Every status record of one call shares one level check: this runs for
  // each fix of the client.
  const bool logged = GXLogIsEnabled("Generic", kGXLogStatus);
  if (!found && fDarLastLocation.horizontalAccuracy != -1 &&
      std::fabs(fDarLastLocation.timestamp - location.timestamp) <= kCacheMaxAge &&
      GXDistanceCalc::distanceBetween(fDarLastLocation.coordinate.latitude, fDarLastLocation.coordinate.longitude,
                                      location.coordinate.latitude, location.coordinate.longitude) <=
          kCacheMaxDistance) {
    q = fDarLastQuantization;
    if (logged) {
      GXLogPrint("Generic", false, kGXLogStatus, __PRETTY_FUNCTION__, "DAR: applying cached quantization %f\n", q);
    }
    found = true;
  }
  if (!found) {
    int count = fAccessPointLocationService->countAccessPointsInWifiTileForCoordinate(location.coordinate);
    q = quantizationForCount(count);
    if (logged) {
      GXLogPrint("Generic", false, kGXLogStatus, __PRETTY_FUNCTION__,
                 "DAR: applying new quantization %f based on ap count %d\n", q, count);
    }
    if (count != 0) {
      fDarLastLocation = location;
      fDarLastQuantization = q;
    }
  }
  if (logged) {
    GXLogPrint("Generic", true, kGXLogStatus, __PRETTY_FUNCTION__, "DAR: original location: %.8f, %.8f, %.2f\n",
               location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy);
  }
  // std::round takes halves away from zero.
  const double latitude = q * std::round(location.coordinate.latitude / q);
  const double longitude = q * std::round(location.coordinate.longitude / q);
  // A step that does not divide 90 or 180 can snap past a pole or the
  // antimeridian; the nearest valid coordinate is as coarse.
  const GXClientLocationCoordinate snapped{std::clamp(latitude, -90.0, 90.0), std::clamp(longitude, -180.0, 180.0)};
  // Both coordinates are written from `snapped`: reading the record's
  // coordinate back right after its halves were stored one by one stalls on
  // store forwarding, on the path every reduced fix takes.
  location.coordinate = snapped;
  location.horizontalAccuracy =
      std::sqrt(location.horizontalAccuracy * location.horizontalAccuracy + q * q * kWideningFactor);
  // The record also carries the unfiltered position, which would hand the
  // precise fix straight back to the client; it gets the coarse one instead.
  location.rawCoordinate = snapped;
  location.rawCourse = -1;
  if (logged) {
    GXLogPrint("Generic", true, kGXLogStatus, __PRETTY_FUNCTION__, "DAR:  reduced location: %.8f, %.8f, %.2f\n",
               location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy);
  }
}
