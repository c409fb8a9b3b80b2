// The grid reader against files written by the radio world's generator.
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentDataManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "geofixd/Daemon/Providers/Location/GPS/testing/GXSignalEnvironmentGrids.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/TempPattern.h"

namespace {

using DM = GXSignalEnvironmentDataManager;
using gx::testing::writeGrid;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives each test a directory of its own, so a grid or leftover file from one test cannot answer a
// lookup in another.
class SignalEnvironmentGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into the pattern itself, so dir_ is taken from it after the
    // call.
    std::string pattern = plat::testing::tempPattern("gx_sef_XXXXXX");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name = "gxsef.bin") const { return dir_ + "/" + name; }
  // Returns the type as an int so that the tests can compare it with the numbers stored in the
  // cells.
  int lookup(const std::string& file, double lat, double lon, bool& needsDownload, uint32_t spread = 0) {
    return DM::GetSignalEnvironment(lat, lon, file, needsDownload, spread);
  }
  std::string dir_;
};

// Checks the index arithmetic without a file, for a grid from -60 up to but not including 85.
// Longitude -0.01 becomes 359.99 and column 7199; -1e-20 plus 360 rounds to 360, whose column 7200
// is held to 7199.
TEST(SignalEnvironmentCellTest, CellsRowsAndColumns) {
  struct Case {
    double lat, lon;
    bool inside;
    int64_t row, column;
  };
  const Case cases[] = {
      {48.85, 2.35, true, 2177, 47},  // cell 15674447: byte 7837223, high nibble
      {0, 180, true, 1200, 3600},     {0, -180, true, 1200, 3600}, {0, -0.01, true, 1200, 7199},
      {0, 0, true, 1200, 0},          {-60.0, 10, true, 0, 200},   {-59.96, 10, true, 0, 200},
      {0, -1e-20, true, 1200, 7199},  {85, 0, false, 0, 0},        {-60.01, 0, false, 0, 0},
      {0, 1620, false, 0, 0},         {0, -1620, true, 1200, 3600},
  };
  for (const Case& c : cases) {
    int64_t index = -1;
    EXPECT_EQ(DM::cellIndex(c.lat, c.lon, -60, 85, index), c.inside) << c.lat << ", " << c.lon;
    if (c.inside) {
      // The index is compared only for positions inside the grid, as a refused one gives no index
      // to rely on.
      EXPECT_EQ(index, c.row * 7200 + c.column) << c.lat << ", " << c.lon;
    }
  }
  int64_t paris = 0;
  ASSERT_TRUE(DM::cellIndex(48.85, 2.35, -60, 85, paris));
  EXPECT_EQ(paris, 15674447);
  EXPECT_EQ(paris / 2, 7837223);
}

// Both ends of the range are covered: -180 moves to 180 while 180 stays, and 1619 comes down four
// turns to 179. The value 1620 is the first refused at the upper end and must be left unchanged.
TEST(SignalEnvironmentCellTest, LongitudesFold) {
  const double cases[][2] = {{-180, 180}, {180, 180}, {-1620, 180}, {540, 180}, {-190, 170}, {1619, 179}};
  for (const auto& c : cases) {
    double x = c[0];
    ASSERT_TRUE(DM::normalizeLongitude(x)) << c[0];
    EXPECT_DOUBLE_EQ(x, c[1]) << c[0];
  }
  GXLogCapture log;
  double x = 1620;
  EXPECT_FALSE(DM::normalizeLongitude(x));
  EXPECT_EQ(x, 1620);
  EXPECT_THAT(log.text(), HasSubstr("GXSE,Invalid longitude input,1620.00000000"));
}

TEST_F(SignalEnvironmentGridTest, ParisIsTheHighNibbleOfItsByte) {
  // The other cells are filled with 1, so reading the wrong nibble or a neighbouring byte would
  // show up as 1 instead of 2.
  writeGrid(path(), "g.sef_file([(48.85, 2.35, 2)], min_lat=-60, max_lat=50, fill=1)");
  bool needsDownload = true;
  EXPECT_EQ(lookup(path(), 48.85, 2.35, needsDownload), 2);
  EXPECT_FALSE(needsDownload);
  EXPECT_EQ(lookup(path(), 48.85, 2.30, needsDownload), 1);  // the low nibble of the same byte
  EXPECT_EQ(lookup(path(), 50.0, 2.35, needsDownload), 0);   // maxLat
  EXPECT_FALSE(needsDownload);
}

