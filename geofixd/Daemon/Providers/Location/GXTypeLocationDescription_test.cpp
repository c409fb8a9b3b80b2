#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

GXTypeLocation at(double latitude, double longitude, int32_t type) {
  GXTypeLocation l;
  l.coordinate.latitude = latitude;
  l.coordinate.longitude = longitude;
  l.type = type;
  return l;
}

}  // namespace

TEST(GXTypeLocationDescription, EveryFieldInRecordOrder) {
  GXTypeLocation l = at(48.12345, -100.54321, 4);
  l.altitude = 0;
  l.horizontalAccuracy = 65;
  l.verticalAccuracy = 10.5;
  l.course = 90;
  l.speed = 1.25;
  l.timestamp = 700000000.25;
  l.lifespan = 30;
  l.confidence = 70;
  EXPECT_EQ(GXTypeLocationDescription(l),
            "GXTypeLocation, , type, 4, WiFi, latitude,  48.12345000, longitude, -100.54321000, altitude, 0.00, "
            "hAcc, 65.00, vAcc, 10.50, course, 90.00, speed, 1.25, timstamp, 700000000.25, lifespan, 30.00, "
            "confidence, 70");
}

TEST(GXTypeLocationDescription, CoordinatesFillTwelveCharactersAndTypesAreNamed) {
  struct Case {
    GXTypeLocation location;
    std::string head;
  };
  const std::vector<Case> cases = {
      {at(5.5, -122.5, 6), "GXTypeLocation, , type, 6, Cell, latitude,   5.50000000, longitude, -122.50000000, "},
      {at(0, 0, 10), "GXTypeLocation, , type, 10, crowfootd, latitude,   0.00000000, longitude,   0.00000000, "},
      {at(0, 0, 11), "GXTypeLocation, , type, 11, <error>, latitude,   0.00000000, longitude,   0.00000000, "},
      {at(0, 0, -1), "GXTypeLocation, , type, -1, <error>, latitude,   0.00000000, longitude,   0.00000000, "},
  };
  for (const Case& c : cases) {
    const std::string text = GXTypeLocationDescription(c.location);
    EXPECT_EQ(text.substr(0, c.head.size()), c.head) << text;
  }
}

TEST(GXTypeLocationDescription, HugeValuesAreWrittenWhole) {
  GXTypeLocation l = at(0, 0, 1);
  l.altitude = 1e300;
  l.timestamp = 1e300;
  l.confidence = 42;
  const std::string text = GXTypeLocationDescription(l);
  EXPECT_EQ(text.substr(text.size() - 16), ", confidence, 42") << text;
}
