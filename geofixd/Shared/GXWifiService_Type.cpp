/*
 * Resets, corrects, serialises and names the plain values that the Wi-Fi service hands around. An
 * access point reaches the JSON writer through the free write_value, which passes it on to
 * AccessPoint::writeJson. The two name functions index fixed tables by the enum's number, so a
 * table, its bound and its enum have to change together.
 */
#include "geofixd/Shared/GXWifiService_Type.h"

#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace GXWifiService_Type {

void AccessPoint::reset() {
  mac.clear();
  ssid.clear();
  rssi = -100;
  mode = -1;
  channel = -1;
  age = -1.0;
  timestamp = -1.0;
}

// The raw value goes into the warning, then age becomes 0.0: -30 logs -30.000. A NaN fails the
// comparison and takes the same path. The timestamp is left to the caller.
void AccessPoint::setAgeOfSighting(double seconds) {
  age = seconds;
  if (seconds >= 0) return;
  GXLOG("Wifi", kGXLogWarning, "WIFI: negative age, %.3lf, mac, %s, taken as seen now\n", seconds, mac.c_str());
  age = 0.0;
}

void AccessPoint::writeJson(GX::Log::JSON::value_ostream& slot, const AccessPoint& ap) {
  // The object writer closes "}" on destruction, also while a failure unwinds.
  GX::Log::JSON::object_ostream object = slot.object();
  object.write("mac", ap.mac, "ssid", ap.ssid, "rssi", ap.rssi, "mode", ap.mode, "channel", ap.channel, "age",
               ap.age, "timestamp", ap.timestamp);
}

void write_value(GX::Log::JSON::value_ostream& slot, const AccessPoint& ap) { AccessPoint::writeJson(slot, ap); }

const char* scanTypeToString(int scanType) {
  // Entries stand in ScanType order, so index 9 is "Stage1". kScanTypeNone, 255, lies past the
  // bound and gives "-".
  static const char* const names[] = {"Harvest2GhzSet1", "Harvest2GhzSet2", "Harvest5GhzSet1", "Harvest5GhzSet2",
                                      "Harvest5GhzSet3", "Cached",          "LowPriority",     "Channel",
                                      "Fast",            "Stage1",          "Stage2",          "Thorough",
                                      "Normal",          "Exhaustive",      "Passive",         "PassiveExhaustive"};
  return scanType >= 0 && scanType <= 15 ? names[scanType] : "-";
}

const char* notificationToString(int notification) {
  static const char* const names[] = {"Available", "Power",    "ScanReady",         "Scan",  "ScanError",
                                      "ScanErrorBusy", "LinkStatus", "Roam",        "Simulation", "BgEntry",
                                      "BgExit",    "TrackingAvailable", "WoW", "ScanCache", "UnthrottledScan"};
  return notification >= 0 && notification <= 14 ? names[notification] : "-";
}

std::string ScanStats::toString() const {
  // Four of the sixteen per-type counters are printed.
  return "scanStats, numOfScan, S1, " + std::to_string(numOfScan[kScanTypeStage1]) + ", S2, " +
         std::to_string(numOfScan[kScanTypeStage2]) + ", Fast, " + std::to_string(numOfScan[kScanTypeFast]) +
         ", Cached, " + std::to_string(numOfScan[kScanTypeCached]) + ", numOfScanErrors, " +
         std::to_string(numOfScanErrors) + ", numOfScanBusies, " + std::to_string(numOfScanBusies) +
         ", numOfReceivedScans, " + std::to_string(numOfReceivedScans);
}

std::string& blackListedAccessPoints() {
  // Built on the first call; the returned reference carries no lock.
  static std::string list;
  return list;
}

}  // namespace GXWifiService_Type
