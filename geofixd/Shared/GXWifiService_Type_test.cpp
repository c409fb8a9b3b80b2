/*
 * Checks the exact text the Wi-Fi value types produce: the JSON of an access point, the enum names
 * and the scan counter line. Whole strings are compared, so a changed key, order or separator
 * fails here.
 */
#include "geofixd/Shared/GXWifiService_Type.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/testing/GXJsonTestSupport.h"

using GXWifiService_Type::AccessPoint;

TEST(GXWifiAccessPoint, DefaultJson) {
  const std::string json = renderJson([](GX::Log::JSON::value_ostream& s) { AccessPoint::writeJson(s, AccessPoint()); });
  EXPECT_EQ(json, R"({"mac":"","ssid":"","rssi":-100,"mode":-1,"channel":-1,"age":-1,"timestamp":-1})");
}

TEST(GXWifiAccessPoint, FilledJsonEscapesAndResetRestoresDefaults) {
  AccessPoint ap;
  ap.mac = "0:11:22:33:44:55";
  ap.ssid = "say \"hi\"\n";
  ap.rssi = -60;
  ap.mode = 2;
  ap.channel = 11;
  ap.age = 1.5;
  ap.timestamp = 500000000.25;
  // Goes through object_ostream::write rather than writeJson, so the write_value hook is covered
  // too.
  const std::string json = renderJson([&](GX::Log::JSON::value_ostream& s) {
    GX::Log::JSON::object_ostream o = s.object();
    o.write("ap", ap);
  });
  // The timestamp 500000000.25 appears as 5e+08: six significant digits are written, so the
  // fraction is lost.
  EXPECT_EQ(json, R"({"ap":{"mac":"0:11:22:33:44:55","ssid":"say \"hi\"\n","rssi":-60,"mode":2,"channel":11,)"
                  R"("age":1.5,"timestamp":5e+08}})");
  // An empty answer means that the JSON parser accepted the text.
  EXPECT_EQ(pythonRejects({json}), "");
  ap.reset();
  EXPECT_EQ(ap, AccessPoint());
}

TEST(GXWifiAccessPoint, SecondValueInOneSlotIsAnError) {
  std::ostringstream out;
  GX::Log::JSON::ostream os(out);
  GX::Log::JSON::value_ostream slot(os);
  // Fills the slot. A slot takes one value, so the next call must throw rather than put a second
  // object beside the first.
  AccessPoint::writeJson(slot, AccessPoint());
  try {
    AccessPoint::writeJson(slot, AccessPoint());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Attempt to write value multiple times");
  }
}

TEST(GXWifiServiceType, Names) {
  EXPECT_STREQ(GXWifiService_Type::scanTypeToString(5), "Cached");
  EXPECT_STREQ(GXWifiService_Type::scanTypeToString(10), "Stage2");
  EXPECT_STREQ(GXWifiService_Type::scanTypeToString(15), "PassiveExhaustive");
  // 16 is kScanTypeCount, the first number past the table; 15 above is its last entry.
  EXPECT_STREQ(GXWifiService_Type::scanTypeToString(16), "-");
  EXPECT_STREQ(GXWifiService_Type::notificationToString(3), "Scan");
  EXPECT_STREQ(GXWifiService_Type::notificationToString(14), "UnthrottledScan");
  EXPECT_STREQ(GXWifiService_Type::notificationToString(15), "-");
  EXPECT_EQ(GXWifiService_Type::RegInfo().rate, 3600);
}

TEST(GXWifiServiceType, ScanStatsText) {
  GXWifiService_Type::ScanStats stats;
  stats.numOfReceivedScans = 7;
  stats.numOfScanErrors = 2;
  // Each counter has its own number, so swapped fields would show in the text.
  stats.numOfScanBusies = 1;
  stats.numOfScan[GXWifiService_Type::kScanTypeStage1] = 3;
  stats.numOfScan[GXWifiService_Type::kScanTypeCached] = 4;
  EXPECT_EQ(stats.toString(),
            "scanStats, numOfScan, S1, 3, S2, 0, Fast, 0, Cached, 4, numOfScanErrors, 2, numOfScanBusies, 1, "
            "numOfReceivedScans, 7");
}
