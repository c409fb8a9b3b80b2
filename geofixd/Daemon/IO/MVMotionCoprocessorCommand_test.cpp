/*
 * Pins the wire form of the coprocessor commands by calling the static builders and comparing the
 * returned bytes with literals written out by hand. The main table goes through hex(), which
 * parses the expected text, and show(), which prints both sides. Separate tests cover what a table
 * of bytes shows poorly: the verbatim on-body record, the speeds that yield no command, the limits
 * of the fixed-point conversion, and the length and code of the kinds. The tests share no state,
 * so they can run in any order.
 */
#include "geofixd/Daemon/IO/MVMotionCoprocessorCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Command = MVMotionCoprocessorCommand;
using Bytes = Command::Bytes;

// Splits on whitespace and reads each token as base 16, so "0A FF" gives {10, 255}. A token that
// does not start with a hex digit makes std::stoul throw, which fails the test instead of dropping
// a byte.
Bytes hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

std::string show(const Bytes& bytes) {
  std::string s;
  // Exactly two digits, the space and the terminating NUL; a uint8_t never prints wider than FF.
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

// The sedentary alarm's configuration, as its fields.
struct Sedentary {
  // Negative so that the encoding of the sign is covered: -60 is expected as C4 FF, the
  // little-endian two's complement.
  int16_t startOffset = -60;
  uint16_t periodInterval = 3600;
  uint16_t reminderInterval = 300;
  uint8_t autoReschedule = 1;
  uint16_t activeWindow = 600;
  uint16_t activeThreshold = 120;
  uint8_t stepCountThreshold = 50;
};

// Gives neighbouring fields distinct values where it can, so that a shifted or swapped field
// changes the expected bytes. The fields not set here must read as zero for the "configure" case
// to match.
GXMotionTypeCommandConfigure configuration() {
  GXMotionTypeCommandConfigure c;
  c.code = 0;  // the encoder writes the code itself
  c.enableActivity = 1;
  c.enableStepCounting = 1;
  c.enableOnBodyDetection = 1;
  c.ispMode = 3;
  // Expected as the single byte FF.
  c.logLevel = -1;
  // 900 is 0x0384, expected as 84 03. The two bytes put the following float at offset 13, so the
  // record is packed without alignment padding.
  c.proactiveRevisitTime = 900;
  c.predictionInterval = 1.5f;
  c.enableUrgentCal = 1;
  c.startFlag = 1;
  return c;
}

// The expected strings spell out the command code as a number instead of using the enum, so
// renumbering an enumerator fails here. Values are chosen to expose byte order: 0x12345678 must
// appear as 78 56 34 12.
TEST(MVMotionCoprocessorCommandTest, EveryCommandEncodesByteForByte) {
  // 0x3F800000 is also the bit pattern of 1.0f. The coefficients must come out as these same
  // words, so converting the integers to float would change the bytes.
  const uint32_t coefficients[3] = {0x3F800000, 0x11223344, 0};
  const float bias[3] = {1.0f, -2.0f, 0.5f};
  const float user[8] = {1.75f, 70.0f, 45.0f, 30.0f, 50.0f, 190.0f, 0.0f, 1.5f};
  struct Case {
    const char* name;
    Bytes bytes;
    const char* expected;
  };
  // Some inputs are transformed on the way. A speed of 200 saturates to 0x7FFFFF80, and an
  // accuracy of 0, -1 or NaN becomes 1.5, which is 0x01800000. The pressure fit's 0.5 and 25 come
  // out as the floats 500 and 12500, that is 0.5 * 1000 and 0.5 * 25 * 1000.
  const std::vector<Case> cases = {
      {"ping", Command::ping(0x12345678), "01 78 56 34 12"},
      {"sideband on", Command::sidebandOverride(true, 3), "02 01 03"},
      {"sideband off", Command::sidebandOverride(false, 0), "02 00 00"},
      {"alarm arm", Command::armActivityAlarm(0x0102, 30000000),
       "03 00 00 00 02 01 00 00 80 C3 C9 01 00 00 00 00"},
      {"alarm disarm", Command::disarmActivityAlarm(7), "03 01 00 00 07 00 00 00 00 00 00 00 00 00 00 00"},
      {"charger on", Command::chargerState(true), "04 01"},
      {"charger off", Command::chargerState(false), "04 00"},
      {"gps above the limit, unknown accuracy", Command::gpsSpeed(200.0, 0.0), "05 80 FF FF 7F 00 00 80 01"},
      {"gps plain", Command::gpsSpeed(1.5, 0.25), "05 00 00 80 01 00 00 40 00"},
      {"gps standing, negative accuracy", Command::gpsSpeed(0.0, -1.0), "05 00 00 00 00 00 00 80 01"},
      {"gps NaN accuracy", Command::gpsSpeed(2.0, std::nan("")), "05 00 00 00 02 00 00 80 01"},
      {"configure", Command::configure(configuration()),
       "06 01 01 00 00 00 00 01 00 03 FF 84 03 00 00 C0 3F 00 00 01 01"},
      {"vehicle connected", Command::vehicleConnection(true), "09 01 00"},
      {"vehicle gone", Command::vehicleConnection(false), "09 00 01"},
      {"gyro bias fit", Command::gyroBiasFit(255, coefficients, bias),
       "0A FF 00 00 00 00 80 3F 44 33 22 11 00 00 00 00 00 00 80 3F 00 00 00 C0 00 00 00 3F"},
      {"user param", Command::userParam(Command::kDefaultUserParam), "0B AA 00"},
      {"sedentary start", Command::startSedentaryAlarm(Sedentary{}), "0D C4 FF 10 0E 2C 01 01 58 02 78 00 32"},
      {"sedentary stop", Command::stopSedentaryAlarm(), "0D 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"pressure bias fit", Command::pressureBiasFit(0.5f, 25.0f), "0E 00 00 00 00 00 FA 43 00 50 43 46"},
      {"activity override", Command::activityOverride(0xDEADBEEF), "0F EF BE AD DE"},
      {"user info", Command::userInfo(1, user),
       "10 01 00 00 00 00 E0 3F 00 00 8C 42 00 00 34 42 00 00 F0 41 00 00 48 42 00 00 3E 43 00 00 00 00 00 00 C0 3F"},
      {"geomagnetic model", Command::geomagneticModel(48.5f), "11 00 00 00 00 00 42 42"},
      {"spu setting", Command::spuSetting(1), "12 01 00 00 00"},
      {"simulation on", Command::motionStateSim(true, 4), "13 01 04"},
      {"simulation off", Command::motionStateSim(false, 0), "13 00 00"},
  };
  // Both sides pass through show(), so a mismatch prints as hex text, and its trailing space
  // cancels out.
  for (const Case& c : cases) EXPECT_EQ(show(c.bytes), show(hex(c.expected))) << c.name;
}

TEST(MVMotionCoprocessorCommandTest, OnBodyParametersFollowThreeZeroBytesUnchanged) {
  uint8_t parameters[Command::kOnBodyParametersSize];
  // Runs from 0xA0 to 0xEC without wrapping, so the 77 values are distinct and nonzero; a lost,
  // moved or cleared byte cannot go unnoticed.
  for (size_t i = 0; i < sizeof parameters; ++i) parameters[i] = static_cast<uint8_t>(0xA0 + i);
  const Bytes bytes = Command::onBodyParameters(parameters);
  // One code byte, three zero bytes and the 77-byte record. ASSERT stops the test here because the
  // iterator ranges below need that length.
  ASSERT_EQ(bytes.size(), 81u);
  EXPECT_EQ(show(Bytes(bytes.begin(), bytes.begin() + 6)), show(hex("0C 00 00 00 A0 A1")));
  EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.end()), Bytes(parameters, parameters + sizeof parameters));
}

