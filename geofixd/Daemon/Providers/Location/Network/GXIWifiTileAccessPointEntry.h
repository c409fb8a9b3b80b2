// GXIWifiTileAccessPointEntry: one access point of a stored Wi-Fi tile: its
// MAC, its sub-cell (4096 by 4096 per tile) and two 4-bit quality codes.
//
//   bool insert(const GXIWifiTileAccessPointEntry& entry);
#pragma once

#include <cstdint>

#include "geofixd/Shared/GXMacAddress.h"

class GXIWifiTileAccessPointEntry {
 public:
  virtual ~GXIWifiTileAccessPointEntry() = default;
  virtual transit::GXMacAddress getMacAddress() const = 0;
  virtual int32_t getLongitudeIndex() const = 0;
  virtual int32_t getLatitudeIndex() const = 0;
  virtual int32_t getUncertaintyCode() const = 0;
  virtual int32_t getReachCode() const = 0;
};
