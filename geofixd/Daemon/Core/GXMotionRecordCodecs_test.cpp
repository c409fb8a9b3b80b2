/*
 * Checks the motion record codecs from both sides: the kind and width each encoder writes, and
 * what each decoder accepts, refuses or leaves unwritten. Some tests decode the encoded pair
 * directly, while others first send it through received(), which rebuilds it from a message's info
 * bytes, so that the archive format is covered as well. Where NaN or a signed zero can occur,
 * results are compared with same() because plain equality would mislead. The tests share only
 * constants and helpers, and each builds its own pairs.
 */
#include "geofixd/Daemon/Core/GXMotionRecordCodecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "platform/value/Value.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The pair as the client end receives it: archived into a message, its info
// bytes taken as a received frame carries them, and unarchived.
GXNameValuePair received(const GXNameValuePair& sent) {
  const GXConnectionMessage message("kGXConnectionMessageGmm", sent);
  plat::ipc::Frame frame;
  frame.name = message.getName();
  // The flag must follow the pointer, because the next line dereferences it only when the flag is
  // set.
  frame.hasInfo = message.infoBytes() != nullptr;
  if (frame.hasInfo) frame.info = *message.infoBytes();
  GXNameValuePair out;
  // A fatal ASSERT needs a function returning void, so this one only records the failure. The
  // caller still gets a pair, and its own decode check then reports as well.
  EXPECT_TRUE(GXConnectionMessage(std::move(frame), nullptr).getNameValuePair(out));
  return out;
}

// Same value, NaN for NaN and zeros with their sign.
template <typename T>
bool same(T a, T b) {
  // Two NaNs match whatever their sign bits, since the first half answers before the signs are
  // looked at.
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

TEST(GXMotionRecordCodecsTest, GeomagneticRoundTripAndStopAtTheMissingKey) {
  const GXMotionTypeGeomagneticModelData in{1.5, -2.25, 3e-7, 48.1, 20.0, -12.5, 63.25, 725846400.125};
  GXNameValuePair pair;
  // Puts a value of the wrong type under a key the encoder is about to write. If the encoder kept
  // it, the read as a double below would fail.
  pair.set("kGXMotionTypeGeomagneticModelDataXKey", std::string("stale"));
  encodeGeomagneticModelData(in, pair);
  double raw = 0;
  ASSERT_TRUE(pair.get("kGXMotionTypeGeomagneticModelDataXKey", raw, -1));
  EXPECT_EQ(raw, 1.5);

  GXMotionTypeGeomagneticModelData out;
  ASSERT_TRUE(decodeGeomagneticModelData(out, pair));
  // The record is eight doubles with no padding between them, so comparing bytes is valid here and
  // stricter than ==.
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);

  // The timestamp is the last field, so the decoder has read everything else when it fails. That
  // is why inclination already holds 63.25 while timestamp still has its default 0.
  pair.remove("kGXMotionTypeGeomagneticModelDataTimestampKey", -1);
  GXMotionTypeGeomagneticModelData partial;
  EXPECT_FALSE(decodeGeomagneticModelData(partial, pair));
  EXPECT_EQ(partial.inclination, 63.25);
  EXPECT_EQ(partial.timestamp, 0.0);
}

