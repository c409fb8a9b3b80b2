#include "geofixd/Daemon/IO/GXSensorNetworkProtocol.h"

#include <cstdint>
#include <cstring>

#include "geofixd/Shared/GXLogInterface.h"

namespace GXSensorNetworkProtocol {
namespace {

constexpr char kAccelerometerMarker = '*';
constexpr char kGyroMarker = '+';

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packets are in the machine's (little-endian) order");

template <typename T>
T readAt(std::string_view bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

template <typename T>
void writeAt(std::string& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

bool isAccelerometerPacket(std::string_view bytes) { return !bytes.empty() && bytes[0] == kAccelerometerMarker; }

bool isGyroPacket(std::string_view bytes) { return !bytes.empty() && bytes[0] == kGyroMarker; }

std::optional<GXAccelerometer::Sample> deserializeAccelerometerPacket(std::string_view bytes) {
  if (bytes.size() < kAccelerometerPacketSize) {
    GXLOG_ERROR("Accelerometer packet of %zu bytes is short of %zu\n", bytes.size(), kAccelerometerPacketSize);
    return std::nullopt;
  }
  if (!isAccelerometerPacket(bytes)) GXLOG_ERROR("Not an accelerometer packet\n");
  GXAccelerometer::Sample sample{};
  sample.acceleration.x = readAt<float>(bytes, 1);
  sample.acceleration.y = readAt<float>(bytes, 5);
  sample.acceleration.z = readAt<float>(bytes, 9);
  sample.timestamp = readAt<double>(bytes, 13);
  return sample;
}

std::optional<GXGyro::Sample> deserializeGyroPacket(std::string_view bytes) {
  if (bytes.size() < kGyroPacketSize) {
    GXLOG_ERROR("Gyro packet of %zu bytes is short of %zu\n", bytes.size(), kGyroPacketSize);
    return std::nullopt;
  }
  if (!isGyroPacket(bytes)) GXLOG_ERROR("Not a gyro packet\n");
  GXGyro::Sample sample{};
  sample.rotationRate.x = readAt<float>(bytes, 1);
  sample.rotationRate.y = readAt<float>(bytes, 5);
  sample.rotationRate.z = readAt<float>(bytes, 9);
  sample.timestamp = readAt<double>(bytes, 13);
  sample.sampleNum = readAt<uint16_t>(bytes, 21);
  sample.triggered = false;
  return sample;
}

std::string serializeGyroPacket(const GXGyro::Sample& sample) {
  std::string bytes(kGyroPacketSize, '\0');
  bytes[0] = kGyroMarker;
  writeAt(bytes, 1, sample.rotationRate.x);
  writeAt(bytes, 5, sample.rotationRate.y);
  writeAt(bytes, 9, sample.rotationRate.z);
  writeAt(bytes, 13, sample.timestamp);
  writeAt(bytes, 21, sample.sampleNum);
  return bytes;
}

}  // namespace GXSensorNetworkProtocol
