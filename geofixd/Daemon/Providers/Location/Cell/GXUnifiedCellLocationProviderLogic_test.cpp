/*
 * Runs the refresh against an in-memory provider that answers lookups from maps and records what
 * the logic asked of it. A test fills the maps and flags, calls refresh() and checks the counters,
 * the published data or, for effects that show up nowhere else, the captured log. Counters add up
 * over refreshes until the provider is replaced, so later expectations in a test include earlier
 * ones. The last test checks the candidate order on its own, without a refresh.
 */
#include "geofixd/Daemon/Providers/Location/Cell/GXUnifiedCellLocationProviderLogic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"

namespace {

using Logic = GXUnifiedCellLocationProviderLogic;
using ::testing::HasSubstr;
using ::testing::Not;
namespace Tel = GXTelephonyService_Type;

// Cells made here differ only in `ci`, which is enough to give them separate entries in the answer
// maps.
GXCell umts(int32_t ci) { return GXCell(Tel::Cell{310, 410, 7, ci, -1, -1, -1, -1}, Tel::kRatUMTS); }
GXCell lte(int32_t ci) {
  Tel::LteCell r;
  r.MCC = 262;
  r.MNC = 1;
  r.TAC = 4;
  r.CI = ci;
  return GXCell(r, Tel::kRatLTE);
}
// Takes the technology as argument, so the same record can stand for a located kind such as 1x or
// an ignored one such as EVDO.
GXCell cdma(int32_t rat) {
  Tel::CdmaCell r;
  r.SID = 40;
  r.NID = 6;
  r.BSID = 654;
  r.derivedMcc = {310};
  return GXCell(r, rat);
}

// The latitude doubles as a tag: with the longitude fixed, it tells which stored answer was
// published. The timestamp of 100 is a stale value that the refresh is expected to replace.
GXTypeLocation at(double lat, double acc, int32_t type) {
  GXTypeLocation l;
  l.coordinate = {lat, -122.0};
  l.horizontalAccuracy = acc;
  l.type = type;
  l.confidence = 70;
  l.timestamp = 100;
  return l;
}

struct Answer {
  Logic::BestMatchLevel level = 0;
  GXTypeLocation location;
};

// The interface as a test implements it: answers by cell text, records what
// the logic asked for.
class FakeProvider : public Logic::ICellLocationProvider {
 public:
  std::vector<GXCell> cells;
  bool cellsOk = true;
  // Keyed by GXCell::toString(); a cell without an entry is unknown to that source.
  std::map<std::string, Answer> net, tiles;
  // With location clients present by default, the delay window never applies and queries are
  // allowed. Tests of those rules switch the flag off.
  bool forced = false, locationClients = true, spectators = false, useNet = true, queryResult = true;
  int tileLookups = 0, queries = 0, clears = 0, schedules = 0;
  std::vector<GXLocationProvider_Type::NotificationData> published;
  std::vector<std::pair<std::string, bool>> dialogs;
  GXTypeLocation stored;

  void scheduleDelayedCellPropagation(double) override { ++schedules; }
  Logic::BestMatchLevel getCellFromNetworkLocationProvider(const GXCell& cell, GXTypeLocation& location) override {
    auto it = net.find(cell.toString());
    // A miss leaves `location` untouched, so the logic sees the unlocated value it passed in.
    if (it == net.end()) return 0;
    location = it->second.location;
    return it->second.level;
  }
  Logic::BestMatchLevel getCellFromTilesManager(const GXCell& cell, GXTypeLocation& location) override {
    ++tileLookups;
    auto it = tiles.find(cell.toString());
    if (it == tiles.end()) return 0;
    location = it->second.location;
    return it->second.level;
  }
  // Refills nothing: tests set `cells` directly, and this only reports whether they can be used.
  bool getCurrentCells() override { return cellsOk && !cells.empty(); }
  bool hasLocationClients() override { return locationClients; }
  bool hasSpectatorClients() override { return spectators; }
  void clearCellLocation() override {
    ++clears;
    stored = GXTypeLocation();
  }
  void notifyLocation(const GXLocationProvider_Type::NotificationData& data) override { published.push_back(data); }
  bool queryCellLocations() override {
    ++queries;
    return queryResult;
  }
  bool isRefreshForced() override { return forced; }
  bool isUseNetworkLocationProvider() override { return useNet; }
  void showCellUIDialog(const GXCell& cell, const GXTypeLocation&, bool isKnown) override {
    dialogs.emplace_back(cell.toString(), isKnown);
  }
  // Kept so that a test can pass `stored` as the last location of its next refresh.
  void storeCellLocation(const GXCell&, const GXTypeLocation& location) override { stored = location; }