TEST(GXMotionRecordCodecsTest, GyroFloatsTravelAsDoublesAndReturnExactly) {
  // Values where a loss would show: 0.1f has no exact binary form, the second is the lowest finite
  // float, and 1e-45f rounds to the smallest subnormal. A double holds every float exactly, so the
  // checks below can use plain equality.
  const GXMotionTypeVector3 bias{0.1f, -3.4028235e38f, 1e-45f};
  const GXMotionTypeVector3 variance{2.5f, 0.0f, 7.0e-3f};
  GXNameValuePair pair;
  encodeGyroBiasAndVariance(bias, variance, true, pair);
  plat::ValueRef written;
  ASSERT_TRUE(pair.get("kGXBiasXKey", written, -1));
  double asDouble = 0;
  ASSERT_TRUE(pair.get("kGXBiasXKey", asDouble, -1));
  // Widening 0.1f gives about 0.10000000149, not 0.1. The stored double must be that widened
  // value, not a rounded decimal.
  EXPECT_EQ(asDouble, static_cast<double>(0.1f));

  GXMotionTypeVector3 b, v;
  bool estimating = false;
  ASSERT_TRUE(decodeGyroBiasAndVariance(b, v, estimating, pair));
  EXPECT_EQ(b.x, bias.x);
  EXPECT_EQ(b.y, bias.y);
  EXPECT_EQ(b.z, bias.z);
  EXPECT_EQ(v.z, variance.z);
  EXPECT_TRUE(estimating);

  // This key starts with a capital K, unlike the other keys, and must be spelled that way. Without
  // it the decode fails although all six components are present.
  pair.remove("KGXDoingBiasEstimationKey", -1);
  EXPECT_FALSE(decodeGyroBiasAndVariance(b, v, estimating, pair));
}

TEST(GXMotionRecordCodecsTest, ActivityAlarmCases) {
  // A null `removed` leaves the pair whole. The numbers are what the variables must hold after the
  // decode, with -1 standing for a field that was never written.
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
    // None of the encoded values is -1, so a -1 left over proves the decoder did not reach that
    // field. With the trigger removed, id becomes 7 and the decoder stops, so duration stays -1
    // although its key is still there.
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
  // Left without values because only the return value is checked. After a refusal some of them may
  // be unwritten, so they must not be read.
  int id, trigger;
  double duration;
  EXPECT_FALSE(decodeActivityAlarm(id, trigger, duration, wrong));
}

TEST(GXMotionRecordCodecsTest, EveryRecordCrossesTheChannelWithItsEdgeValues) {
  // The last row gives every field a hard value: NaN, both infinities, negative zero, the largest
  // finite doubles of either sign and the negative value closest to zero. Several of these do not
  // fit in a float, so a narrowing step on the way would be noticed.
  const GXMotionTypeGeomagneticModelData models[] = {
      {21.5, -1.25, 42.0, 47.3, 21.53, 12.75, 63.06, 725846400.5},
      // No model yet: the timestamp -1.
      {0, 0, 0, 0, 0, 0, 0, -1.0},
      {kNaN, kInf, -kInf, -0.0, std::numeric_limits<double>::max(), -std::numeric_limits<double>::denorm_min(),
       std::numeric_limits<double>::lowest(), -978307200.0},
  };
  for (const auto& in : models) {
    GXNameValuePair pair;
    encodeGeomagneticModelData(in, pair);
    GXMotionTypeGeomagneticModelData out;
    // A fatal check: without a decoded record the comparison below would only look at defaults.
    ASSERT_TRUE(decodeGeomagneticModelData(out, received(pair)));
    EXPECT_TRUE(same(in.x, out.x) && same(in.y, out.y) && same(in.z, out.z) && same(in.magnitude, out.magnitude) &&
                same(in.horizontal, out.horizontal) && same(in.declination, out.declination) &&
                same(in.inclination, out.inclination) && same(in.timestamp, out.timestamp))
        << in.x << " " << in.timestamp;
  }

  const float fInf = std::numeric_limits<float>::infinity();
  // The second entry does the same for floats, including the largest finite value and the smallest
  // subnormal, both of which must come back from a double unchanged.
  const std::pair<GXMotionTypeVector3, GXMotionTypeVector3> gyros[] = {
      {{0.1f, -0.5f, 0.0f}, {0.0025f, 1e-6f, 3.0f}},
      {{std::numeric_limits<float>::quiet_NaN(), fInf, -fInf},
       {-0.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min()}},
  };
  for (bool estimating : {false, true}) {
    for (const auto& [bias, variance] : gyros) {
      GXNameValuePair pair;
      encodeGyroBiasAndVariance(bias, variance, estimating, pair);
      GXMotionTypeVector3 b, v;
      // Starting from the opposite value shows that the decoder wrote the flag in both passes of
      // the outer loop.
      bool e = !estimating;
      ASSERT_TRUE(decodeGyroBiasAndVariance(b, v, e, received(pair)));
      EXPECT_TRUE(same(bias.x, b.x) && same(bias.y, b.y) && same(bias.z, b.z) && same(variance.x, v.x) &&
                  same(variance.y, v.y) && same(variance.z, v.z))
          << bias.x;
      EXPECT_EQ(e, estimating);
    }
  }

  struct Alarm {
    int id, trigger;
    double duration;
  };
  // The rows cover both ends of the int range, and negative ids, triggers and durations. The codec
  // only carries these values and does not judge whether they make sense for an alarm.
  const Alarm alarms[] = {
      {7, 2, 90.5},
      {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), -1.0},
      {0, -1, kInf},
      {-3, 0, kNaN},
  };
  for (const auto& in : alarms) {
    GXNameValuePair pair;
    encodeActivityAlarm(in.id, in.trigger, in.duration, pair);
    int id = 0, trigger = 0;
    double duration = 0;
    ASSERT_TRUE(decodeActivityAlarm(id, trigger, duration, received(pair))) << in.id;
    EXPECT_EQ(id, in.id);
    EXPECT_EQ(trigger, in.trigger);
    EXPECT_TRUE(same(duration, in.duration)) << in.duration;
  }
}

