// TileId: the identity of one tile of one tile set: the tile type, the
// south-west corner on the 1/10000-degree grid (tileX from longitude -180,
// tileY from latitude -90), an optional security key (all ones: none) and,
// for tiles the server names by path, that path.
//
// A plain value, ordered (the key of every tile map) through getBinaryHash:
// every invalid identifier orders as one shared invalid identifier and is
// logged ("Invalid TileId", JSON, "TILES", ERROR). The server file name is
// "/<y bucket>/<x bucket>/<y 7 digits>_<x 7 digits>" plus "_" and 16
// upper-case hexadecimal digits when keyed (also for key 0). serialize() and
// the string constructor are each other's inverse (without the path); the
// text and JSON forms never show the key.
//
// No lock: values; the shared invalid identifier is made once, thread-safely.
//
//   TileId tile(GXTilesManager_Type::kTileTypeWifi, 3456789, 1234567);
//   tile.getServerFileName();        // "/123/345/1234567_3456789"
//   TileId back(tile.serialize());   // == tile
#pragma once

#include <cstdint>
#include <string>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManager_Type.h"
#include "geofixd/Shared/GXJsonLogWriter.h"

using sec_key_t = uint64_t;

class TileId {
 public:
  static constexpr sec_key_t kNoKey = ~sec_key_t{0};
  static constexpr int32_t kGridLimit = 1 << 24;
  // The grid once round the globe, and from pole to pole.
  static constexpr int32_t kLongitudeUnits = 3600000;
  static constexpr int32_t kLatitudeUnits = 1800000;

  explicit TileId(uint32_t tileType);
  TileId(uint32_t tileType, int32_t tileX, int32_t tileY);
  // "<type> <tileY> <tileX> <key>" as serialize() writes it; what cannot be
  // read stays unset (so the identifier is invalid).
  explicit TileId(const std::string& serialized);

  // A server path: only [A-Za-z0-9._/-], no empty or ".." segment (it is
  // appended to the server URL and may come from another process).
  static bool isAcceptablePath(const std::string& path);

  void reset();
  void offsetByTiles(int32_t latitudeSteps, int32_t longitudeSteps, float tileHeight, float tileWidth);
  // offsetByTiles on the globe, for walking to neighbours: a column past the
  // 180th meridian comes round on the other side, and a row past a pole has
  // no tile. False when there is no tile there (or this identifier was not
  // valid); `turns` then 0, else the turns taken off the longitude (1 when
  // the step went east over the meridian, -1 when west).
  bool offsetByTilesOnGlobe(int32_t latitudeSteps, int32_t longitudeSteps, float tileHeight, float tileWidth,
                            int32_t* turns = nullptr);

  bool isValid() const {
    return tileY >= 0 && tileX >= 0 && tileType <= 9 && tileY < kGridLimit && tileX < kGridLimit;
  }
  bool hasValidHash() const;
  bool isWifi() const { return tileType == GXTilesManager_Type::kTileTypeWifi; }
  bool isDem() const { return tileType == GXTilesManager_Type::kTileTypeDem; }
  bool isCoarseCell() const { return tileType >= 5 && tileType <= 7; }
  bool isSameCell(const TileId& other) const { return tileX == other.tileX && tileY == other.tileY; }
  bool hasKey() const { return secondaryKey != kNoKey; }

  double getSouthwestLatitude() const { return tileY / 10000.0 - 90.0; }
  double getSouthwestLongitude() const { return tileX / 10000.0 - 180.0; }

  bool operator==(const TileId& other) const;
  bool operator!=(const TileId& other) const { return !(*this == other); }
  // Inline for the tile maps' searches; only an invalid side goes through
  // getBinaryHash (and its record).
  bool operator<(const TileId& other) const {
    if (isValid() && other.isValid()) return orderedBefore(*this, other);
    return lessByBinaryHash(other);
  }
  // This identifier when valid, else the shared invalid one (logged).
  const TileId& getBinaryHash() const;

  std::string getServerFileName() const;
  // The server file name as log lines show it: a security key is the server's
  // access right to the tile, so it is masked.
  std::string getLoggedServerFileName() const;
  // The directory of the tile's set; empty (and an ERROR) without a set.
  // Defined with the tile sets (GXTilesSet.cpp): only the tiles library has them.
  std::string getAbsoluteDirectory() const;
  std::string getAbsoluteLocalFilename(const std::string& filename) const;

  std::string toString() const;
  std::string serialize() const;
  void serializeJson(GX::Log::JSON::value_ostream& slot) const;

  uint32_t tileType;
  int32_t tileX = -1;
  int32_t tileY = -1;
  sec_key_t secondaryKey = kNoKey;
  std::string path;

 private:
  static bool orderedBefore(const TileId& a, const TileId& b) {
    if (static_cast<int32_t>(a.tileType) != static_cast<int32_t>(b.tileType))
      return static_cast<int32_t>(a.tileType) < static_cast<int32_t>(b.tileType);
    if (a.tileY != b.tileY) return a.tileY < b.tileY;
    if (a.tileX != b.tileX) return a.tileX < b.tileX;
    if (a.secondaryKey != b.secondaryKey) return a.secondaryKey < b.secondaryKey;
    return a.path < b.path;
  }
  bool lessByBinaryHash(const TileId& other) const;
};

inline void write_value(GX::Log::JSON::value_ostream& slot, const TileId& tile) { tile.serializeJson(slot); }
