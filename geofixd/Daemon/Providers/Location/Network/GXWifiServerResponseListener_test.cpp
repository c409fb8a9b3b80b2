// Tile hit counting of one answer series and the download requests it makes.
#include "geofixd/Daemon/Providers/Location/Network/GXWifiServerResponseListener.h"

#include <gtest/gtest.h>

#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileFile.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

GXNetworkLocationRequester::WifiResponse at(double lat, double lon, double accuracy = 30) {
  GXNetworkLocationRequester::WifiResponse r;
  r.location.coordinate = {lat, lon};
  r.location.horizontalAccuracy = accuracy;
  return r;
}

TEST(GXWifiServerResponseListenerTest, TilesHitMoreThanOnceAreRequestedAtTheirFirstPosition) {
  GXWifiServerResponseListener listener;
  listener.beginSeries();
  // Three tiles hit twice, one hit once; noise that counts for nothing.
  const double tiles[][2] = {{37.3312, -122.0312}, {37.4012, -122.1012}, {37.2512, -121.9012}};
  for (const auto& t : tiles) {
    listener.macAddressResolved("a", at(t[0], t[1]), false);
    listener.macAddressResolved("b", at(t[0] + 0.001, t[1] + 0.001), false);
  }
  listener.macAddressResolved("c", at(10.0, 10.0), false);
  listener.macAddressResolved("d", at(10.0, 10.0, -1), false);   // unknown
  listener.macAddressResolved("e", at(10.0, 10.0), true);        // nearby answer
  EXPECT_EQ(listener.tiles().size(), 4u);
  listener.endSeries();
  EXPECT_TRUE(listener.tiles().empty());

  const auto& requests = listener.lastRequests();
  ASSERT_EQ(requests.size(), 3u);
  std::vector<TileId> order;
  for (const auto& r : requests) {
    order.push_back(GXWifiTileFile::tileIdForCoordinate(r.latitude, r.longitude));
    EXPECT_EQ(r.details.numNeighbors, 3);
    EXPECT_TRUE(r.details.decompress);
    EXPECT_FALSE(r.sent);  // no tiles manager in this process: refused by name
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  bool firstPositionKept = false;
  for (const auto& r : requests) firstPositionKept |= r.latitude == tiles[0][0] && r.longitude == tiles[0][1];
  EXPECT_TRUE(firstPositionKept);
}

TEST(GXWifiServerResponseListenerTest, NothingSurvivesASeriesOrAReset) {
  GXWifiServerResponseListener listener;
  listener.beginSeries();
  listener.macAddressResolved("a", at(37.3312, -122.0312), false);
  listener.endSeries();
  listener.beginSeries();
  listener.macAddressResolved("b", at(37.3313, -122.0313), false);
  listener.endSeries();
  EXPECT_TRUE(listener.lastRequests().empty());  // once in each of two series

  listener.macAddressResolved("a", at(37.3312, -122.0312), false);
  listener.macAddressResolved("b", at(37.3313, -122.0313), false);
  listener.reset();
  listener.endSeries();
  EXPECT_TRUE(listener.lastRequests().empty());
  // endSeries without beginSeries works on what the map holds.
  listener.macAddressResolved("a", at(37.3312, -122.0312), false);
  listener.macAddressResolved("b", at(37.3313, -122.0313), false);
  listener.endSeries();
  EXPECT_EQ(listener.lastRequests().size(), 1u);
}

// The verbose lines say which access point opened a tile, which ones added
// to it, and each tile checked at the end with its count and first position.
TEST(GXWifiServerResponseListenerTest, VerboseLinesFollowEachTile) {
  GXWifiServerResponseListener listener;
  GXLogCapture log;
  listener.beginSeries();
  listener.macAddressResolved("02:00:00:00:00:01", at(37.3312, -122.0312), false);
  listener.macAddressResolved("02:00:00:00:00:02", at(37.3313, -122.0313), false);
  listener.endSeries();
  const std::string text = log.text();
  const std::string tile = GXWifiTileFile::tileIdForCoordinate(37.3312, -122.0312).toString();
  for (const std::string& line : {"TILE: macAddressResolved, adding tile, " + tile + ", mac, 02:00:00:00:00:01\n",
                                  "TILE: macAddressResolved, increment count tile, " + tile +
                                      ", count, 2, mac, 02:00:00:00:00:02\n",
                                  std::string("TILE: endSeries, checking tile, count, 2,  localLocation,    ") +
                                      "37.33120000,  -122.03120000\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
}

}  // namespace