TEST(MVMotionCoprocessorCommandTest, AGpsFixWithoutASpeedSendsNothing) {
  // -0.0001 shows that the sign itself decides, not a value rounded to zero. NaN needs its own
  // entry because it compares false with everything.
  for (double speed : {-1.0, -0.0001, -std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_TRUE(Command::gpsSpeed(speed, 1.0).empty()) << speed;
  // Zero is a real speed, a device standing still, and must still be sent.
  EXPECT_FALSE(Command::gpsSpeed(0.0, 1.0).empty());
}

TEST(MVMotionCoprocessorCommandTest, FixedPointSaturatesAndTruncatesTowardZero) {
  // A float just below 128 has steps of 2^-17, so the largest is 128 - 2^-17. Scaled by 2^24 that
  // is 2^31 - 128, which is INT32_MAX - 127.
  const int32_t most = std::numeric_limits<int32_t>::max() - 127;  // the largest float below 128, scaled
  const int32_t least = std::numeric_limits<int32_t>::min();
  struct Case {
    double value;
    int32_t expected;
  };
  // 127.99999 is expected at the upper limit, although its exact product would truncate to
  // 2147483480. The value therefore passes through single precision first, where it rounds to the
  // last float below 128. On the negative side -128 * 2^24 is exactly INT32_MIN, so that limit is
  // reached without a gap.
  const std::vector<Case> cases = {
      {0.0, 0},
      {1.5, 25165824},
      {-0.5, -8388608},
      {127.99999, most},
      {128.0, most},
      {1e30, most},
      {std::numeric_limits<double>::infinity(), most},
      {-128.0, least},
      {-128.5, least},
      {-std::numeric_limits<double>::infinity(), least},
      {0.9 / 16777216.0, 0},    // a fraction of the last bit truncates to 0
      {-0.9 / 16777216.0, 0},   // toward zero, not down
      {-1.9 / 16777216.0, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Command::fixedPoint24(c.value), c.expected) << c.value;
}

TEST(MVMotionCoprocessorCommandTest, LengthsAreThoseOfTheirKinds) {
  const uint32_t coefficients[3] = {};
  const float values[8] = {};
  const uint8_t parameters[Command::kOnBodyParametersSize] = {};
  struct Case {
    Bytes bytes;
    uint8_t code;
    size_t length;
  };
  // Inputs are zero where possible, because the length must depend on the kind alone. The gps case
  // still has a command to send, since a speed of 0 is valid.
  const std::vector<Case> cases = {
      {Command::ping(0), 1, 5},
      {Command::sidebandOverride(false, 0), 2, 3},
      {Command::armActivityAlarm(0, 0), 3, 16},
      {Command::chargerState(false), 4, 2},
      {Command::gpsSpeed(0, 0), 5, 9},
      {Command::configure({}), 6, 21},
      {Command::vehicleConnection(false), 9, 3},
      {Command::gyroBiasFit(0, coefficients, values), 10, 28},
      {Command::userParam(0), 11, 3},
      {Command::onBodyParameters(parameters), 12, 81},
      {Command::stopSedentaryAlarm(), 13, 13},
      {Command::pressureBiasFit(0, 0), 14, 12},
      {Command::activityOverride(0), 15, 5},
      {Command::userInfo(0, values), 16, 36},
      {Command::geomagneticModel(0), 17, 8},
      {Command::spuSetting(0), 18, 5},
      {Command::motionStateSim(false, 0), 19, 3},
  };
  for (const Case& c : cases) {
    // ASSERT protects the bytes[0] below from an empty command. The cast to int makes the code
    // print as a number, not as a character.
    ASSERT_EQ(c.bytes.size(), c.length) << int(c.code);
    EXPECT_EQ(c.bytes[0], c.code);
  }
}

}  // namespace
