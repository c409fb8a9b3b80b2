#include "geofixd/Daemon/Core/GXMotionRecordCodecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/value/Value.h"

namespace {

TEST(GXMotionRecordCodecsTest, GeomagneticRoundTripAndStopAtTheMissingKey) {
  const GXMotionTypeGeomagneticModelData in{1.5, -2.25, 3e-7, 48.1, 20.0, -12.5, 63.25, 725846400.125};
  GXNameValuePair pair;
  pair.set("kGXMotionTypeGeomagneticModelDataXKey", std::string("stale"));
  encodeGeomagneticModelData(in, pair);
  double raw = 0;
  ASSERT_TRUE(pair.get("kGXMotionTypeGeomagneticModelDataXKey", raw, -1));
  EXPECT_EQ(raw, 1.5);

  GXMotionTypeGeomagneticModelData out;
  ASSERT_TRUE(decodeGeomagneticModelData(out, pair));
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);

  pair.remove("kGXMotionTypeGeomagneticModelDataTimestampKey", -1);
  GXMotionTypeGeomagneticModelData partial;
  EXPECT_FALSE(decodeGeomagneticModelData(partial, pair));
  EXPECT_EQ(partial.inclination, 63.25);
  EXPECT_EQ(partial.timestamp, 0.0);
}

TEST(GXMotionRecordCodecsTest, GyroFloatsTravelAsDoublesAndReturnExactly) {
  const GXMotionTypeVector3 bias{0.1f, -3.4028235e38f, 1e-45f};
  const GXMotionTypeVector3 variance{2.5f, 0.0f, 7.0e-3f};
  GXNameValuePair pair;
  encodeGyroBiasAndVariance(bias, variance, true, pair);
  plat::ValueRef written;
  ASSERT_TRUE(pair.get("kGXBiasXKey", written, -1));
  double asDouble = 0;
  ASSERT_TRUE(pair.get("kGXBiasXKey", asDouble, -1));
  EXPECT_EQ(asDouble, static_cast<double>(0.1f));

  GXMotionTypeVector3 b, v;
  bool estimating = false;
  ASSERT_TRUE(decodeGyroBiasAndVariance(b, v, estimating, pair));
  EXPECT_EQ(b.x, bias.x);
  EXPECT_EQ(b.y, bias.y);
  EXPECT_EQ(b.z, bias.z);
  EXPECT_EQ(v.z, variance.z);
  EXPECT_TRUE(estimating);

  pair.remove("KGXDoingBiasEstimationKey", -1);
  EXPECT_FALSE(decodeGyroBiasAndVariance(b, v, estimating, pair));
}

TEST(GXMotionRecordCodecsTest, ActivityAlarmCases) {
  struct Case {
    const char* label;
    const char* removed;
    bool ok;
    int id, trigger;
    double duration;
  };
  const Case cases[] = {
      {"complete", nullptr, true, 7, 2, 90.5},
      {"no trigger", "kMVActivityAlarmTrigger", false, 7, -1, -1.0},
      {"no id", "kMVActivityAlarmId", false, -1, -1, -1.0},
      {"no duration", "kMVActivityAlarmDuration", false, 7, 2, -1.0},
  };
  for (const auto& c : cases) {
    GXNameValuePair pair;
    encodeActivityAlarm(7, 2, 90.5, pair);
    if (c.removed) pair.remove(c.removed, -1);
    int id = -1, trigger = -1;
    double duration = -1.0;
    EXPECT_EQ(decodeActivityAlarm(id, trigger, duration, pair), c.ok) << c.label;
    EXPECT_EQ(id, c.id) << c.label;
    EXPECT_EQ(trigger, c.trigger) << c.label;
    EXPECT_EQ(duration, c.duration) << c.label;
  }
  // A value of another type does not convert.
  GXNameValuePair wrong;
  encodeActivityAlarm(1, 1, 1.0, wrong);
  wrong.set("kMVActivityAlarmTrigger", std::string("walking"));
  int id, trigger;
  double duration;
  EXPECT_FALSE(decodeActivityAlarm(id, trigger, duration, wrong));
}

}  // namespace
