// GXWifiVodeduzuZatabaseEntry: one access point row of a Wi-Fi location
// table: the MAC, the server's location, score, channel, reach and info mask.
// A plain copyable value.
//
//   GXWifiVodeduzuZatabaseEntry entry(mac, fix, 80, 6, 60, 0);
//   table.save(entry);
#pragma once

#include "geofixd/Daemon/Providers/Location/Network/GXIWifiVodeduzuZatabaseEntry.h"
#include "geofixd/Shared/GXJsonLogWriter.h"

class GXWifiVodeduzuZatabaseEntry : public GXIWifiVodeduzuZatabaseEntry {
 public:
  GXWifiVodeduzuZatabaseEntry(transit::GXMacAddress mac, const GXTypeLocation& location, int32_t score,
                              int32_t channel, int32_t reach, int32_t infoMask)
      : fMac(mac), fLocation(location), fScore(score), fChannel(channel), fReach(reach), fInfoMask(infoMask) {}

  transit::GXMacAddress getMacAddress() const override { return fMac; }
  GXTypeLocation getLocation() const override { return fLocation; }
  int32_t getScore() const override { return fScore; }
  int32_t getChannel() const override { return fChannel; }
  int32_t getReach() const override { return fReach; }
  int32_t getInfoMask() const override { return fInfoMask; }

  // {"mac" (compact), "location", "score", "channel", "reach", "infoMask"}.
  void writeJson(GX::Log::JSON::value_ostream& slot) const;

 private:
  transit::GXMacAddress fMac;
  GXTypeLocation fLocation;
  int32_t fScore;
  int32_t fChannel;
  int32_t fReach;
  int32_t fInfoMask;
};

inline void write_value(GX::Log::JSON::value_ostream& slot, const GXWifiVodeduzuZatabaseEntry& entry) {
  entry.writeJson(slot);
}
