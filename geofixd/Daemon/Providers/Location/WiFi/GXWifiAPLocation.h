// GXWifiAPLocation: the location of one Wi-Fi access point as every
// positioning path handles it (cache rows, downloaded tiles, scans).
//
// A plain value: where it stands and how sure that is, its reach, channel and
// information bits (bit 0: it moves), when the location was obtained
// (queryTimestamp: the server answer's time or the tile's generation time),
// the server's score (kUninitializedScore when none; tiles give 64), and,
// once a scan saw it, the RSSI, channel and scan time. locationWasFoundInTile
// marks a record read from a downloaded tile.
//
// No lock, no shared state: copy freely, any thread.
//
//   GXWifiAPLocation ap(mac, lat, lon, alt, 30, -1, 60, 6, 0, queried, 80);
//   if (ap.isValid() && ap.hasScore()) use(ap.score());
//   GXLOG("Generic", kGXLogStatus, "%s\n", ap.toString(now).c_str());
#pragma once

#include <cstdint>
#include <string>

#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXMacAddress.h"

class GXWifiAPLocation {
 public:
  static constexpr int32_t kUninitializedScore = -1;

  struct RuntimeMetadata {
    bool locationWasFoundInTile = false;
  };

  GXWifiAPLocation(transit::GXMacAddress mac, double latitude, double longitude, double altitude,
                   double horizontalAccuracy, double verticalAccuracy, int32_t reach, int32_t channel,
                   int32_t infoMask, double queryTimestamp, int32_t score);
  explicit GXWifiAPLocation(transit::GXMacAddress mac);
  GXWifiAPLocation(transit::GXMacAddress mac, int32_t rssi, int32_t channel, double scanTimestamp);

  void setScanData(int32_t rssi, int32_t channel, double scanTimestamp);
  bool isMoving() const { return (infoMask & 1) != 0; }
  // Latitude in [-90, 90], longitude in [-180, 180], accuracy above -1 (NaN
  // fails every test).
  bool isValid() const;
  bool hasScore() const { return fScore != kUninitializedScore; }
  // Only for scored records: a record without a score ends the process.
  int32_t score() const;
  int32_t rawScore() const { return fScore; }
  std::string toString(double now) const;
  void serializeJson(GX::Log::JSON::value_ostream& slot) const;

  transit::GXMacAddress mac;
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  double horizontalAccuracy = -1;
  double verticalAccuracy = -1;
  int32_t reach = -1;
  int32_t channel = -1;
  int32_t infoMask = 0;
  double queryTimestamp = 0;
  int32_t rssi = 0;
  int32_t fScore = kUninitializedScore;
  double scanTimestamp = 0;
  RuntimeMetadata runtimeMetadata;
};

inline void write_value(GX::Log::JSON::value_ostream& slot, const GXWifiAPLocation& location) {
  location.serializeJson(slot);
}
