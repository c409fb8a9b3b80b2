#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileAccessPointEntry.h"

int32_t GXWifiTileAccessPointEntry::pack(int32_t x, int32_t y, int32_t uncertaintyCode, int32_t reachCode) {
  const uint32_t word = (static_cast<uint32_t>(x) & 0xFFF) << 20 | (static_cast<uint32_t>(y) & 0xFFF) << 8 |
                        (static_cast<uint32_t>(uncertaintyCode) & 0xF) << 4 | (static_cast<uint32_t>(reachCode) & 0xF);
  return static_cast<int32_t>(word);
}

int32_t GXWifiTileAccessPointEntry::pack(const GXIWifiTileAccessPointEntry& entry) {
  return pack(entry.getLongitudeIndex(), entry.getLatitudeIndex(), entry.getUncertaintyCode(), entry.getReachCode());
}

GXWifiTileAccessPointEntry GXWifiTileAccessPointEntry::unpack(transit::GXMacAddress mac, int32_t word) {
  const uint32_t w = static_cast<uint32_t>(word);
  return GXWifiTileAccessPointEntry(mac, static_cast<int32_t>(w >> 20), static_cast<int32_t>((w >> 8) & 0xFFF),
                                    static_cast<int32_t>((w >> 4) & 0xF), static_cast<int32_t>(w & 0xF));
}

void GXWifiTileAccessPointEntry::writeJson(GX::Log::JSON::value_ostream& slot) const {
  GX::Log::JSON::object_ostream object = slot.object();
  object.write("mac", fMac.toString(), "x", fX, "y", fY, "encodedHorizontalUncertainty", fUncertainty, "encodedReach",
               fReach);
}