  // Hands over its own vector by reference, as handleCellRefresh requires of a provider.
  void refresh(const GXTypeLocation& last = GXTypeLocation()) { Logic::handleCellRefresh(*this, cells, last); }
};

class GXUnifiedCellLocationProviderLogicTest : public ::testing::Test {
 protected:
  // Time stands still unless a test moves it, which allows exact comparison of timestamps and of
  // ages at the edge of the window.
  plat::ManualClock clock;
  FakeProvider p;
};

// The table of the refresh's outcomes: where the location comes from, whether
// the server is asked and what is published.
struct Row {
  const char* name;
  std::vector<GXCell> cells;
  std::map<std::string, Answer> net, tiles;
  int tileLookups;      // -1: not checked
  int queries;
  double publishedLat;  // 0: nothing published
  int clears;
};

TEST_F(GXUnifiedCellLocationProviderLogicTest, CandidatesQueriesAndThePublishedLocation) {
  const GXCell s = umts(1), n = umts(2);
  // Two rows need a trace. In "cell level beats area level" the serving cell has only level 1, so
  // one query goes out although the neighbour is a full match and is published with latitude 19.
  // In the EVDO row the cell is dropped before any lookup, which leaves no candidate, no query and
  // one clear.
  const std::vector<Row> rows = {
      {"full cache match skips the tiles, no query", {s}, {{s.toString(), {3, at(10, 300, 6)}}}, {}, 0, 0, 10, 0},
      {"cache wins ties, level 2 in the cache is queried",
       {s},
       {{s.toString(), {2, at(11, 300, 6)}}},
       {{s.toString(), {2, at(12, 300, 6)}}},
       1,
       1,
       11,
       0},
      {"tile level 2 published without a query", {s}, {}, {{s.toString(), {2, at(13, 400, 6)}}}, 1, 0, 13, 0},
      {"tile level 1 published (LAC) and queried", {s}, {}, {{s.toString(), {1, at(14, 5000, 7)}}}, 1, 1, 14, 0},
      {"nothing known: queried, nothing published, the fix stays", {s}, {}, {}, 1, 1, 0, 0},
      // The located serving cell is published beside an unlocated neighbour
      // (unlocated candidates sort first, so the last is the located one).
      {"located serving cell with an unlocated neighbour", {s, n}, {{s.toString(), {3, at(15, 300, 6)}}}, {}, 1, 0,
       15, 0},
      {"LTE 500 m against UMTS 1000 m publishes UMTS",
       {lte(9), s},
       {{lte(9).toString(), {3, at(16, 500, 6)}}, {s.toString(), {3, at(17, 1000, 6)}}},
       {},
       0,
       0,
       17,
       0},
      {"cell level beats area level", {s, n}, {{s.toString(), {1, at(18, 5000, 7)}}, {n.toString(), {3, at(19, 900, 6)}}},
       {}, -1, 1, 19, 0},
      {"EVDO alone is ignored: unknown, cleared", {cdma(Tel::kRatCDMAEVDO)}, {}, {}, 0, 0, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new provider for each row, since counters and published fixes would otherwise carry over.
    p = FakeProvider();
    p.cells = row.cells;
    p.net = row.net;
    p.tiles = row.tiles;
    p.refresh();
    if (row.tileLookups >= 0) {
      EXPECT_EQ(p.tileLookups, row.tileLookups);
    }
    EXPECT_EQ(p.queries, row.queries);
    EXPECT_EQ(p.clears, row.clears);
    // Latitude 0 is the marker for "nothing published", so no row may use it as a real position.
    // Queries and clears are checked before this point, so such rows are covered as well.
    if (row.publishedLat == 0) {
      EXPECT_TRUE(p.published.empty());
      continue;
    }
    ASSERT_EQ(p.published.size(), 1u);
    const GXTypeLocation& l = p.published[0].location;
    EXPECT_EQ(l.coordinate.latitude, row.publishedLat);
    // The stored answer carried the timestamp 100; the published one must carry the time of the
    // refresh.
    EXPECT_EQ(l.timestamp, plat::Clock::referenceNow());
    EXPECT_EQ(l.lifespan, -1);
    EXPECT_EQ(p.published[0].referenceTime, GXCommonGetReferenceTime(plat::Clock::referenceNow()));
    EXPECT_EQ(p.stored.coordinate.latitude, row.publishedLat);
    EXPECT_EQ(p.schedules, 1);
  }
}

TEST_F(GXUnifiedCellLocationProviderLogicTest, PublishedFixIsExactlyTheStoredLocationAndItsLine) {
  const GXCell s = umts(1);
  p.cells = {s};
  // Values unlike those of the other tests, so that a refined or rounded fix would show. Both 37.5
  // and 812.5 are exact in binary and print without rounding.
  GXTypeLocation stored = at(37.5, 812.5, kGXLocationTypeCell);
  p.net[s.toString()] = {3, stored};
  GXLogCapture log;
  p.refresh();
  const std::string text = log.text();
  // Stops the test here if nothing was published, as the next line indexes the vector.
  ASSERT_EQ(p.published.size(), 1u);
  const GXTypeLocation& l = p.published[0].location;
  EXPECT_EQ(l.horizontalAccuracy, 812.5);
  EXPECT_EQ(l.confidence, 70);
  EXPECT_EQ(l.type, kGXLocationTypeCell);
  // The type appears twice in the line, as the name after SubType and as the number 6 after
  // MatchLevel. The match level 3 of the answer is not what is printed there.
  EXPECT_THAT(text, HasSubstr("Type,Cell,Pos,1,+37.5000000000,-122.0000000000,Accuracy,812.500,Confidence,70,"
                              "Lifespan,-1.000,SubType,Cell,MatchLevel,6,cell,"));
  EXPECT_EQ(p.dialogs.size(), 1u);
  EXPECT_TRUE(p.dialogs[0].second);
}

TEST_F(GXUnifiedCellLocationProviderLogicTest, QueriesOnlyWithClientsAndKeepsTheFixWhileQuerying) {
  const GXCell s = umts(1);
  p.cells = {s};
  // Neither location nor spectator clients: the unknown cell needs the server, but the query is
  // withheld.
  p.locationClients = false;
  p.refresh();
  EXPECT_EQ(p.queries, 0);
  EXPECT_EQ(p.clears, 1);  // nothing known, nothing asked: LocationUnavailable

  p = FakeProvider();
  p.cells = {s};
  p.locationClients = false;
  // Spectators alone are enough to allow the query, and while it runs the fix is not cleared.
  p.spectators = true;
  p.refresh();
  EXPECT_EQ(p.queries, 1);
  EXPECT_EQ(p.clears, 0);

  // A query that was not sent leaves nothing to wait for.
  p = FakeProvider();
  p.cells = {s};
  p.queryResult = false;
  p.refresh();
  EXPECT_EQ(p.queries, 1);
  EXPECT_EQ(p.clears, 1);
}

TEST_F(GXUnifiedCellLocationProviderLogicTest, NoCellsClearsTheFix) {
  p.cells = {};
  p.refresh();
  EXPECT_EQ(p.clears, 1);
  // Cells are present this time, but the provider reports failure. The count goes on from the
  // first step, hence 2.
  p.cells = {umts(1)};
  p.cellsOk = false;
  p.refresh();
  EXPECT_EQ(p.clears, 2);
}

TEST_F(GXUnifiedCellLocationProviderLogicTest, DelaysACellFixUnder298SecondsWithoutLocationClients) {
  const GXCell s = umts(1);
  p.cells = {s};
  p.net[s.toString()] = {3, at(20, 300, 6)};
  // A location client would bypass the delay, so it is switched off for the whole test. The full
  // match set above makes sure that any refresh that gets through publishes.
  p.locationClients = false;
  GXTypeLocation last = at(20, 300, kGXLocationTypeCell);
  // 200 s is inside the 298 s window: the refresh returns before any lookup.
  last.timestamp = plat::Clock::referenceNow() - 200;
  {
    GXLogCapture log;
    p.refresh(last);
    EXPECT_THAT(log.text(), HasSubstr("CELL_LOC: delay cell location, cell, "));
    EXPECT_TRUE(p.published.empty());
  }
  last.timestamp = plat::Clock::referenceNow() - 297.9;
  p.refresh(last);
  EXPECT_TRUE(p.published.empty());
  // The comparison is strict, so an age of 298 is no longer delayed, while 297.9 just before still
  // was.
  last.timestamp = plat::Clock::referenceNow() - 298;
  p.refresh(last);
  EXPECT_EQ(p.published.size(), 1u);
  // Forced, with clients, or after a LAC fix: never delayed.
  last.timestamp = plat::Clock::referenceNow() - 10;
  // At an age of 10 s only the force flag lets this refresh through.
  p.forced = true;
  p.refresh(last);
  EXPECT_EQ(p.published.size(), 2u);
  p.forced = false;
  // Unforced again and still 10 s old, but the window protects only fixes of type Cell.
  last.type = kGXLocationTypeLAC;
  p.refresh(last);
  EXPECT_EQ(p.published.size(), 3u);
}

TEST_F(GXUnifiedCellLocationProviderLogicTest, InvalidTechnologyIsRefusedWithItsErrorAndTheRefreshGoesOn) {
  const GXCell bad(Tel::Cell{310, 410, 7, 3, -1, -1, -1, -1}, Tel::kRatInvalid);
  const GXCell s = umts(1);
  // The invalid cell comes first on purpose: the first candidate is then not the first cell, which
  // selects the rule that one good candidate is enough.
  p.cells = {bad, s};
  p.net[s.toString()] = {3, at(21, 300, 6)};
  GXLogCapture log;
  p.refresh();
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("ERROR"));
  EXPECT_THAT(text, HasSubstr("CELL_LOC: Invalid cell, "));
  ASSERT_EQ(p.published.size(), 1u);
  EXPECT_EQ(p.published[0].location.coordinate.latitude, 21);
  // The serving cell was the invalid one: the server is needed unless a
  // candidate is good, and one is.
  EXPECT_EQ(p.queries, 0);
  // 11 is no known technology and takes the error path, whereas EVDO is known and refused quietly.
  EXPECT_FALSE(Logic::shouldBeQueried(11));
  EXPECT_FALSE(Logic::shouldBeQueried(Tel::kRatCDMAEVDO));
  EXPECT_TRUE(Logic::shouldBeQueried(Tel::kRatSCDMA));
}

TEST_F(GXUnifiedCellLocationProviderLogicTest, TileDownloadsOnlyAfterACellFixAndOncePerType) {
  const GXCell s = umts(1);
  // Six cells for three expected requests: the second UMTS and the second LTE cell are duplicates
  // of their kind, and the hybrid CDMA cell is not a source for the CDMA request.
  p.cells = {s, umts(2), lte(5), lte(6), cdma(Tel::kRatCDMA1x), cdma(Tel::kRatCDMAHybrid)};
  // Only the first cell is located, so its latitude 22 is the position in all three requests.
  p.net[s.toString()] = {3, at(22, 300, 6)};
  {
    GXLogCapture log;
    p.refresh();  // the previous location was none: no downloads
    EXPECT_THAT(log.text(), Not(HasSubstr("requestDownload")));
  }
  GXLogCapture log;
  // The first refresh stored a Cell fix, which now serves as the last location. It is 0 s old, but
  // the default location client keeps the refresh from being delayed.
  p.refresh(p.stored);
  const std::string text = log.text();
  auto count = [&](const std::string& what) {
    size_t n = 0;
    // Searching on from one past each hit makes repeated lines count separately, so a second
    // request of a type would show as 2.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("CELL: requestDownload, GSM, 22.00000000, -122.00000000"), 1u);
  EXPECT_EQ(count("CELL: requestDownload, LTE, "), 1u);
  EXPECT_EQ(count("CELL: requestDownload, CDMA, "), 1u);
  // The cells list LTE before CDMA, so this order can come only from the request table.
  EXPECT_LT(text.find("requestDownload, GSM"), text.find("requestDownload, CDMA"));
  EXPECT_LT(text.find("requestDownload, CDMA"), text.find("requestDownload, LTE"));
}

// The order is a strict weak ordering over every kind of candidate.
TEST_F(GXUnifiedCellLocationProviderLogicTest, OrderIsStrictWeak) {
  // Four cells with six locations give 24 candidates, and the loops below try all 13,824 triples.
  std::vector<Logic::CellMatch> all;
  const std::vector<GXCell> cells = {umts(1), umts(2), lte(3), cdma(Tel::kRatCDMA1x)};
  // Covers the branches of the comparison: unlocated with and without a type set, equal type with
  // different accuracy, and types other than Cell. Match level and source are the same throughout
  // because isBefore does not read them.
  const std::vector<GXTypeLocation> locations = {GXTypeLocation(), at(1, 100, 6), at(1, 200, 6), at(1, 100, 7),
                                                 at(1, 100, 8), at(1, -1, 7)};
  for (const GXCell& c : cells)
    for (const GXTypeLocation& l : locations) all.push_back({c, 0, l, false});
  for (const auto& a : all) {
    EXPECT_FALSE(Logic::isBefore(a, a));
    for (const auto& b : all) {
      // Asymmetry: two candidates may not each come before the other.
      if (Logic::isBefore(a, b)) {
        EXPECT_FALSE(Logic::isBefore(b, a));
      }
      for (const auto& c : all) {
        // Transitivity. std::sort requires a strict weak order, and its behaviour is undefined if
        // the comparison breaks one of these rules.
        if (Logic::isBefore(a, b) && Logic::isBefore(b, c)) {
          EXPECT_TRUE(Logic::isBefore(a, c));
        }
        // Neither before the other means equivalent, and equivalence has to be transitive too: a
        // equal to b and b equal to c must make a equal to c.
        const bool ab = !Logic::isBefore(a, b) && !Logic::isBefore(b, a);
        const bool bc = !Logic::isBefore(b, c) && !Logic::isBefore(c, b);
        const bool ac = !Logic::isBefore(a, c) && !Logic::isBefore(c, a);
        if (ab && bc) {
          EXPECT_TRUE(ac);
        }
      }
    }
  }
}

}  // namespace
