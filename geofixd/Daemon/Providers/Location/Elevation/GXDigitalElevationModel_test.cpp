/*
 * Checks the elevation tile reader, the grid lookup, the window cut, tile addressing, longitude
 * wrapping and the CRC against values worked out by hand. Tile files are not stored as fixtures: a
 * Python expression over the generator's writer module is run in a shell and its bytes land in the
 * test's scratch directory, from where the reader loads them. Failures are mostly judged twice, by
 * the return value and by the message in the test log, so the tests that need the log open one
 * before their first read. The window and CRC tests build their input in memory instead.
 */
#include "geofixd/Daemon/Providers/Location/Elevation/GXDigitalElevationModel.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <iterator>

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/ShellQuote.h"

namespace {

using DEM = GXDigitalElevationModel;

// Writes what the Python expression (over the generator's writer module `g`)
// makes to `path`.
void writeGenerated(const std::string& path, const std::string& expression) {
  // The script is passed to the shell inside double quotes, so an expression must write its own
  // Python strings with single quotes, as b'' and float('nan') do below. A double quote in it
  // would end the shell argument early.
  const std::string script = "import sys; sys.path.insert(0, " +
                             plat::testing::pythonQuoted(plat::testing::sourceDir() + "/tools/gx-radio-world") +
                             "); import gx_tile_files as g; open(" + plat::testing::pythonQuoted(path) +
                             ", 'wb').write(" + expression + ")";
  // Throws when Python fails, so a test cannot go on with a file left over from an earlier case.
  plat::testing::runOrThrow(plat::testing::python3() + " -c \"" + script + "\"");
}

// A grid read from a generator-written elevation tile file.
DEM::GXDEMTile readGrid(const std::string& dir, const std::string& payload) {
  // All grids of a test share this one file name. Each call overwrites the file, which is fine
  // because the grid is read into memory before the next one is written.
  const std::string path = dir + "/tile";
  writeGenerated(path, "g.dem_tile(" + payload + ")");
  DEM::GXDEMTile grid;
  bool deleteOnFailure = false;
  // EXPECT rather than ASSERT, as gtest's ASSERT macros only work in functions returning void.
  // After a failed read the grid is still returned, and the payload text in the message tells
  // which one it was.
  EXPECT_TRUE(DEM::readGXDEMTileFromFile(grid, path, deleteOnFailure)) << payload;
  return grid;
}

// Binary fractions, so that the grid's edges are exact.
constexpr double kLat = 37.125, kLon = -122.125, kCell = 1.0 / 1024;
// Cells 10 x 10 with code 10 x row + col; 6 x 6 with holes (code 255):
//   (1,1) and the L of (3,2) (3,3) (4,2) (4,3) (4,4); (1,2) 20, (2,1) 30, (2,2) 40, the rest 10.
const char* const kRamp =
    "g.dem_payload(10, 10, bytes(10 * r + c for r in range(10) for c in range(10)), cellsize=1 / 1024, "
    "min_lat=37.125, min_lon=-122.125, max_height=99, height_scale=%s, height_accuracy=2)";
const char* const kHoles =
    "g.dem_payload(6, 6, bytes({(1, 1): 255, (3, 2): 255, (3, 3): 255, (4, 2): 255, (4, 3): 255, (4, 4): 255, "
    "(1, 2): 20, (2, 1): 30, (2, 2): 40}.get((r, c), 10) for r in range(6) for c in range(6)), cellsize=1 / 1024, "
    "min_lat=37.125, min_lon=-122.125, "
    "max_height=99, height_scale=1, height_accuracy=2)";

// The format must hold exactly one %s, as kRamp does, and the result must fit 512 bytes including
// the terminator; snprintf would cut a longer expression off silently.
std::string withScale(const char* format, const char* scale) {
  char text[512];
  std::snprintf(text, sizeof text, format, scale);
  return text;
}

TEST(GXDigitalElevationModel, GridLookup) {
  GXTestLogFile log(kGXLogStatus);
  const DEM::GXDEMTile ramp = readGrid(log.root(), withScale(kRamp, "1"));
  // The scale multiplies each code, so the 33 m spread around the interior point becomes 66000 m;
  // a quarter of it, 16500, is above the cap of 9999.
  const DEM::GXDEMTile steep = readGrid(log.root(), withScale(kRamp, "2000"));
  const DEM::GXDEMTile holes = readGrid(log.root(), kHoles);
  const DEM::GXDEMTile flat =
      readGrid(log.root(), "g.dem_payload(10, 10, b'', min_height=50, max_height=50, height_scale=0.5, "
                           "height_accuracy=0.5, cellsize=1 / 1024, min_lat=37.125, min_lon=-122.125)");
  // The expected uncertainties follow from the 4 x 4 cells around the point, clipped to the grid:
  // the larger of the height accuracy and a quarter of the spread, doubled when few cells are
  // valid. At (5.5, 5.25) these are rows and columns 4 to 7, so (77 - 44) / 4 = 8.25. At (5.5,
  // 9.5) only columns 8 and 9 remain, so (79 - 48) / 4 = 7.75, doubled to 15.5. In the holes grid
  // 13 valid cells are not doubled, 11 are.
  struct Case {
    const char* name;
    const DEM::GXDEMTile* grid;
    // The whole part picks the lower-left cell and the fraction weighs its neighbours. In the
    // holes grid (1.5, 1.5) has the corners missing, 20, 30 and 40; the missing one takes the 20
    // of its row neighbour, giving 110 / 4 = 27.5.
    double fy, fx;  // in cells from the south-west corner
    bool ok;
    double altitude, uncertainty;
    const char* logged;
  } cases[] = {
      {"interior: bilinear, spread of 33 m over 16 cells", &ramp, 5.5, 5.25, true, 60.25, 8.25, nullptr},
      {"easternmost column: latitude only, 8 cells doubled", &ramp, 5.5, 9.5, true, 64, 15.5, nullptr},
      {"north-east corner cell: the LL height", &ramp, 9.5, 9.5, true, 99, 5.5, nullptr},
      {"northern edge passes the bounds, not the cell", &ramp, 10, 5, false, DEM::kNoAltitude, DEM::kNoUncertainty,
       "invalid,maxLatitude"},
      {"eastern edge", &ramp, 5, 10, false, DEM::kNoAltitude, DEM::kNoUncertainty, "invalid,maxLongitude"},
      {"south of the grid", &ramp, -0.5, 5, false, DEM::kNoAltitude, DEM::kNoUncertainty, "lessThanMin"},
      {"uncertainty at most 9999", &steep, 5.5, 5.25, true, 60.25 * 2000, 9999, nullptr},
      {"LL missing: a from LR", &holes, 1.5, 1.5, true, 27.5, 7.5, nullptr},
      {"LL and LR only: c from LL, d from LR", &holes, 2.5, 2.5, true, 25, 15, nullptr},
      {"LR alone", &holes, 3.5, 3.5, true, 10, 15, nullptr},
      {"six valid cells of one height: doubled", &holes, 4.5, 4.5, true, 10, 4, nullptr},
      {"no valid corner fails", &holes, 3.5, 2.5, false, DEM::kNoAltitude, DEM::kNoUncertainty, "no valid corner"},
      {"flat tile without data; uncertainty at least 1.5", &flat, 3.3, 7.7, true, 50, 1.5, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from zero shows that a failing lookup writes the "no value" constants itself
    // instead of leaving the outputs alone.
    double altitude = 0, uncertainty = 0;
    EXPECT_EQ(DEM::getAltitude(*c.grid, kLat + c.fy * kCell, kLon + c.fx * kCell, altitude, uncertainty), c.ok);
    EXPECT_NEAR(altitude, c.altitude, 1e-6);
    EXPECT_NEAR(uncertainty, c.uncertainty, 1e-6);
    if (c.logged != nullptr) {
      EXPECT_NE(log.text().find(c.logged), std::string::npos);
    }
  }
  double altitude = 0, uncertainty = 0;
  // Both signs of the antimeridian are refused, whatever the grid covers.
  for (double lon : {180.0, -180.0}) {
    EXPECT_FALSE(DEM::getAltitude(ramp, kLat, lon, altitude, uncertainty));
    EXPECT_NE(log.text().find("out of bounds"), std::string::npos);
  }
  // The point lies about 5.12 cells into the grid on both axes, so the cleared flag alone makes
  // this lookup fail.
  DEM::GXDEMTile invalid = ramp;
  invalid.valid = false;
  EXPECT_FALSE(DEM::getAltitude(invalid, kLat + 0.005, kLon + 0.005, altitude, uncertainty));
  EXPECT_EQ(altitude, DEM::kNoAltitude);
  EXPECT_NE(log.text().find("DEM,current tile is not valid"), std::string::npos);
}

TEST(GXDigitalElevationModel, LongitudeNormalisation) {
  // Values are wrapped by whole turns: 190 - 360 = -170, and -900 + 1080 = 180. Whatever lands on
  // the antimeridian is refused but still written back as 180, so the output is compared for
  // refused inputs too.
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
  // The south-west corner of the 0.1 degree tile, counted from the south pole and the antimeridian
  // in units of 1/10000 degree: (37.2 + 90) * 10000 = 1272000 and (-122.1 + 180) * 10000 = 579000.
  ASSERT_TRUE(DEM::getTileYX(37.26, -122.04, y, x, 0, 0));
  EXPECT_EQ(y, 1272000);
  EXPECT_EQ(x, 579000);
  // Negative coordinates round down, not towards zero: -33.87 belongs to the tile starting at
  // -33.9, hence 56.1 * 10000 = 561000.
  ASSERT_TRUE(DEM::getTileYX(-33.87, 151.21, y, x, 0, 0));
  EXPECT_EQ(y, 561000);
  EXPECT_EQ(x, 3312000);
  EXPECT_FALSE(DEM::getTileYX(90.5, 0, y, x, 0, 0));
  std::string path;
  ASSERT_TRUE(DEM::getTileRelativePath(path, 0, 37.26, -122.04, 0));
  // The directories are the whole degrees of the same offsets, 127 and 57, and the x part of the
  // file name is padded to seven digits.
  EXPECT_EQ(path, "127/57/1272000_0579000");
}

TEST(GXDigitalElevationModel, WindowCutRanges) {
  struct Case {
    // Ranges are half open, start included and end not. A window of 42 reaches 21 to each side, so
    // centre 50 gives 29 to 71. Near an edge it slides inwards and keeps its size, 95 giving 58 to
    // 100; only a grid smaller than the window shortens it, to 0 to 30.
    int64_t centre, limit, start, end;
  } cases[] = {{5, 100, 0, 42}, {95, 100, 58, 100}, {15, 30, 0, 30}, {50, 100, 29, 71}};
  for (const Case& c : cases) {
    int64_t start = 0, end = 0;
    DEM::getPartialTileRange(c.centre, DEM::kPartialTileSize, c.limit, start, end);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
  DEM::GXDEMTile grid;
  // A reference, so the checks after the cut see the header that loadPartialTile rewrote.
  auto& h = grid.header;
  h.nrows = h.ncols = 100;
  h.dataSizeBytes = 10000;
  h.cellsize = 0.001;
  h.minLatitude = 37.1;
  h.minLongitude = -122.1;
  for (int k = 0; k < 10000; ++k) grid.data.push_back(static_cast<uint8_t>(k % 100));  // code = column
  // The point is in row 50 and column 5, so rows 29 to 70 and columns 0 to 41 stay. The row and
  // column windows differ, which would show the two axes being mixed up.
  ASSERT_TRUE(DEM::loadPartialTile(grid, 37.1 + 0.0505, -122.1 + 0.0055));
  EXPECT_EQ(h.ncols, 42);
  EXPECT_EQ(h.nrows, 42);
  EXPECT_EQ(grid.data.size(), 42u * 42u);
  EXPECT_EQ(grid.data.front(), 0);  // columns 0 to 41
  EXPECT_EQ(grid.data[41], 41);
  // The origin must move along with the 29 rows cut off in the south, or later lookups would read
  // heights from the wrong place.
  EXPECT_NEAR(h.minLatitude, 37.1 + 29 * 0.001, 1e-12);
  // A point south of the grid has no window to cut.
  EXPECT_FALSE(DEM::loadPartialTile(grid, 36, -122.09));
}

TEST(GXDigitalElevationModel, HeaderMustDescribeOneTile) {
  GXTestLogFile log(kGXLogStatus);
  const std::string path = log.root() + "/tile";
  // 300 x 300 cells of 0.1 / 300 degree fill their tile exactly.
  struct Case {
    // Each entry changes header fields of an otherwise good 300 x 300 tile; the two runs of 45000
    // supply its 90000 cells. Accepted entries belong before the rejected ones, because the log is
    // opened once for the table and an earlier rejection could still be found in it.
    const char* arguments;
    bool ok;
  } cases[] = {
      {"min_lat=37.2, min_lon=-122.1", true},
      {"min_lat=-33.9, min_lon=151.2", true},
      {"min_lat=-0.1, min_lon=-0.1", true},
      {"min_height=float('nan')", false},
      {"max_height=float('inf')", false},
      {"height_scale=float('nan')", false},
      {"height_accuracy=float('-inf')", false},
      {"undulation=float('nan')", false},
      {"min_lat=float('nan')", false},
      {"min_lon=float('inf')", false},
      {"cellsize=float('nan')", false},
      {"cellsize=float('inf')", false},
      {"cellsize=0", false},
      {"cellsize=-0.1 / 300", false},
      {"cellsize=1.0", false},                             // 300 degrees from one tile
      {"min_lat=37.15", false},                           // the northern half reaches into the next tile
      {"min_lon=-122.05", false},                         // and the eastern half
      {"cellsize=0.1 / 299", false},                      // one cell too many
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    writeGenerated(path, std::string("g.dem_tile(g.dem_payload(300, 300, g.dem_runs([(45000, 10), (45000, 20)]), ") +
                             c.arguments + "))");
    // A fresh grid for each case, so that the valid flag cannot carry over from the one before.
    DEM::GXDEMTile grid;
    bool deleteOnFailure = false;
    EXPECT_EQ(DEM::readGXDEMTileFromFile(grid, path, deleteOnFailure), c.ok);
    EXPECT_EQ(grid.valid, c.ok);
    EXPECT_TRUE(deleteOnFailure);  // a version-2 payload either way: a bad one is fetched again
    EXPECT_EQ(log.text().find("does not describe a grid within one tile") == std::string::npos, c.ok);
  }
}

// Open descriptors of this process, to see that every path closes its file.
size_t openDescriptors() {
  // The iterator's own descriptor is counted as well. It adds the same to each call, so the counts
  // are only good for comparing with each other.
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

TEST(GXDigitalElevationModel, HeaderOnlyReadAndSupportedHeaders) {
  GXTestLogFile log(kGXLogStatus);
  const std::string path = log.root() + "/tile";
  struct Case {
    // Reading and support are separate steps: an unknown version, byte 26 or byte 27 still reads
    // and is only turned down by isHeaderSupported. A wrong header length, more data than cells or
    // a file cut short already fails the read.
    const char* file;
    bool read;
    bool supported;
  } cases[] = {
      {"g.dem_tile(g.dem_payload(300, 300, g.dem_runs([(45000, 10), (45000, 20)])))", true, true},
      {"g.dem_payload(2, 3, bytes(6), byte27=1)", true, true},
      {"g.dem_payload(2, 3, bytes(6), byte27=2)", true, false},
      {"g.dem_payload(2, 3, bytes(6), byte26=1)", true, false},
      {"g.dem_payload(2, 3, bytes(6), version=3)", true, false},
      {"g.dem_payload(2, 3, bytes(6), header_length=99)", false, false},
      {"g.dem_payload(2, 3, bytes(6), data_size=7)", false, false},  // more bytes than cells
      {"g.dem_payload(2, 3, bytes(6))[:60]", false, false},
      {"g.dem_payload(2, 3, bytes(6))[:10]", false, false},
      {"bytes(300) + g.dem_payload(2, 3, bytes(6))", false, false},  // the magic lies too far in
  };
  // Taken after the log is set up, so that anything it holds open is part of the baseline.
  const size_t descriptors = openDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeGenerated(path, c.file);
    DEM::GXDEMTileFileHeader header;
    ASSERT_EQ(DEM::readGXDEMTileHeader(header, path), c.read);
    // Checked before the skip below, so the failing reads have to close their file too.
    EXPECT_EQ(openDescriptors(), descriptors);
    if (!c.read) continue;
    EXPECT_EQ(DEM::isHeaderSupported(header), c.supported);
    EXPECT_EQ(header.headerLength, 100);
    EXPECT_EQ(header.noData, 255);
  }
  DEM::GXDEMTileFileHeader header;
  writeGenerated(path, "g.dem_payload(2, 3, bytes(6), min_lat=-33.9, min_lon=151.2)");
  ASSERT_TRUE(DEM::readGXDEMTileHeader(header, path));
  // Differing row and column counts would expose the two fields being swapped.
  EXPECT_EQ(header.nrows, 2);
  EXPECT_EQ(header.ncols, 3);
  EXPECT_EQ(header.dataSizeBytes, 6u);
  EXPECT_EQ(header.minLatitude, -33.9);
  EXPECT_EQ(header.minLongitude, 151.2);
  EXPECT_FALSE(DEM::readGXDEMTileHeader(header, log.root() + "/absent"));
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_NE(log.text().find("DEM,Unable to load " + log.root() + "/absent\n"), std::string::npos);
}

TEST(GXDigitalElevationModel, CrcCountsItsOwnBytesAsZero) {
  uint8_t buffer[100];
  // Byte 52 becomes 364 % 256 = 108. It has to be non-zero, or a CRC that failed to blank its own
  // field might go unnoticed.
  for (int k = 0; k < 100; ++k) buffer[k] = static_cast<uint8_t>(k * 7);
  uint8_t zeroed[100];
  std::memcpy(zeroed, buffer, sizeof zeroed);
  std::memset(zeroed + 52, 0, 4);
  uint32_t crc = 0;
  // The four CRC bytes are blanked in the caller's buffer during the calculation and restored
  // afterwards, so the buffer must be writable.
  ASSERT_TRUE(DEM::calculateGXDEM_CRC(buffer, sizeof buffer, 52, crc));
  EXPECT_EQ(crc, static_cast<uint32_t>(::crc32(0, zeroed, sizeof zeroed)));
  EXPECT_EQ(buffer[52], 52 * 7 % 256);  // put back
  // A field ending flush with the buffer, bytes 52 to 55 of 56, is refused.
  EXPECT_FALSE(DEM::calculateGXDEM_CRC(buffer, 56, 52, crc));
}

}  // namespace
