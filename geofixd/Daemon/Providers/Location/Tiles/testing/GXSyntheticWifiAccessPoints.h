// syntheticWifiAccessPoints: n access point rows of a Wi-Fi tile for
// benchmarks, with distinct MACs (in ascending order, as a tile keeps them)
// spread over the sub-cells and the code tables.
//
//   auto rows = syntheticWifiAccessPoints(10000);
#pragma once

#include <cstdint>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileParser.h"

inline std::vector<GXWifiTileAccessPointEntry> syntheticWifiAccessPoints(int n) {
  std::vector<GXWifiTileAccessPointEntry> rows;
  rows.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    rows.emplace_back(transit::GXMacAddress(0x020000000000ull + uint64_t(i) * 13), i % 4096, (i * 7) % 4096, i % 16,
                      (i / 16) % 16);
  return rows;
}