// Each row writes a new file and checks three results together: the type, the download flag and,
// where one is given, a piece of the log.
TEST_F(SignalEnvironmentGridTest, LookupsAndTheirFailures) {
  struct Case {
    const char* name;
    std::string file;
    double lat, lon;
    int type;
    bool needsDownload;
    const char* logged;
  };
  // The bytes 0x20 and 0x13 give cells 0 to 3 the values 0, 2, 3 and 1, all different, so a
  // swapped nibble is noticed. With 143,998 more bytes the grid is the 144,000 that two degrees
  // need. The closing bracket is left off so that a case can add arguments.
  const std::string grid = "g.sef_file(grid=bytes([0x20, 0x13]) + bytes(143998), min_lat=-60, max_lat=-58";
  // Several rows sit on either side of a limit: a magic at 511 is found and one at 512 is not, and
  // one missing grid byte is enough to refuse the file. Rows with type 0 and no download are those
  // where the file is current but the position, version or cell value gives no answer.
  const Case cases[] = {
      {"cell 0, low nibble", grid + ")", -60, 0, 0, false, "GXSE,finished"},
      {"cell 1, high nibble", grid + ")", -60, 0.05, 2, false, "GXSE,finished"},
      {"cell 2, low nibble of byte 1", grid + ")", -59.96, 0.10, 3, false, nullptr},
      {"cell 3, high nibble of byte 1", grid + ")", -60, 0.16, 1, false, nullptr},
      {"magic at byte 511", grid + ", prefix=bytes(511))", -60, 0.05, 2, false, nullptr},
      {"magic at byte 512", grid + ", prefix=bytes(512))", -60, 0.05, 0, true, nullptr},
      {"magic after a lone G", grid + ", prefix=b'GXSE')", -60, 0.05, 2, false, nullptr},
      {"bin size 0.0501", grid + ", binsize=0.0501)", -60, 0.05, 2, false, nullptr},
      {"bin size 0.0502", grid + ", binsize=0.0502)", -60, 0.05, 0, true, "spacing unexpected,0.050200"},
      {"value 4", "g.sef_file(grid=bytes([0x04]) + bytes(143999), min_lat=-60, max_lat=-58)", -60, 0, 0, false,
       "GXSE,Unexpected case"},
      {"version 2", grid + ", version=2)", -60, 0.05, 0, false, "file version does not match expected"},
      {"expired, still answers", grid + ", timestamp=time.time() - 978307200 - 90000, expiration_age=3600)", -60,
       0.05, 2, true, "GXSE,file has expired - redownload"},
      {"longitude 1620", grid + ")", -60, 1620, 0, false, "GXSE,longitude,1620.00000000,out of bounds"},
      {"longitude -1620 is 180", "g.sef_file([(-60, 180, 3)], min_lat=-60, max_lat=-58)", -60, -1620, 3, false,
       nullptr},
      {"not a number", grid + ")", std::nan(""), 0, 0, false, nullptr},
      {"grid cut", grid + ")[:-1]", -60, 0.05, 0, true, "does not fit latitudes -60 to -58"},
      {"grid larger than its latitudes", grid + ", data_size=216000)", -60, 0.05, 0, true, "does not fit"},
      {"maxLat below minLat", "g.sef_file(grid=bytes(144000), min_lat=-58, max_lat=-60)", -59, 0.05, 0, true, "does not fit"},
      {"garbage", "bytes(range(256)) * 40", -60, 0.05, 0, true, nullptr},
      {"empty", "b''", -60, 0.05, 0, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeGrid(path(), c.file);
    GXLogCapture log;
    // Starts as the opposite of the expected value, so the test fails if the lookup leaves the
    // flag alone.
    bool needsDownload = !c.needsDownload;
    EXPECT_EQ(lookup(path(), c.lat, c.lon, needsDownload), c.type);
    EXPECT_EQ(needsDownload, c.needsDownload);
    if (c.logged != nullptr) {
      EXPECT_THAT(log.text(), HasSubstr(c.logged));
    }
  }
}

// Each number is how many bytes are kept, chosen to end inside or just before the named field: 110
// bytes hold maxLat, which ends at 108, but not binsize, which ends at 112.
TEST_F(SignalEnvironmentGridTest, EachShortHeaderReadHasItsOwnLine) {
  const std::pair<int, const char*> cases[] = {
      {50, "header string"}, {104, "version"}, {105, "headerLength"},    {106, "minLat"},
      {107, "maxLat"},       {110, "binsize"}, {115, "timestamp"},       {122, "expiration age"},
      {126, "data size"},    {131, "crc"},
  };
  for (const auto& [cut, field] : cases) {
    SCOPED_TRACE(field);
    writeGrid(path(), "g.sef_file(min_lat=40, max_lat=41)[:" + std::to_string(cut) + "]");
    GXLogCapture log;
    bool needsDownload = false;
    EXPECT_EQ(lookup(path(), 40.5, 5, needsDownload), 0);
    EXPECT_TRUE(needsDownload);
    // The line break is part of the match, so the field name must be the whole end of the line.
    EXPECT_THAT(log.text(), HasSubstr(std::string("GXSE,Invalid GXSE file - ") + field + "\n"));
  }
  GXLogCapture log;
  bool needsDownload = false;
  // A missing file fails before any header is read, so it has its own log line but the same
  // result.
  EXPECT_EQ(lookup(path("missing"), 40.5, 5, needsDownload), 0);
  EXPECT_TRUE(needsDownload);
  EXPECT_THAT(log.text(), HasSubstr("GXSE,could not open,"));
}

TEST_F(SignalEnvironmentGridTest, TheSpreadDelaysTheExpiry) {
  // The file is 7200 s old with an age of 3600, so it is expired by 3600 s without a spread. A
  // spread of 86,399 moves the expiry to 89,999 s and clears the flag; the type is 2 both times.
  writeGrid(path(), "g.sef_file([(45, 5, 2)], timestamp=time.time() - 978307200 - 7200, expiration_age=3600)");
  bool needsDownload = false;
  EXPECT_EQ(lookup(path(), 45, 5, needsDownload, 0), 2);
  EXPECT_TRUE(needsDownload);
  EXPECT_EQ(lookup(path(), 45, 5, needsDownload, 86399), 2);
  EXPECT_FALSE(needsDownload);
}

// The first install puts down a grid with type 2 at the position, and the refused grids that are
// well formed hold 3. A lookup that still gives 2 therefore shows that the old file stayed.
TEST_F(SignalEnvironmentGridTest, OnlyACheckedDownloadReplacesTheGrid) {
  const std::string gz = path("gxsef.bin.gz");
  writeGrid(gz, "g.sef_file([(45, 5, 2)])", true);
  ASSERT_TRUE(DM::installGrid(gz, path()));
  bool needsDownload = true;
  EXPECT_EQ(lookup(path(), 45, 5, needsDownload), 2);
  struct Case {
    const char* name;
    std::string expression;
    bool gz;
  };
  // The rows fail at different steps. The wrong CRC and the cut grid unpack and are then refused
  // by checkGrid, while the cut gzip is shortened after compression and fails in the unpacking.
  // The capped row is one byte over kMaxFileBytes.
  const Case refused[] = {
      {"wrong crc", "g.sef_file([(45, 5, 3)], crc=1)", true},
      {"cut", "g.sef_file([(45, 5, 3)])[:-10]", true},
      {"cut gzip", "gzip.compress(g.sef_file([(45, 5, 3)]))[:-100]", false},
      {"expands past the cap", "bytes(" + std::to_string(DM::kMaxFileBytes + 1) + ")", true},
      {"garbage", "bytes(range(256)) * 4", false},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    writeGrid(gz, c.expression, c.gz);
    GXLogCapture log;
    EXPECT_FALSE(DM::installGrid(gz, path()));
    EXPECT_THAT(log.text(), HasSubstr("GXSE,grid file rejected,"));
    // A refused download must not leave its temporary file beside the grid.
    EXPECT_FALSE(std::filesystem::exists(path() + ".unzip"));
    EXPECT_EQ(lookup(path(), 45, 5, needsDownload), 2);  // the old grid answers
  }
}

}  // namespace
