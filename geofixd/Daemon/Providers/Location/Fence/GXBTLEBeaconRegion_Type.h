// GXBTLEBeaconRegion_Type: the beacon regions that client sessions hand to
// the beacon fence manager and the range manager.
//
// Region: a beacon identity (proximity UUID text, major, minor) and its
// definition bits (which of the three define the region; bit 0 the UUID).
// MonitoredRegion: a Region monitored or ranged for one client (its client
// key, the bundle it acts for, its identifier) with option bits (1 notify on
// entry, 2 on exit, 4 entry state on display, 8 conservative entry).
// Both order by all their fields, for maps and sets.
//
//   GXBTLEBeaconRegion_Type::MonitoredRegion r;
//   r.proximityUUID = "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0"; r.definition = 1;
//   if (r.region().isValid()) ...
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

namespace GXBTLEBeaconRegion_Type {

struct Region {
  std::string proximityUUID;
  uint16_t major = 0;
  uint16_t minor = 0;
  int32_t definition = 0;

  // The UUID text parses and bit 0 of the definition is set.
  bool isValid() const;
  std::string description() const;
  bool operator<(const Region& other) const {
    return std::tie(proximityUUID, major, minor, definition) <
           std::tie(other.proximityUUID, other.major, other.minor, other.definition);
  }
  bool operator==(const Region& other) const = default;
};

struct MonitoredRegion {
  std::string proximityUUID;
  uint16_t major = 0;
  uint16_t minor = 0;
  int32_t definition = 0;
  std::string clientKey;
  std::string onBehalfOf;
  std::string identifier;
  uint32_t options = 0;

  Region region() const { return {proximityUUID, major, minor, definition}; }
  bool operator<(const MonitoredRegion& other) const {
    return std::tie(proximityUUID, major, minor, definition, clientKey, onBehalfOf, identifier, options) <
           std::tie(other.proximityUUID, other.major, other.minor, other.definition, other.clientKey,
                    other.onBehalfOf, other.identifier, other.options);
  }
  bool operator==(const MonitoredRegion& other) const = default;
};

}  // namespace GXBTLEBeaconRegion_Type
