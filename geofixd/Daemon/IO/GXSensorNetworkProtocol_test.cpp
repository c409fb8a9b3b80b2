#include "geofixd/Daemon/IO/GXSensorNetworkProtocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

using ::testing::HasSubstr;
namespace proto = GXSensorNetworkProtocol;

template <typename T>
bool sameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

GXGyro::Sample gyro(double t, float x, float y, float z, uint16_t n, bool triggered = false) {
  GXGyro::Sample s{};
  s.timestamp = t;
  s.rotationRate.x = x;
  s.rotationRate.y = y;
  s.rotationRate.z = z;
  s.sampleNum = n;
  s.triggered = triggered;
  return s;
}

TEST(GXSensorNetworkProtocolTest, AGyroSampleReadsBackBitForBit) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  const std::vector<GXGyro::Sample> samples = {
      gyro(820739342.123456789, 0.01f, -0.02f, 0.0f, 7, true),
      gyro(0.0, -0.0f, tiny, -tiny, 0),
      gyro(-1e300, std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
           -std::numeric_limits<float>::infinity(), 65535),
      gyro(std::nextafter(1.0, 2.0), 1.0f / 3.0f, std::numeric_limits<float>::lowest(), 1e-30f, 32768),
  };
  for (const auto& s : samples) {
    const std::string packet = proto::serializeGyroPacket(s);
    ASSERT_EQ(packet.size(), proto::kGyroPacketSize);
    EXPECT_TRUE(proto::isGyroPacket(packet));
    EXPECT_FALSE(proto::isAccelerometerPacket(packet));
    const auto back = proto::deserializeGyroPacket(packet);
    ASSERT_TRUE(back);
    EXPECT_TRUE(sameBits(back->timestamp, s.timestamp));
    EXPECT_TRUE(sameBits(back->rotationRate.x, s.rotationRate.x));
    EXPECT_TRUE(sameBits(back->rotationRate.y, s.rotationRate.y));
    EXPECT_TRUE(sameBits(back->rotationRate.z, s.rotationRate.z));
    EXPECT_EQ(back->sampleNum, s.sampleNum);
    EXPECT_FALSE(back->triggered);  // not carried
  }
}

TEST(GXSensorNetworkProtocolTest, TheGyroPacketIsLaidOutFieldByField) {
  const std::string packet = proto::serializeGyroPacket(gyro(2.5, 1.0f, -2.0f, 0.5f, 0x1234));
  float x, y, z;
  double t;
  uint16_t n;
  std::memcpy(&x, packet.data() + 1, 4);
  std::memcpy(&y, packet.data() + 5, 4);
  std::memcpy(&z, packet.data() + 9, 4);
  std::memcpy(&t, packet.data() + 13, 8);
  std::memcpy(&n, packet.data() + 21, 2);
  EXPECT_EQ(packet[0], '+');
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, -2.0f);
  EXPECT_EQ(z, 0.5f);
  EXPECT_EQ(t, 2.5);
  EXPECT_EQ(n, 0x1234);
  EXPECT_EQ(static_cast<uint8_t>(packet[21]), 0x34);  // little-endian
}

TEST(GXSensorNetworkProtocolTest, A21ByteStarStringIsAnAccelerometerPacket) {
  std::string packet(21, '\0');
  packet[0] = '*';
  const float x = 0.25f, y = -1.0f, z = 9.81f;
  const double t = 12345.5;
  std::memcpy(packet.data() + 1, &x, 4);
  std::memcpy(packet.data() + 5, &y, 4);
  std::memcpy(packet.data() + 9, &z, 4);
  std::memcpy(packet.data() + 13, &t, 8);
  EXPECT_TRUE(proto::isAccelerometerPacket(packet));
  EXPECT_FALSE(proto::isGyroPacket(packet));
  GXLogCapture log;
  const auto sample = proto::deserializeAccelerometerPacket(packet);
  EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("Not an accelerometer packet")));
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->acceleration.x, x);
  EXPECT_EQ(sample->acceleration.y, y);
  EXPECT_EQ(sample->acceleration.z, z);
  EXPECT_EQ(sample->timestamp, t);
}

TEST(GXSensorNetworkProtocolTest, AWrongMarkerIsLoggedAndAShortPacketRefused) {
  const std::string gyroPacket = proto::serializeGyroPacket(gyro(1.0, 1.0f, 2.0f, 3.0f, 4));
  {
    GXLogCapture log;
    const auto asAccelerometer = proto::deserializeAccelerometerPacket(gyroPacket);
    EXPECT_THAT(log.text(), HasSubstr("Not an accelerometer packet"));
    ASSERT_TRUE(asAccelerometer);  // decoded anyway
    EXPECT_EQ(asAccelerometer->acceleration.y, 2.0f);
  }
  {
    std::string starred = gyroPacket;
    starred[0] = '*';
    GXLogCapture log;
    EXPECT_TRUE(proto::deserializeGyroPacket(starred));
    EXPECT_THAT(log.text(), HasSubstr("Not a gyro packet"));
  }
  for (size_t size : {size_t{0}, size_t{1}, size_t{20}}) {
    GXLogCapture log;
    EXPECT_FALSE(proto::deserializeAccelerometerPacket(gyroPacket.substr(0, size))) << size;
    EXPECT_THAT(log.text(), HasSubstr("is short of 21"));
  }
  for (size_t size : {size_t{0}, size_t{21}, size_t{22}}) {
    GXLogCapture log;
    EXPECT_FALSE(proto::deserializeGyroPacket(gyroPacket.substr(0, size))) << size;
    EXPECT_THAT(log.text(), HasSubstr("is short of 23"));
  }
  EXPECT_FALSE(proto::isGyroPacket(""));
  EXPECT_FALSE(proto::isAccelerometerPacket(""));
}

}  // namespace