// The encoders fix the kind and width of every value the client end reads.
TEST(GXMotionRecordCodecsTest, EncodersWriteEachKeyInItsType) {
  GXNameValuePair pair;
  // All three records go into one pair. This works because their keys do not overlap and each
  // encoder replaces only its own.
  encodeGeomagneticModelData({1, 2, 3, 4, 5, 6, 7, 8}, pair);
  encodeGyroBiasAndVariance({1, 2, 3}, {4, 5, 6}, false, pair);
  encodeActivityAlarm(7, 2, 90.0, pair);
  const auto real = plat::Value::Width::Float64;
  const std::pair<const char*, plat::Value::Width> numbers[] = {
      {"kGXMotionTypeGeomagneticModelDataXKey", real},
      {"kGXMotionTypeGeomagneticModelDataYKey", real},
      {"kGXMotionTypeGeomagneticModelDataZKey", real},
      {"kGXMotionTypeGeomagneticModelDataMagnitudeKey", real},
      {"kGXMotionTypeGeomagneticModelDataHorizontalKey", real},
      {"kGXMotionTypeGeomagneticModelDataDeclinationKey", real},
      {"kGXMotionTypeGeomagneticModelDataInclinationKey", real},
      {"kGXMotionTypeGeomagneticModelDataTimestampKey", real},
      {"kGXBiasXKey", real},
      {"kGXBiasYKey", real},
      {"kGXBiasZKey", real},
      {"kGXVarianceXKey", real},
      {"kGXVarianceYKey", real},
      {"kGXVarianceZKey", real},
      {"kMVActivityAlarmId", plat::Value::Width::Int32},
      {"kMVActivityAlarmTrigger", plat::Value::Width::Int32},
      {"kMVActivityAlarmDuration", real},
  };
  for (const auto& [key, width] : numbers) {
    plat::ValueRef v;
    ASSERT_TRUE(pair.get(key, v, -1)) << key;
    // The kind is tested first, so the width is asked only of a number.
    EXPECT_TRUE(v->is(plat::Kind::Number) && v->width() == width) << key;
  }
  plat::ValueRef flag;
  ASSERT_TRUE(pair.get("KGXDoingBiasEstimationKey", flag, -1));
  EXPECT_TRUE(flag->is(plat::Kind::Boolean));
  // 8 model keys, 7 gyro keys and 3 alarm keys make 18. A higher count would mean a key missing
  // from the checks above.
  EXPECT_EQ(pair.count(), 18);
}

