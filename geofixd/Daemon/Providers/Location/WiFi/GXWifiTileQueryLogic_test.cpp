/*
 * Checks the tile search plan against tiles placed by hand around a known centre, and the miss
 * count that narrows the search. Small helpers make a header for a tile, a location of a given age
 * and accuracy, a tile at a grid offset, and a logic object with a given count; the plan tests
 * pass these to getTilesToSearch and compare the lists it returns. The current time is a constant
 * handed in as an argument, so ages are exact.
 */
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiTileQueryLogic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Tile ids in failure messages as their text.
static void PrintTo(const TileId& tile, std::ostream* os) { *os << tile.toString(); }

namespace {

using time_point = GXWifiTileQueryLogic::time_point;
constexpr double kNow = 600000000.0;
const time_point kNowPoint{time_point::duration(kNow)};

// The plan takes nothing but the tile id from a header, so the values after the position and size
// are mere filler.
GXWifiTileHeaderEntry header(const TileId& t) {
  const time_point zero{};
  return GXWifiTileHeaderEntry(t.tileX, t.tileY, t.getSouthwestLatitude(), t.getSouthwestLongitude(), 0.05, 0.05, 0,
                               0, 0, zero, 0, 1, 0, 0, zero, zero);
}

// The defaults describe a usable location; tests override age or accuracy to make it unusable.
GXTypeLocation where(double age = 10, double accuracy = 30) {
  GXTypeLocation l;
  l.coordinate = {37.3312, -122.0307};
  l.horizontalAccuracy = accuracy;
  l.timestamp = kNow - age;
  return l;
}

// Has to be the same coordinate as in where(), because moved() counts from this tile and the
// expected lists take it for the centre.
const TileId kCentre = GXWifiTileQueryLogic::tileForCoordinate(37.3312, -122.0307);

TileId moved(int dx, int dy) {
  TileId t = kCentre;
  // A 0.05-degree tile is 500 index units wide, so one unit is 0.0001 degrees. There is no
  // wrapping here, which is fine for tiles far from the edges of the grid.
  t.tileX += dx * 500;
  t.tileY += dy * 500;
  return t;
}

// Reaches the count by recording that many misses, so it holds up to 254; 255 would already have
// wrapped to 0.
GXWifiTileQueryLogic withCount(int count) {
  GXWifiTileQueryLogic logic;
  for (int i = 0; i < count; ++i) logic.recordCompleteMiss();
  return logic;
}

TEST(WifiTileQueryLogicTest, NothingStored) {
  for (int count : {0, 26}) {
    auto [neighbors, remaining, missing] = withCount(count).getTilesToSearch({}, where(), kNowPoint);
    EXPECT_TRUE(neighbors.empty());
    EXPECT_TRUE(remaining.empty());
    // With nothing stored, each offset tried is a miss: both rings at count 0, the inner one at
    // 26. The indexes checked below pin the order of the offset table.
    ASSERT_EQ(missing.size(), count ? 8u : 24u);
    EXPECT_EQ(missing[0], moved(-1, -1));
    EXPECT_EQ(missing[7], moved(0, -1));
    if (!count) {
      EXPECT_EQ(missing[23], moved(1, -2));
    }
  }
}

TEST(WifiTileQueryLogicTest, CentreFirstThenNeighboursThenTheRest) {
  const TileId far = moved(40, 40);
  // Stored out of order on purpose, so that the expected order can come only from the plan.
  std::vector<GXWifiTileHeaderEntry> headers = {header(far), header(moved(2, 2)), header(kCentre), header(moved(1, 0)),
                                                header(moved(-1, -1))};
  auto [neighbors, remaining, missing] = GXWifiTileQueryLogic().getTilesToSearch(headers, where(), kNowPoint);
  EXPECT_EQ(neighbors, (std::vector<TileId>{kCentre, moved(-1, -1), moved(1, 0), moved(2, 2)}));
  EXPECT_EQ(remaining, (std::vector<TileId>{far}));
  // Three of the 24 neighbours are stored, which leaves 21. In the narrowed search below, two of
  // the 8 are, which leaves 6.
  EXPECT_EQ(missing.size(), 21u);

  // In complete-miss state only the first ring, and no remaining tiles.
  auto [n2, r2, m2] = withCount(26).getTilesToSearch(headers, where(), kNowPoint);
  EXPECT_EQ(n2, (std::vector<TileId>{kCentre, moved(-1, -1), moved(1, 0)}));
  EXPECT_TRUE(r2.empty());
  EXPECT_EQ(m2.size(), 6u);
}

TEST(WifiTileQueryLogicTest, NeighboursNeedTheCentreTile) {
  const TileId far = moved(-30, 7);
  std::vector<GXWifiTileHeaderEntry> headers = {header(moved(1, 1)), header(far), header(moved(0, -2))};
  auto [neighbors, remaining, missing] = withCount(10).getTilesToSearch(headers, where(), kNowPoint);
  EXPECT_TRUE(neighbors.empty());
  std::vector<TileId> expected = {moved(1, 1), far, moved(0, -2)};
  // The remaining tiles come in tile id order, not in the order of the headers.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(remaining, expected);

  auto [n2, r2, m2] = withCount(30).getTilesToSearch(headers, where(), kNowPoint);
  EXPECT_TRUE(n2.empty());
  EXPECT_TRUE(r2.empty());
  // The inner ring still reports its 7 tiles that are not stored, though there is nothing to open.
  EXPECT_FALSE(m2.empty());
}

// Near the 180th meridian the neighbours on the other side are the tiles at
// the other end of the grid; beyond a pole there are none.
TEST(WifiTileQueryLogicTest, NeighboursComeRoundTheMeridianAndStopAtThePoles) {
  auto tile = [](int32_t x, int32_t y) { return TileId(GXTilesManager_Type::kTileTypeWifi, x, y); };
  auto at = [](double latitude, double longitude) {
    GXTypeLocation l = where();
    l.coordinate = {latitude, longitude};
    return l;
  };
  // At the east edge, column 3599500 plus one tile of 500 is 3600000, which comes round to 0. At a
  // pole two of the five rows fall off the grid, so 14 neighbours are left: one stored in the
  // north gives 13 missing, none in the south gives 14.
  struct Case {
    const char* name;
    double latitude, longitude;
    std::vector<TileId> stored;  // the centre first
    std::vector<TileId> neighbors;
    size_t missing;
  } cases[] = {
      {"east edge", -16.675, 179.99, {tile(3599500, 733000), tile(0, 733000), tile(500, 733500), tile(3599000, 733000)},
       {tile(3599500, 733000), tile(3599000, 733000), tile(0, 733000), tile(500, 733500)}, 21},
      {"west edge", -16.675, -179.99, {tile(0, 733000), tile(3599000, 732000), tile(3599500, 733000)},
       {tile(0, 733000), tile(3599500, 733000), tile(3599000, 732000)}, 22},
      {"north pole", 89.99, 10.0, {tile(1900000, 1799500), tile(1900500, 1799000)},
       {tile(1900000, 1799500), tile(1900500, 1799000)}, 13},
      {"south pole", -89.99, 10.0, {tile(1900000, 0)}, {tile(1900000, 0)}, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes sure the stored list really starts with the centre; otherwise the neighbours below
    // would be checked around the wrong tile.
    ASSERT_EQ(GXWifiTileQueryLogic::tileForCoordinate(c.latitude, c.longitude), c.stored[0]);
    std::vector<GXWifiTileHeaderEntry> headers;
    for (const TileId& t : c.stored) headers.push_back(header(t));
    auto [neighbors, remaining, missing] = GXWifiTileQueryLogic().getTilesToSearch(headers, at(c.latitude, c.longitude),
                                                                                   kNowPoint);
    EXPECT_EQ(neighbors, c.neighbors);
    EXPECT_TRUE(remaining.empty());
    EXPECT_EQ(missing.size(), c.missing);
    // A missing tile must still be a real place on the grid, and must not be one that is stored.
    for (const TileId& t : missing) {
      EXPECT_TRUE(t.tileX >= 0 && t.tileX < 3600000 && t.tileY >= 0 && t.tileY < 1800000) << t.toString();
      EXPECT_EQ(std::count(c.stored.begin(), c.stored.end(), t), 0) << t.toString();
    }
  }
}

TEST(WifiTileQueryLogicTest, UsableLocation) {
  std::vector<GXWifiTileHeaderEntry> headers = {header(kCentre)};
  struct Case {
    double age, accuracy;
    bool usable;
  } cases[] = {{1799, 30, true}, {1800, 30, false}, {-100, 30, true}, {10, -1, false}, {10, std::nan(""), false}, {10, 0, true}};
  for (const Case& c : cases) {
    auto [neighbors, remaining, missing] =
        GXWifiTileQueryLogic().getTilesToSearch(headers, where(c.age, c.accuracy), kNowPoint);
    // The one stored tile is the centre, so it turns up as a neighbour when the location is usable
    // and as a remaining tile when it is not.
    EXPECT_EQ(neighbors.size(), c.usable ? 1u : 0u) << c.age << " " << c.accuracy;
    EXPECT_EQ(remaining.size(), c.usable ? 0u : 1u) << c.age << " " << c.accuracy;
  }
}

TEST(WifiTileQueryLogicTest, UnusableLocationListsEveryHeaderAsGiven) {
  const TileId a = moved(5, 5), b = moved(-5, 3);
  // The repeated header shows that this path does not merge duplicates.
  std::vector<GXWifiTileHeaderEntry> headers = {header(a), header(b), header(a)};
  auto [neighbors, remaining, missing] = GXWifiTileQueryLogic().getTilesToSearch(headers, where(0, -1), kNowPoint);
  EXPECT_EQ(remaining, (std::vector<TileId>{a, b, a}));
  auto [n2, r2, m2] = withCount(26).getTilesToSearch(headers, where(0, -1), kNowPoint);
  // In the complete-miss state an unusable location leaves nothing to search, even with tiles
  // stored.
  EXPECT_TRUE(n2.empty() && r2.empty() && m2.empty());
}

TEST(WifiTileQueryLogicTest, CompleteMissCountWraps) {
  const std::pair<int, int> cases[] = {{0, 1}, {25, 26}, {253, 254}, {254, 0}};
  for (auto [before, after] : cases) {
    GXWifiTileQueryLogic logic = withCount(before);
    ASSERT_EQ(logic.getCompleteMissCount(), before);
    logic.recordCompleteMiss();
    EXPECT_EQ(logic.getCompleteMissCount(), after);
  }
  // The threshold itself does not count as a complete miss: 25 still searches widely, 26 is the
  // first narrow count.
  EXPECT_FALSE(withCount(25).isCompleteMiss());
  EXPECT_TRUE(withCount(26).isCompleteMiss());
}

}  // namespace
