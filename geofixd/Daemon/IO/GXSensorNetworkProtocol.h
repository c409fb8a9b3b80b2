// GXSensorNetworkProtocol: single accelerometer and gyro samples as small
// fixed-size packets, little-endian, without padding:
//   accelerometer, 21 bytes: '*', x, y, z (float), timestamp (double)
//   gyro, 23 bytes:          '+', x, y, z (float), timestamp (double),
//                            sampleNum (uint16); `triggered` is not carried
//
// Contract:
// - The packets are outside bytes: a decoder given fewer bytes than its
//   packet's size logs an error and answers nullopt; a wrong marker is logged
//   and the bytes are decoded anyway (callers test the kind first).
// - A decoded gyro sample's `triggered` is false.
// - Free functions without state; any thread.
//
//   std::string packet = GXSensorNetworkProtocol::serializeGyroPacket(sample);
//   if (GXSensorNetworkProtocol::isGyroPacket(packet))
//     auto back = GXSensorNetworkProtocol::deserializeGyroPacket(packet);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "geofixd/Shared/Motion/Notifiers/GXAccelerometer.h"
#include "geofixd/Shared/Motion/Notifiers/GXGyro.h"

namespace GXSensorNetworkProtocol {

inline constexpr size_t kAccelerometerPacketSize = 21;
inline constexpr size_t kGyroPacketSize = 23;

bool isAccelerometerPacket(std::string_view bytes);
bool isGyroPacket(std::string_view bytes);
std::optional<GXAccelerometer::Sample> deserializeAccelerometerPacket(std::string_view bytes);
std::optional<GXGyro::Sample> deserializeGyroPacket(std::string_view bytes);
std::string serializeGyroPacket(const GXGyro::Sample& sample);

}  // namespace GXSensorNetworkProtocol
