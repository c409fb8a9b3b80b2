// GXWifiTileTableName: the name of a stored Wi-Fi tile's access point table,
// "wifi_tile_<y 7 digits>_<x 7 digits>" (y first), and the way back.
//
// A name is only ever formatted from an (x, y) inside 0..3600000 and
// 0..1800000: anything else is a programming error (std::logic_error "tile
// x bound violation" / "tile y bound violation", x checked first), so no
// text from outside reaches SQL. parseTileXY accepts exactly seven digits in
// each place.
//
//   GXWifiTileTableName name(std::make_tuple(2000000, 1000000));
//   name.text();                                          // "wifi_tile_1000000_2000000"
//   GXWifiTileTableName::parseTileXY("wifi_tile_0012345_0067890");  // (67890, 12345)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"

class GXWifiTileHeaderEntry;

class GXWifiTileTableName {
 public:
  using TileXY = std::tuple<int32_t, int32_t>;  // x, y
  static constexpr int32_t kMaxX = 3600000;
  static constexpr int32_t kMaxY = 1800000;

  explicit GXWifiTileTableName(TileXY xy);
  explicit GXWifiTileTableName(const GXWifiTileHeaderEntry& header);

  static std::string getTableName(TileXY xy);
  static std::optional<TileXY> parseTileXY(const std::string& name);
  static bool isInBounds(TileXY xy);

  const std::string& text() const { return fName; }
  const char* c_str() const { return fName.c_str(); }
  bool operator==(const GXWifiTileTableName& other) const { return fName == other.fName; }

 private:
  std::string fName;
};

// The (x, y) of the Wi-Fi tile (0.05 by 0.05 degrees, no key) covering a
// coordinate.
GXWifiTileTableName::TileXY GXWifiTileXYForCoordinate(const GXClientLocationCoordinate& coordinate);
