#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAPLocation.h"

#include <cstdio>

#include "geofixd/Shared/GXLogInterface.h"

GXWifiAPLocation::GXWifiAPLocation(transit::GXMacAddress mac_, double latitude_, double longitude_, double altitude_,
                                   double horizontalAccuracy_, double verticalAccuracy_, int32_t reach_,
                                   int32_t channel_, int32_t infoMask_, double queryTimestamp_, int32_t score_)
    : mac(mac_),
      latitude(latitude_),
      longitude(longitude_),
      altitude(altitude_),
      horizontalAccuracy(horizontalAccuracy_),
      verticalAccuracy(verticalAccuracy_),
      reach(reach_),
      channel(channel_),
      infoMask(infoMask_),
      queryTimestamp(queryTimestamp_),
      fScore(score_) {}

GXWifiAPLocation::GXWifiAPLocation(transit::GXMacAddress mac_) : mac(mac_) {}

GXWifiAPLocation::GXWifiAPLocation(transit::GXMacAddress mac_, int32_t rssi_, int32_t channel_, double scanTimestamp_)
    : mac(mac_), channel(channel_), rssi(rssi_), scanTimestamp(scanTimestamp_) {}

void GXWifiAPLocation::setScanData(int32_t rssi_, int32_t channel_, double scanTimestamp_) {
  rssi = rssi_;
  channel = channel_;
  scanTimestamp = scanTimestamp_;
}

bool GXWifiAPLocation::isValid() const {
  return latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180 && horizontalAccuracy > -1;
}

int32_t GXWifiAPLocation::score() const {
  GXASSERT(fScore != kUninitializedScore);
  return fScore;
}

std::string GXWifiAPLocation::toString(double now) const {
  char text[400];
  std::snprintf(text, sizeof text,
                "mac, %s, lat, %13.8f, lon, %13.8f, alt, %4.2f, acc, %4.2f, vacc, %4.2f, channel, %1d, score, %1d, "
                "reach, %1d, rssi, %1d, qTime, %8.0f, %8.0f, sTime, %8.0f, %1.0f, flg, --%c%c",
                mac.toString().c_str(), latitude, longitude, altitude, horizontalAccuracy, verticalAccuracy, channel,
                fScore, reach, rssi, queryTimestamp, now - queryTimestamp, scanTimestamp, now - scanTimestamp,
                runtimeMetadata.locationWasFoundInTile ? 'T' : '-', isMoving() ? 'M' : '-');
  return text;
}

void GXWifiAPLocation::serializeJson(GX::Log::JSON::value_ostream& slot) const {
  GX::Log::JSON::object_ostream object = slot.object();
  object.write("mac", mac.toCompactString(), "lat", latitude, "lng", longitude, "altitude", altitude,
               "horizontalAccuracy", horizontalAccuracy, "verticalAccuracy", verticalAccuracy, "channel", channel,
               "score", fScore, "reach", reach, "rssi", rssi, "scanTimestamp", scanTimestamp, "queryTimestamp",
               queryTimestamp, "isMoving", isMoving());
  GX::Log::JSON::value_ostream metadata = object.member("runtimeMetadata");
  GX::Log::JSON::object_ostream inner = metadata.object();
  inner.write("locationWasFoundInTile", runtimeMetadata.locationWasFoundInTile);
}
