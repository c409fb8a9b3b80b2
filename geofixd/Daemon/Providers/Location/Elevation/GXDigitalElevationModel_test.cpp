#include "geofixd/Daemon/Providers/Location/Elevation/GXDigitalElevationModel.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace {

using DEM = GXDigitalElevationModel;

TEST(GXDigitalElevationModel, LongitudeNormalisation) {
  struct Case {
    double in, out;
    bool ok;
  } cases[] = {{190, -170, true}, {540, 180, false}, {-180, 180, false}, {179.999, 179.999, true},
               {180, 180, false}, {-900, 180, false}, {1620, 180, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    double v = c.in;
    EXPECT_EQ(DEM::normalizeLongitude(v), c.ok);
    EXPECT_NEAR(v, c.out, 1e-9);
  }
  double v = -10;
  EXPECT_TRUE(DEM::normalizeLongitude360(v));
  EXPECT_EQ(v, 350);
}

TEST(GXDigitalElevationModel, TileAddressing) {
  int32_t y = 0, x = 0;
  ASSERT_TRUE(DEM::getTileYX(37.26, -122.04, y, x, 0, 0));
  EXPECT_EQ(y, 1272000);
  EXPECT_EQ(x, 579000);
  ASSERT_TRUE(DEM::getTileYX(-33.87, 151.21, y, x, 0, 0));
  EXPECT_EQ(y, 561000);
  EXPECT_EQ(x, 3312000);
  EXPECT_FALSE(DEM::getTileYX(90.5, 0, y, x, 0, 0));
  std::string path;
  ASSERT_TRUE(DEM::getTileRelativePath(path, 0, 37.26, -122.04, 0));
  EXPECT_EQ(path, "127/57/1272000_0579000");
}

TEST(GXDigitalElevationModel, WindowCutRanges) {
  struct Case {
    int64_t centre, limit, start, end;
  } cases[] = {{5, 100, 0, 42}, {95, 100, 58, 100}, {15, 30, 0, 30}, {50, 100, 29, 71}};
  for (const Case& c : cases) {
    int64_t start = 0, end = 0;
    DEM::getPartialTileRange(c.centre, DEM::kPartialTileSize, c.limit, start, end);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
  DEM model;
  auto& h = model.fTile.header;
  h.nrows = h.ncols = 100;
  h.dataSizeBytes = 10000;
  h.cellsize = 0.001;
  h.minLatitude = 37.1;
  h.minLongitude = -122.1;
  for (int k = 0; k < 10000; ++k) model.fTile.data.push_back(static_cast<uint8_t>(k % 100));  // code = column
  ASSERT_TRUE(model.loadPartialTile(37.1 + 0.0505, -122.1 + 0.0055));
  EXPECT_EQ(h.ncols, 42);
  EXPECT_EQ(h.nrows, 42);
  EXPECT_EQ(model.fTile.data.size(), 42u * 42u);
  EXPECT_EQ(model.fTile.data.front(), 0);  // columns 0 to 41
  EXPECT_EQ(model.fTile.data[41], 41);
  EXPECT_NEAR(h.minLatitude, 37.1 + 29 * 0.001, 1e-12);
  EXPECT_FALSE(model.loadPartialTile(36, -122.09));
}

TEST(GXDigitalElevationModel, CrcCountsItsOwnBytesAsZero) {
  uint8_t buffer[100];
  for (int k = 0; k < 100; ++k) buffer[k] = static_cast<uint8_t>(k * 7);
  uint8_t zeroed[100];
  std::memcpy(zeroed, buffer, sizeof zeroed);
  std::memset(zeroed + 52, 0, 4);
  uint32_t crc = 0;
  ASSERT_TRUE(DEM::calculateGXDEM_CRC(buffer, sizeof buffer, 52, crc));
  EXPECT_EQ(crc, static_cast<uint32_t>(::crc32(0, zeroed, sizeof zeroed)));
  EXPECT_EQ(buffer[52], 52 * 7 % 256);  // put back
  EXPECT_FALSE(DEM::calculateGXDEM_CRC(buffer, 56, 52, crc));
}

}  // namespace
