/*
 * Runs the monitored fences through four stages inside one static call: a combined list, one
 * calculator per combined fence, a group step that fills an entry map and an exit map, and the
 * filters that write those maps to the caller's vectors. The calculators stay in the group until
 * the end, because the last loop reads their chosen access points to decide which fences need a
 * download. Exit networks are written before entry networks, since the number of exit map records
 * visited decides whether entries are given at all. Nothing is kept between calls.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifiLogic.h"

#include <cmath>
#include <optional>

#include "geofixd/Daemon/Providers/Location/Fence/GXWifiFenceCalculator.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXFenceManager_Type;

namespace {

// Fence descriptions, fixes and access point locations: the log file only.
#define WLOG_AT(category, level, ...)                                          \
  do {                                                                         \
    if (GXLogIsEnabled((category), (level)))                                   \
      GXLogPrint((category), true, (level), __PRETTY_FUNCTION__, __VA_ARGS__); \
  } while (0)
// The arguments sit inside the level check, so description strings passed here are built only when
// that level is enabled.
#define WLOG(...) WLOG_AT("Generic", kGXLogStatus, __VA_ARGS__)
#define WLOG_WARNING(...) WLOG_AT("Generic", kGXLogWarning, __VA_ARGS__)

// Position and accuracy are dropped, and the fields not set here, such as rssi, keep the defaults
// of the record type.
GXWifiService_Type::AccessPoint networkOf(const GXWifiAPLocation& ap) {
  GXWifiService_Type::AccessPoint out;
  out.mac = ap.mac.toCompactString();
  out.channel = ap.channel;
  return out;
}

// Bit 0x02 of the first octet, which sits in bits 40-47.
bool isLocallyAdministered(const GXWifiAPLocation& ap) { return (ap.mac.value() & (uint64_t{0x02} << 40)) != 0; }

}  // namespace

void GXFenceMonitorWifiLogic::calculateAPsForFences(
    GXWifiAccessPointLocationService& service, const MonitoredFences& fences,
    const GXWifiService_Type::AssociationState& association, const GXTypeLocation& location,
    std::vector<GXWifiService_Type::AccessPoint>& entryNetworks,
    std::vector<GXWifiService_Type::AccessPoint>& exitNetworks,
    const std::vector<GXWifiService_Type::AccessPoint>& visible, double maximum, bool& isContinuousMonitoringNeeded,
    const DownloadRequest& downloadRequest) {
  isContinuousMonitoringNeeded = false;
  // Only the entry list is emptied. Exit networks are appended to what the caller passes in, and
  // the total check further down counts those earlier records too.
  entryNetworks.clear();

  CombinedFencesList combined;
  // The map stores "watched for an entry" while the combined list takes "is exit", hence the
  // negation.
  for (const auto& [fence, forEntry] : fences) GXWifiFenceCalculator::addFenceToCombinedList(combined, fence, !forEntry);
  GXWifiFenceCalculator::finalizeCombinedFencesList(combined);
  GXLOG("Generic", kGXLogStatus, "Fence: combined fences, %lu, fences to, %lu, fences\n",
        static_cast<unsigned long>(fences.size()), static_cast<unsigned long>(combined.size()));

  GXWifiFenceCalculator::Group group;
  group.reserve(combined.size());
  // Becomes true only when an exit fence was calculated successfully; an exit fence that failed
  // does not bring the associated access point into the selection.
  bool exitFence = false;
  for (const CombinedFence& c : combined) {
    WLOG("Fence: combined, isExit, %d, %s\n", c.isExit, c.description().c_str());
    const Fence& part = c;
    // The calculator is built in place and removed again when it fails, so the group step and the
    // download loop see successful calculators only. A fence that was calculated but found no
    // access points stays in the group.
    group.emplace_back(0, -1);
    if (group.back().calculate(service, part, c.isExit, false)) {
      exitFence = exitFence || c.isExit;
      WLOG_AT("FENCE", kGXLogStatus, "Fence: Calculator for %s/%s returned %ld desired APs for %s\n",
              GXLogBounded(c.bundleId).c_str(), GXLogBounded(c.name).c_str(),
              static_cast<long>(group.back().fChosenAPs.size()), c.isExit ? "exit" : "entry");
    } else {
      GXLOG_ERROR("Fence: Failed to calculate fence %s\n", c.label().c_str());
      for (const Fence& member : c.fences) GXLOG_ERROR("Fence: combined fence, %s\n", member.label().c_str());
      group.pop_back();
    }
  }

  std::optional<GXWifiService_Type::AccessPoint> associated;
  // The joined network matters for exits only. With an empty MAC the optional stays unset, and the
  // group step runs as if the device were not associated.
  if (association.associated && exitFence) {
    if (association.accessPoint.mac.empty()) {
      GXLOG_ERROR("Fence: Invalid associated AP, mac, %s, channel, %d!\n", "", association.accessPoint.channel);
    } else {
      GXLOG("Generic", kGXLogStatus, "Fence: Using associated AP %s, channel %d for exit\n",
            GXLogBounded(association.accessPoint.mac).c_str(), association.accessPoint.channel);
      associated = association.accessPoint;
    }
  } else {
    GXLOG("Generic", kGXLogStatus, "Fence: Not associated, or not monitoring for exit, %d, %d\n",
          association.associated, exitFence);
  }

  GXWifiFenceCalculator::sortCalculatorGroup(location, group);
  WLOG("Fence: calculateGroup, currentLocation, %s\n", GXTypeLocationDescription(location).c_str());

  // The budget is the maximum cut to a count; a maximum that is not a
  // positive number gives none.
  const uint32_t budget = maximum >= 1 ? static_cast<uint32_t>(std::fmin(maximum, 4294967295.0)) : 0;
  // Both maps are keyed by MAC text, and walking them in key order is what gives the output lists
  // their order.
  GXWifiFenceCalculator::APLocationMap entryMap, exitMap;
  const bool ok = GXWifiFenceCalculator(0, -1).calculateGroup(service, group, budget, visible, associated, entryMap,
                                                              exitMap, location, 0.97);
  isContinuousMonitoringNeeded = !ok;
  GXLOG("Generic", kGXLogStatus, "Fence: isContinuousMonitoringNeeded = %d\n", isContinuousMonitoringNeeded);
  if (isContinuousMonitoringNeeded)
    GXLOG("Generic", kGXLogWarning, "Fence: Continuous monitoring is needed in order to supported the monitored fences\n");

  exitNetworks.reserve(exitNetworks.size() + exitMap.size());
  // Counts the map records looked at, not the networks written. With a maximum of 2 and an exit
  // map of one ordinary and one locally administered access point, both are visited, one is
  // written, and visited ends at 2, so the entry step is skipped. The negated comparison also ends
  // the loop at once when the maximum is NaN.
  double visited = 0;
  for (const auto& [key, ap] : exitMap) {
    if (!(visited < maximum)) break;
    visited += 1;
    const bool local = isLocallyAdministered(ap);
    WLOG("Fence: WifiFenceCalculator: Adding exit AP, mac, %s, hAcc, %.2lf, channel, %d, location, %12.8lf, %12.8lf, "
         "isLocallyAdministered, %d\n",
         key.c_str(), ap.horizontalAccuracy, ap.channel, ap.latitude, ap.longitude, local);
    if (local) {
      GXLOG("Generic", kGXLogWarning, "Fence: WifiFenceCalculator: ignoring locally administered AP, %s\n", key.c_str());
      continue;
    }
    exitNetworks.push_back(networkOf(ap));
  }
  // The entry loop does not count against the maximum itself. It relies on the single budget
  // calculateGroup was given for both maps; the check after it only logs an excess and removes
  // nothing.
  if (visited < maximum) {
    entryNetworks.reserve(entryMap.size());
    for (const auto& [key, ap] : entryMap) {
      // Channels 1 to 14 are the 2.4 GHz band, so an access point on channel 149 is dropped here,
      // although the exit loop above would keep it.
      if (ap.channel >= 1 && ap.channel <= 14) {
        WLOG("Fence: WifiFenceCalculator: Adding entry AP, mac, %s, hAcc, %.2lf, channel, %d, location, %12.8lf, "
             "%12.8lf\n",
             key.c_str(), ap.horizontalAccuracy, ap.channel, ap.latitude, ap.longitude);
        entryNetworks.push_back(networkOf(ap));
      } else {
        GXLOG("Generic", kGXLogStatus, "Fence: WifiFenceCalculator: Skipped non-2GHz AP, channel, %d, mac, %s\n",
              ap.channel, key.c_str());
      }
    }
  }
  const size_t total = entryNetworks.size() + exitNetworks.size();
  if (static_cast<double>(total) > maximum)
    GXLOG_ERROR("Fence: Fence calculator returned more APs (%zu) than maximum (%lf)\n", total, maximum);
  // This only warns; the exit networks already chosen are still returned.
  if (exitFence && visible.empty())
    GXLOG("Generic", kGXLogWarning, "Fence: no visible APs, can't use PNO for exit criteria, exitAPs, %lu\n",
          static_cast<unsigned long>(exitNetworks.size()));

  for (const GXWifiFenceCalculator& c : group) {
    // The test for empty scores must come before front(), which is undefined on an empty vector. A
    // best score that covers zero access points counts as having none.
    const bool none = c.fChosenAPs.empty() || c.fChosenAPsScores.empty() || c.fChosenAPsScores.front().numOfAps == 0;
    if (!none) continue;
    WLOG("Fence: request a download for, %s, fChosenAPs, %lu\n", c.fFence.description().c_str(),
         static_cast<unsigned long>(c.fChosenAPs.size()));
    // An empty callback is allowed and skipped, since calling an empty std::function would throw.
    if (downloadRequest) downloadRequest(c.fFence);
  }
  GXLOG("Generic", kGXLogStatus, "Fence: calculateAPsForFences end\n");
}
