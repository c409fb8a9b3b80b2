// GXWifiService_Type: the value types of the Wi-Fi service: the access point
// record, scan types, notifications and their data, association state and
// registration information, and the JSON form of an access point for the
// state logs.
//
// Contract: plain values copied freely; no locking. The one process-wide
// value, the blocked access point list read from the daemon settings key
// "WifiBlackListedAp", is written once by the Wi-Fi service at construction
// in its silo and read afterwards.
//
//   GXWifiService_Type::AccessPoint ap;
//   ap.mac = "0:11:22:33:44:55"; ap.ssid = "home"; ap.rssi = -60;
//   GX::Log::writeRecord("WIFI", kGXLogStatus, __PRETTY_FUNCTION__, 0, "ap",
//                        [&](GX::Log::JSON::object_ostream& r) { r.write("ap", ap); });
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GX::Log::JSON {
class value_ostream;
}

namespace GXWifiService_Type {

struct AccessPoint {
  std::string mac;
  std::string ssid;
  int32_t rssi = -100;
  int32_t mode = -1;
  int32_t channel = -1;
  double age = -1.0;
  double timestamp = -1.0;

  // Back to the defaults (the strings keep their storage).
  void reset();
  // Sets age (seconds since the sighting). A negative one, which would stamp
  // the sighting ahead of now and keep it in the scan caches until then, is
  // taken as seen now, with a WARNING; the access point itself is sound.
  void setAgeOfSighting(double seconds);
  bool operator==(const AccessPoint&) const = default;

  // One JSON object: "mac", "ssid", "rssi", "mode", "channel", "age",
  // "timestamp", in this order. The object is closed also when a member fails.
  static void writeJson(GX::Log::JSON::value_ostream& slot, const AccessPoint& ap);
};
using AccessPointVector = std::vector<AccessPoint>;

// The JSON writer's hook for access points in members and arrays.
void write_value(GX::Log::JSON::value_ostream& slot, const AccessPoint& ap);

enum ScanType : uint8_t {
  kScanTypeHarvest2GhzSet1 = 0,
  kScanTypeHarvest2GhzSet2 = 1,
  kScanTypeHarvest5GhzSet1 = 2,
  kScanTypeHarvest5GhzSet2 = 3,
  kScanTypeHarvest5GhzSet3 = 4,
  kScanTypeCached = 5,
  kScanTypeLowPriority = 6,
  kScanTypeChannel = 7,
  kScanTypeFast = 8,
  kScanTypeStage1 = 9,
  kScanTypeStage2 = 10,
  kScanTypeThorough = 11,
  kScanTypeNormal = 12,
  kScanTypeExhaustive = 13,
  kScanTypePassive = 14,
  kScanTypePassiveExhaustive = 15,
  kScanTypeCount = 16,
  kScanTypeNone = 255,  // no scan type in the service's own state
};
// The name of a scan type; "-" above 15.
const char* scanTypeToString(int scanType);

enum Notification : int {
  kNotificationAvailable = 0,
  kNotificationPower = 1,
  kNotificationScanReady = 2,
  kNotificationScan = 3,
  kNotificationScanError = 4,
  kNotificationScanErrorBusy = 5,
  kNotificationLinkStatus = 6,
  kNotificationRoam = 7,
  kNotificationSimulation = 8,
  kNotificationBgEntry = 9,
  kNotificationBgExit = 10,
  kNotificationTrackingAvailable = 11,
  kNotificationWoW = 12,
  kNotificationScanCache = 13,
  kNotificationUnthrottledScan = 14,
};
// The name of a notification (log texts only); "-" above 14.
const char* notificationToString(int notification);

struct AssociationState {
  bool associated = false;
  AccessPoint accessPoint;
};

struct NotificationData {
  bool power = false;
  ScanType scanType = kScanTypeHarvest2GhzSet1;
  AssociationState associationState;
  bool unused = false;  // no operation of the service sets it
  bool enabled = false;
  bool isInvoluntaryLinkDown = false;
};

struct RegInfo {
  int32_t rate = 3600;  // seconds between scan-buffer scans
  bool active = false;
};

// Scan counters: received scans, failures, busies, then one count per scan
// type indexed by the type's value.
struct ScanStats {
  uint32_t numOfReceivedScans = 0;
  uint32_t numOfScanErrors = 0;
  uint32_t numOfScanBusies = 0;
  uint32_t numOfScan[kScanTypeCount] = {};

  // "scanStats, numOfScan, S1, <n>, S2, <n>, Fast, <n>, Cached, <n>,
  // numOfScanErrors, <n>, numOfScanBusies, <n>, numOfReceivedScans, <n>"
  std::string toString() const;
};

// The blocked access point list ("WifiBlackListedAp"), empty at start.
std::string& blackListedAccessPoints();

}  // namespace GXWifiService_Type