// What a peer may put under one key of an otherwise whole record: the
// store's conversions decide, and the decoder fails rather than guess.
TEST(GXMotionRecordCodecsTest, ValuesOfAnotherKindWidthOrRange) {
  using Decode = std::function<bool(const GXNameValuePair&)>;
  // These wrappers give the three decoders one signature so that a table row can name any of them.
  // The decoded fields are dropped, since only acceptance matters here.
  const Decode gmm = [](const GXNameValuePair& p) {
    GXMotionTypeGeomagneticModelData out;
    return decodeGeomagneticModelData(out, p);
  };
  const Decode gyro = [](const GXNameValuePair& p) {
    GXMotionTypeVector3 b, v;
    bool e = false;
    return decodeGyroBiasAndVariance(b, v, e, p);
  };
  const Decode alarm = [](const GXNameValuePair& p) {
    int id = 0, trigger = 0;
    double duration = 0;
    return decodeActivityAlarm(id, trigger, duration, p);
  };
  GXNameValuePair whole;
  encodeGeomagneticModelData({1, 2, 3, 4, 5, 6, 7, 8}, whole);
  encodeGyroBiasAndVariance({1, 2, 3}, {4, 5, 6}, true, whole);
  encodeActivityAlarm(7, 2, 90.5, whole);

  struct Case {
    // Points at one of the wrappers above, which must outlive the table.
    const Decode* decode;
    const char* key;
    plat::ValueRef value;
    bool ok;
  };
  const uint8_t bytes[] = {0, 0, 0x80, 0x3f};
  // Numbers convert only when nothing is lost. 2^53 + 1 has no exact double and is refused, while
  // int32 -3 is accepted as a double. For an int, 2^40 is out of range and 7.5 has a fraction, but
  // 4.0 is accepted. Strings are not parsed, so "7" fails as an id. Booleans do not pass as
  // numbers, yet the number 2 passes as the flag.
  const Case cases[] = {
      {&gmm, "kGXMotionTypeGeomagneticModelDataXKey", plat::Value::string("21.5"), false},
      {&gmm, "kGXMotionTypeGeomagneticModelDataTimestampKey", plat::Value::boolean(true), false},
      {&gmm, "kGXMotionTypeGeomagneticModelDataZKey", plat::Value::int64((int64_t{1} << 53) + 1), false},
      {&gmm, "kGXMotionTypeGeomagneticModelDataZKey", plat::Value::int32(-3), true},
      {&gyro, "kGXBiasZKey", plat::Value::boolean(false), false},
      {&gyro, "kGXVarianceXKey", plat::Value::data(bytes, sizeof bytes), false},
      {&gyro, "KGXDoingBiasEstimationKey", plat::Value::string("yes"), false},
      {&gyro, "KGXDoingBiasEstimationKey", plat::Value::int32(2), true},
      {&alarm, "kMVActivityAlarmId", plat::Value::int64(int64_t{1} << 40), false},
      {&alarm, "kMVActivityAlarmId", plat::Value::float64(7.5), false},
      {&alarm, "kMVActivityAlarmId", plat::Value::float64(kNaN), false},
      {&alarm, "kMVActivityAlarmId", plat::Value::string("7"), false},
      {&alarm, "kMVActivityAlarmTrigger", plat::Value::float64(-kInf), false},
      {&alarm, "kMVActivityAlarmTrigger", plat::Value::float64(4.0), true},
      {&alarm, "kMVActivityAlarmDuration", plat::Value::boolean(true), false},
      {&alarm, "kMVActivityAlarmDuration", plat::Value::dictionary({{"seconds", plat::Value::float64(1)}}), false},
  };
  // Shows that the untouched pair satisfies every decoder, so a refusal in the loop can only come
  // from the replaced value.
  ASSERT_TRUE(gmm(whole) && gyro(whole) && alarm(whole));
  for (const auto& c : cases) {
    // Works on a copy, so that a bad value from one row does not spoil the rows after it.
    GXNameValuePair pair = whole;
    pair.set(c.key, c.value);
    // The pair is archived and unarchived before decoding, so the verdict is on the value as a
    // receiver would hold it.
    EXPECT_EQ((*c.decode)(received(pair)), c.ok) << c.key << " = " << c.value->str();
  }
}

}  // namespace
