#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(GXTileFileUtilityTest, PositionsOnTheGlobeHaveATileAndOthersNone) {
  struct Case {
    double latitude;
    double longitude;
    int32_t y;  // -1: no tile
    int32_t x;
  } cases[] = {
      {10.0123, 20.0456, 1000000, 2000000},
      // +180 is the meridian of -180 (column 0); the pole is touched by the
      // last row. Neither may give a column or row past the grid.
      {90, 180, 1799500, 0},
      {0, 180, 900000, 0},
      {90, 0, 1799500, 1800000},
      {-90, -180, 0, 0},
      {89.99999, 179.99999, 1799500, 3599500},
      {-89.99999, -179.99999, 0, 0},
      {0, std::nextafter(180.0, 0.0), 900000, 0},  // rounds onto the meridian
      {0, 0, 900000, 1800000},
      {kNaN, 0, -1, -1},
      {0, kNaN, -1, -1},
      {kInf, 0, -1, -1},
      {-kInf, 0, -1, -1},
      {0, kInf, -1, -1},
      {0, -kInf, -1, -1},
      {1e300, 0, -1, -1},
      {0, -1e300, -1, -1},
      {3e5, 3e5, -1, -1},  // off the globe, though its units fit 32 bits
      {90.0001, 0, -1, -1},
      {0, -180.0001, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude);
    TileId tile(GXTilesManager_Type::kTileTypeGsm);
    tile.path = "kept";
    GXLogCapture log;
    GXTileFileUtility::initTileIdWithLatitudeAndLongitude(tile, c.latitude, c.longitude, 0.05, 0.05, 0x42);
    const std::string text = log.text();
    EXPECT_EQ(tile.tileY, c.y);
    EXPECT_EQ(tile.tileX, c.x);
    EXPECT_EQ(tile.isValid(), c.y >= 0);
    EXPECT_EQ(tile.secondaryKey, 0x42u);
    EXPECT_EQ(tile.path, "kept");
    EXPECT_EQ(text.find("TILE: invalid latitude/longitude") != std::string::npos, c.y < 0);
    EXPECT_EQ(GXTileFileUtility::wifiTileIdForCoordinate(c.latitude, c.longitude).isValid(), c.y >= 0);
  }
}

}  // namespace
