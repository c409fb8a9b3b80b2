// Writes and reads sensor network packets for the process tests:
//   gx_sensor_packet_tool gyro X Y Z TIMESTAMP SAMPLENUM   the 23 bytes on stdout
//   gx_sensor_packet_tool read                             a packet on stdin, its
//       kind and fields on stdout in hexadecimal floating point
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "geofixd/Daemon/IO/GXSensorNetworkProtocol.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: gx_sensor_packet_tool gyro X Y Z TIMESTAMP SAMPLENUM | read\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "gyro") {
    GXGyro::Sample sample{};
    sample.rotationRate.x = std::strtof(argv[2], nullptr);
    sample.rotationRate.y = std::strtof(argv[3], nullptr);
    sample.rotationRate.z = std::strtof(argv[4], nullptr);
    sample.timestamp = std::strtod(argv[5], nullptr);
    sample.sampleNum = static_cast<uint16_t>(std::strtoul(argv[6], nullptr, 10));
    const std::string packet = GXSensorNetworkProtocol::serializeGyroPacket(sample);
    return ::write(STDOUT_FILENO, packet.data(), packet.size()) == static_cast<ssize_t>(packet.size()) ? 0 : 1;
  }
  if (argc == 2 && std::string(argv[1]) == "read") {
    const std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (GXSensorNetworkProtocol::isGyroPacket(bytes)) {
      const auto s = GXSensorNetworkProtocol::deserializeGyroPacket(bytes);
      if (!s) return 1;
      std::printf("gyro %a %a %a %a %u\n", s->rotationRate.x, s->rotationRate.y, s->rotationRate.z, s->timestamp,
                  s->sampleNum);
      return 0;
    }
    if (GXSensorNetworkProtocol::isAccelerometerPacket(bytes)) {
      const auto s = GXSensorNetworkProtocol::deserializeAccelerometerPacket(bytes);
      if (!s) return 1;
      std::printf("accelerometer %a %a %a %a\n", s->acceleration.x, s->acceleration.y, s->acceleration.z,
                  s->timestamp);
      return 0;
    }
    std::printf("unknown\n");
    return 1;
  }
  return usage();
}
