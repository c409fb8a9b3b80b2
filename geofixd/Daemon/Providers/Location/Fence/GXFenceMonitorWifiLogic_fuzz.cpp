// The access point choice driven by generated access point sets around
// generated fences: a header (flags, maximum, the fix's accuracy), then
// 8-byte records: a fence (offset north and east in 10 m, radius in 4 m,
// entry or exit), an access point seen by the scan (MAC, channel, RSSI) or
// an access point the location data places near a fence (offset, channel,
// accuracy, score, moving). The selection answers within its bounds: the
// two lists within the maximum, an access point in at most one map, chosen
// indexes within the scores.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifiLogic.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXWifiFenceCalculator.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"

namespace {

constexpr double kLat = 37.3318;
constexpr double kLon = -122.0312;
constexpr double kMetresPerDegree = 111000.0;

struct Input {
  GXFenceMonitorWifiLogic::MonitoredFences fences;
  std::vector<GXFenceManager_Type::Fence> order;
  std::vector<GXWifiService_Type::AccessPoint> seen;
  std::vector<GXWifiAPLocation> nearby;
  GXWifiService_Type::AssociationState association;
  GXTypeLocation location;
  double maximum = 180;
};

std::string macText(const uint8_t* b) {
  char text[32];
  std::snprintf(text, sizeof text, "%x:%x:%x:%x:%x:%x", b[0], b[1], b[2], b[3], 0, b[4]);
  return text;
}

Input parse(const uint8_t* data, size_t size) {
  Input in;
  if (size < 4) return in;
  const uint8_t flags = data[0];
  in.maximum = (flags & 0x01) ? data[1] : 180;
  if (flags & 0x02) in.maximum = std::nan("");
  in.location.coordinate = {kLat, kLon};
  in.location.rawCoordinate = in.location.coordinate;
  in.location.horizontalAccuracy = (flags & 0x04) ? data[2] : -1;
  in.association.associated = (flags & 0x08) != 0;
  in.association.accessPoint.mac = (flags & 0x10) ? std::string() : "0:1b:63:0:0:" + std::to_string(data[3] % 100);
  in.association.accessPoint.channel = static_cast<int8_t>(data[3]);
  for (size_t at = 4; at + 8 <= size; at += 8) {
    const uint8_t* r = data + at;
    switch (r[0] % 3) {
      case 0: {
        const double north = static_cast<int8_t>(r[1]) * 10.0, east = static_cast<int8_t>(r[2]) * 10.0;
        GXFenceManager_Type::Fence f("com.example.fuzz", "f" + std::to_string(at), kLat + north / kMetresPerDegree,
                                     kLon + east / kMetresPerDegree, r[3] * 4.0, 10);
        if (r[5] & 1) f.effectiveDistance = r[3] * 4.0;  // below the usual floor too
        in.fences.insert_or_assign(f, (r[4] & 1) != 0);
        in.order.push_back(f);
        break;
      }
      case 1: {
        GXWifiService_Type::AccessPoint ap;
        ap.mac = macText(r + 1);
        ap.channel = static_cast<int8_t>(r[6]);
        ap.rssi = -static_cast<int32_t>(r[7]);
        in.seen.push_back(ap);
        break;
      }
      default: {
        const double north = static_cast<int8_t>(r[1]) * 2.0, east = static_cast<int8_t>(r[2]) * 2.0;
        GXWifiAPLocation ap(transit::GXMacAddress((uint64_t{r[3]} << 40) | (uint64_t{r[4]} << 8) | at),
                            kLat + north / kMetresPerDegree, kLon + east / kMetresPerDegree, 0, r[5] * 4.0, -1,
                            r[7] * 4, static_cast<int8_t>(r[6]), r[7] & 1, 0, r[7]);
        in.nearby.push_back(ap);
        break;
      }
    }
  }
  return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8 * 256) return 0;
  const Input in = parse(data, size);
  // Without databases every query is empty: the calculators below bring
  // their own expected access points.
  GXWifiAccessPointLocationService service(nullptr, nullptr, nullptr);

  std::vector<GXWifiService_Type::AccessPoint> entry, exit;
  bool continuous = false;
  size_t downloads = 0;
  GXFenceMonitorWifiLogic::calculateAPsForFences(service, in.fences, in.association, in.location, entry, exit,
                                                 in.seen, in.maximum, continuous,
                                                 [&](const GXFenceManager_Type::Fence&) { ++downloads; });
  const double bound = in.maximum >= 1 ? std::floor(in.maximum) : 0;
  if (static_cast<double>(entry.size() + exit.size()) > bound) __builtin_trap();
  if (downloads > in.fences.size()) __builtin_trap();

  GXWifiFenceCalculator::Group group;
  for (size_t k = 0; k < in.order.size(); ++k) {
    GXWifiFenceCalculator c(0, -1);
    for (size_t a = k; a < in.nearby.size(); a += in.order.size()) c.fExpectedAPs.push_back(in.nearby[a]);
    if (c.calculate(service, in.order[k], !in.fences.at(in.order[k]), false)) group.push_back(std::move(c));
  }
  GXWifiFenceCalculator::sortCalculatorGroup(in.location, group);
  GXWifiFenceCalculator::APLocationMap entryMap, exitMap;
  const uint32_t budget = static_cast<uint32_t>(bound);
  std::optional<GXWifiService_Type::AccessPoint> associated;
  if (in.association.associated) associated = in.association.accessPoint;
  GXWifiFenceCalculator(0, -1).calculateGroup(service, group, budget, in.seen, associated, entryMap, exitMap,
                                              in.location, 0.97);
  if (entryMap.size() + exitMap.size() > budget) __builtin_trap();
  for (const auto& [key, ap] : entryMap)
    if (exitMap.count(key) != 0) __builtin_trap();
  for (const GXWifiFenceCalculator& c : group) {
    if (c.fChosenScoreIndex >= static_cast<int32_t>(c.fChosenAPsScores.size())) __builtin_trap();
    if (c.fChosenAPs.size() > c.fExpectedAPs.size() || c.fChosenAPs.size() > 180) __builtin_trap();
    for (const auto& s : c.fChosenAPsScores)
      if (!(s.min >= 0 && s.max <= 1 && s.avg >= s.min - 1e-9 && s.avg <= s.max + 1e-9)) __builtin_trap();
  }
  return 0;
}
