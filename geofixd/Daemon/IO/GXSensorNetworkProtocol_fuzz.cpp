// Sensor network packets as they would arrive from another device: both
// decoders over any bytes, and a decoded gyro packet written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "geofixd/Daemon/IO/GXSensorNetworkProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)GXSensorNetworkProtocol::isAccelerometerPacket(bytes);
  (void)GXSensorNetworkProtocol::deserializeAccelerometerPacket(bytes);
  if (const auto gyro = GXSensorNetworkProtocol::deserializeGyroPacket(bytes)) {
    const std::string again = GXSensorNetworkProtocol::serializeGyroPacket(*gyro);
    // Every field but the marker travels unchanged.
    if (again.size() != 23 || std::memcmp(again.data() + 1, data + 1, 22) != 0) std::abort();
  }
  return 0;
}
