#include "geofixd/Daemon/Providers/Location/GXVehicleSpeedFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

using ::testing::HasSubstr;

namespace {

struct Event {
  bool gnss;  // a fix, else a vehicle speed
  int32_t type;
  double time;
  double speed;
  bool publish;
  double published;
};

GXClientLocation fix(int32_t type, double time, double speed) {
  GXClientLocation loc;
  loc.type = type;
  loc.timestamp = time;
  loc.speed = speed;
  loc.coordinate = {1, 1};
  return loc;
}

void run(const std::vector<Event>& events) {
  GXVehicleSpeedFilter f;
  int i = 0;
  for (const Event& e : events) {
    bool publish = !e.publish;
    double speed = 0;
    if (e.gnss) {
      f.updateWithLocation(fix(e.type, e.time, e.speed), publish, speed);
    } else {
      f.update(e.time, e.speed, publish, speed);
    }
    EXPECT_EQ(publish, e.publish) << "event " << i;
    EXPECT_EQ(speed, e.published) << "event " << i;
    ++i;
  }
}

TEST(GXVehicleSpeedFilterTest, VehicleSpeedsAreSpacedOut) {
  run({
      {false, 0, 100.0, 10, true, 10},
      {false, 0, 100.5, 11, false, -1},  // 0.5 s after the published one
      {false, 0, 101.0, 12, true, 12},
  });
}

TEST(GXVehicleSpeedFilterTest, GnssSpeedWins) {
  run({
      {false, 0, 100.5, 10, true, 10},
      {true, kGXLocationTypeGPS, 101.0, 9.5, true, 9.5},  // vehicle speed 0.5 s before
      {false, 0, 102.0, 10, false, -1},                    // only 1.0 s after the GNSS speed
      {false, 0, 102.6, 10, true, 10},
      {true, kGXLocationTypeGPSCoarse, 110.0, 3, false, -1},  // no vehicle speed near it
      {true, kGXLocationTypeAccessory, 110.5, 3, false, -1},
  });
}

TEST(GXVehicleSpeedFilterTest, IgnoredInputs) {
  run({
      {false, 0, 100.0, 10, true, 10},
      {true, kGXLocationTypeWiFi, 100.2, 5, false, -1},  // not GNSS
      {true, kGXLocationTypeGPS, 100.3, -1, false, -1},  // no speed
      {false, 0, -5.0, 10, false, -1},                   // negative time
      {false, 0, 101.0, 10, true, 10},                   // nothing above left a trace
  });
  GXVehicleSpeedFilter f;
  bool publish = true;
  double speed = 0;
  GXLogCapture log;
  f.update(100, -2, publish, speed);
  EXPECT_THAT(log.text(), HasSubstr("unexpected,vehicleSpeed < 0"));
  EXPECT_FALSE(publish);
  EXPECT_EQ(f.vehicle().speed, -1);
}

// A speed or time that is not a finite number is never published and leaves
// no trace: the next sane inputs behave as if it had not come.
TEST(GXVehicleSpeedFilterTest, NonFiniteInputsAreIgnored) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  run({
      {false, 0, 100.0, 10, true, 10},
      {false, 0, 101.0, nan, false, -1},
      {false, 0, 101.0, inf, false, -1},
      {false, 0, nan, 10, false, -1},
      {true, kGXLocationTypeGPS, 101.2, nan, false, -1},
      {true, kGXLocationTypeGPS, 101.2, inf, false, -1},
      {true, kGXLocationTypeGPS, nan, 9, false, -1},
      {false, 0, 101.0, 11, true, 11},  // 1.0 s after the published one, no GNSS speed taken
      {false, 0, 50.0, 10, false, -1},  // the clock going back is still seen
      {false, 0, 50.5, 10, true, 10},
  });
  GXVehicleSpeedFilter f;
  bool publish = true;
  double speed = 0;
  GXLogCapture log;
  f.update(100, nan, publish, speed);
  EXPECT_THAT(log.text(), HasSubstr("unexpected,vehicleSpeed < 0"));
  EXPECT_FALSE(publish);
  EXPECT_EQ(f.vehicle().speed, -1);
}

TEST(GXVehicleSpeedFilterTest, ClockGoingBackClearsState) {
  run({
      {false, 0, 100.0, 10, true, 10},
      {true, kGXLocationTypeGPS, 100.4, 9, true, 9},
      {false, 0, 50.0, 10, false, -1},  // earlier than the published one
      {false, 0, 50.5, 10, true, 10},   // published and GNSS pairs were cleared
  });
}

}  // namespace
