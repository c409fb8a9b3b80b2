/*
 * Turns tile numbers into table names and back, and finds the tile numbers for a coordinate. Both
 * constructors go through getTableName, which throws on numbers out of bounds, so an object with
 * such a name cannot be built. parseTileXY checks shape alone, so its result still needs
 * isInBounds before a name is made from it.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileTableName.h"

#include <cstdio>
#include <string_view>
#include <stdexcept>

#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderEntry.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Shared/GXJsonLogWriter.h"

namespace {
// Takes the caller's line so that the record points at the check that failed, not at this helper.
[[noreturn]] void boundViolation(const char* message, int line, int32_t x, int32_t y) {
  GX::Log::writeRecord("WIFI_TILES_DATABASE", kGXLogError, __PRETTY_FUNCTION__, 0, message,
                       [&](GX::Log::JSON::object_ostream& record) {
                         record.write("file", __FILE__, "line", line, "x", x, "y", y);
                       });
  throw std::logic_error(message);
}
}  // namespace

GXWifiTileTableName::GXWifiTileTableName(TileXY xy) : fName(getTableName(xy)) {}

GXWifiTileTableName::GXWifiTileTableName(const GXWifiTileHeaderEntry& header)
    : fName(getTableName(TileXY{header.getX(), header.getY()})) {}

bool GXWifiTileTableName::isInBounds(TileXY xy) {
  const auto [x, y] = xy;
  // The unsigned cast folds two tests into one: -1 becomes 4294967295, which is above the maximum.
  return static_cast<uint32_t>(x) <= static_cast<uint32_t>(kMaxX) &&
         static_cast<uint32_t>(y) <= static_cast<uint32_t>(kMaxY);
}

std::string GXWifiTileTableName::getTableName(TileXY xy) {
  const auto [x, y] = xy;
  if (static_cast<uint32_t>(x) > static_cast<uint32_t>(kMaxX)) boundViolation("tile x bound violation", __LINE__, x, y);
  if (static_cast<uint32_t>(y) > static_cast<uint32_t>(kMaxY)) boundViolation("tile y bound violation", __LINE__, x, y);
  // 10 + 7 + 1 + 7 characters and the terminator need 26 bytes.
  char name[40];
  std::snprintf(name, sizeof name, "wifi_tile_%07d_%07d", y, x);
  return name;
}

std::optional<GXWifiTileTableName::TileXY> GXWifiTileTableName::parseTileXY(const std::string& name) {
  // The whole text must be "wifi_tile_" DDDDDDD "_" DDDDDDD.
  static constexpr std::string_view kPrefix = "wifi_tile_";
  if (name.size() != kPrefix.size() + 15 || name.compare(0, kPrefix.size(), kPrefix) != 0 ||
      name[kPrefix.size() + 7] != '_')
    return std::nullopt;
  // Reads seven digits by hand, so signs and spaces are refused; the largest value, 9999999, fits
  // an int32_t.
  auto digits = [&](size_t at, int32_t& value) {
    value = 0;
    for (size_t i = at; i < at + 7; ++i) {
      if (name[i] < '0' || name[i] > '9') return false;
      value = value * 10 + (name[i] - '0');
    }
    return true;
  };
  int32_t y = 0, x = 0;
  if (!digits(kPrefix.size(), y) || !digits(kPrefix.size() + 8, x)) return std::nullopt;
  return TileXY{x, y};
}

GXWifiTileTableName::TileXY GXWifiTileXYForCoordinate(const GXClientLocationCoordinate& coordinate) {
  const TileId tile = GXTileFileUtility::wifiTileIdForCoordinate(coordinate.latitude, coordinate.longitude);
  return {tile.tileX, tile.tileY};
}
