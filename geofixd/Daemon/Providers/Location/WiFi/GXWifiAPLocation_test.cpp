#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAPLocation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

const transit::GXMacAddress kMac(0x001b023c045d);

TEST(WifiAPLocationTest, ConstructorsAndPredicates) {
  GXWifiAPLocation bare(kMac);
  EXPECT_FALSE(bare.isValid());
  EXPECT_FALSE(bare.hasScore());
  EXPECT_EQ(bare.channel, -1);
  EXPECT_EQ(bare.reach, -1);
  struct Case {
    double lat, lon, accuracy;
    bool valid;
  } cases[] = {{90, 180, 10, true}, {-90, -180, -0.5, true}, {90.0001, 0, 10, false},
               {0, -180.0001, 10, false}, {0, 0, -1, false}, {NAN, 0, 10, false}, {0, 0, NAN, false}};
  for (const Case& c : cases) {
    GXWifiAPLocation ap(kMac, c.lat, c.lon, 0, c.accuracy, -1, 60, 6, 0, 100, 80);
    EXPECT_EQ(ap.isValid(), c.valid) << c.lat << " " << c.lon << " " << c.accuracy;
  }
  GXWifiAPLocation moving(kMac, 1, 2, 3, 4, 5, 6, 7, 3, 8, 64);
  EXPECT_TRUE(moving.isMoving());
  moving.infoMask = 2;
  EXPECT_FALSE(moving.isMoving());
  EXPECT_EQ(moving.score(), 64);
}

TEST(WifiAPLocationTest, TextAndJson) {
  GXWifiAPLocation ap(kMac, 37.5, -122.25, 10, 30, 5, 60, -1, 1, 1000, 64);
  ap.runtimeMetadata.locationWasFoundInTile = true;
  ap.setScanData(-70, 11, 1500);
  EXPECT_EQ(ap.toString(2000),
            "mac, 00:1b:02:3c:04:5d, lat,   37.50000000, lon, -122.25000000, alt, 10.00, acc, 30.00, vacc, 5.00, "
            "channel, 11, score, 64, reach, 60, rssi, -70, qTime,     1000,     1000, sTime,     1500, 500, "
            "flg, --TM");
  EXPECT_NE(GXWifiAPLocation(kMac).toString(50).find("sTime,        0, 50, flg, ----"), std::string::npos);
  std::ostringstream out;
  {
    GX::Log::JSON::ostream os(out);
    GX::Log::JSON::value_ostream slot(os);
    write_value(slot, ap);
  }
  EXPECT_EQ(out.str(),
            R"({"mac":"0:1b:2:3c:4:5d","lat":37.5,"lng":-122.25,"altitude":10,"horizontalAccuracy":30,)"
            R"("verticalAccuracy":5,"channel":11,"score":64,"reach":60,"rssi":-70,"scanTimestamp":1500,)"
            R"("queryTimestamp":1000,"isMoving":true,"runtimeMetadata":{"locationWasFoundInTile":true}})");
}

}  // namespace
