// GXWifiTileAccessPointEntry: one row of a tile's access point table, with
// the packing of the database word (column AccessPointData, stored as a
// signed 32-bit value): x in bits 31-20, y in 19-8, the uncertainty code in
// 7-4 and the reach code in 3-0. Packing keeps the low 12, 12, 4 and 4 bits;
// unpacking reads the word unsigned. (Tile files carry another layout; the
// conversion happens where a tile is stored.)
//
//   GXWifiTileAccessPointEntry e(mac, 2748, 291, 5, 9);
//   e.packed();   // 0xABC12359, negative as int32
#pragma once

#include "geofixd/Daemon/Providers/Location/Network/GXIWifiTileAccessPointEntry.h"
#include "geofixd/Shared/GXJsonLogWriter.h"

class GXWifiTileAccessPointEntry : public GXIWifiTileAccessPointEntry {
 public:
  GXWifiTileAccessPointEntry(transit::GXMacAddress mac, int32_t x, int32_t y, int32_t uncertaintyCode,
                             int32_t reachCode)
      : fMac(mac), fX(x), fY(y), fUncertainty(uncertaintyCode), fReach(reachCode) {}

  static int32_t pack(int32_t x, int32_t y, int32_t uncertaintyCode, int32_t reachCode);
  static GXWifiTileAccessPointEntry unpack(transit::GXMacAddress mac, int32_t word);
  static int32_t pack(const GXIWifiTileAccessPointEntry& entry);
  int32_t packed() const { return pack(*this); }

  transit::GXMacAddress getMacAddress() const override { return fMac; }
  int32_t getLongitudeIndex() const override { return fX; }
  int32_t getLatitudeIndex() const override { return fY; }
  int32_t getUncertaintyCode() const override { return fUncertainty; }
  int32_t getReachCode() const override { return fReach; }

  void writeJson(GX::Log::JSON::value_ostream& slot) const;

 private:
  transit::GXMacAddress fMac;
  int32_t fX;
  int32_t fY;
  int32_t fUncertainty;
  int32_t fReach;
};

inline void write_value(GX::Log::JSON::value_ostream& slot, const GXWifiTileAccessPointEntry& entry) {
  entry.writeJson(slot);
}
