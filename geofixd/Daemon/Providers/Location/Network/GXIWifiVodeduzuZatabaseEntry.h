// GXIWifiVodeduzuZatabaseEntry: one row of a Wi-Fi location table as the
// table reads it for saving (MAC, location, score, channel, reach, info mask).
//
//   bool save(const GXIWifiVodeduzuZatabaseEntry& entry);
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Shared/GXMacAddress.h"

class GXIWifiVodeduzuZatabaseEntry {
 public:
  virtual ~GXIWifiVodeduzuZatabaseEntry() = default;
  virtual transit::GXMacAddress getMacAddress() const = 0;
  virtual GXTypeLocation getLocation() const = 0;
  virtual int32_t getScore() const = 0;
  virtual int32_t getChannel() const = 0;
  virtual int32_t getReach() const = 0;
  virtual int32_t getInfoMask() const = 0;
};
