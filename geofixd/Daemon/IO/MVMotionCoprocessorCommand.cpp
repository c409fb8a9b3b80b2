#include "geofixd/Daemon/IO/MVMotionCoprocessorCommand.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Bytes = MVMotionCoprocessorCommand::Bytes;

Bytes start(uint8_t code, size_t length) {
  Bytes b(length, 0);
  b[0] = code;
  return b;
}

template <typename T>
void put(Bytes& b, size_t offset, T value) {
  std::memcpy(b.data() + offset, &value, sizeof value);
}

}  // namespace

Bytes MVMotionCoprocessorCommand::ping(uint32_t value) {
  Bytes b = start(kPing, 5);
  put(b, 1, value);
  return b;
}

Bytes MVMotionCoprocessorCommand::sidebandOverride(bool active, uint8_t state) {
  Bytes b = start(kSidebandOverride, 3);
  b[1] = active ? 1 : 0;
  b[2] = state;
  return b;
}

Bytes MVMotionCoprocessorCommand::armActivityAlarm(uint32_t trigger, uint64_t durationMicroseconds) {
  Bytes b = start(kActivityAlarm, 16);
  put(b, 4, trigger);
  put(b, 8, durationMicroseconds);
  return b;
}

Bytes MVMotionCoprocessorCommand::disarmActivityAlarm(uint32_t trigger) {
  Bytes b = start(kActivityAlarm, 16);
  b[1] = 1;
  put(b, 4, trigger);
  return b;
}

Bytes MVMotionCoprocessorCommand::chargerState(bool connected) {
  Bytes b = start(kChargerState, 2);
  b[1] = connected ? 1 : 0;
  return b;
}

int32_t MVMotionCoprocessorCommand::fixedPoint24(double value) {
  // The largest float below 128: its scaled value still fits 32 bits.
  constexpr float kLimit = 0x1.fffffep+6f;  // 127.99999237
  if (std::isnan(value)) return 0;
  float f = static_cast<float>(value);
  if (f > kLimit) f = kLimit;
  if (f < -128.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(static_cast<double>(f) * 16777216.0);
}

Bytes MVMotionCoprocessorCommand::gpsSpeed(double speed, double speedAccuracy) {
  if (!(speed >= 0)) return {};
  if (!(speedAccuracy > 0)) speedAccuracy = 1.5;
  Bytes b = start(kGpsSpeed, 9);
  put(b, 1, fixedPoint24(speed));
  put(b, 5, fixedPoint24(speedAccuracy));
  return b;
}

Bytes MVMotionCoprocessorCommand::configure(const GXMotionTypeCommandConfigure& record) {
  Bytes b(sizeof record);
  std::memcpy(b.data(), &record, sizeof record);
  b[0] = kConfigure;
  return b;
}

Bytes MVMotionCoprocessorCommand::vehicleConnection(bool connected) {
  Bytes b = start(kVehicleConnection, 3);
  b[1] = connected ? 1 : 0;
  b[2] = connected ? 0 : 1;
  return b;
}

Bytes MVMotionCoprocessorCommand::gyroBiasFit(uint8_t hoursSinceMiniCal, const uint32_t temperatureCoefficients[3],
                                              const float bias[3]) {
  Bytes b = start(kGyroBiasFit, 28);
  b[1] = hoursSinceMiniCal;
  for (size_t i = 0; i < 3; ++i) {
    put(b, 4 + 4 * i, temperatureCoefficients[i]);
    put(b, 16 + 4 * i, bias[i]);
  }
  return b;
}

Bytes MVMotionCoprocessorCommand::userParam(uint16_t heightCentimetres) {
  Bytes b = start(kUserParam, 3);
  put(b, 1, heightCentimetres);
  return b;
}

Bytes MVMotionCoprocessorCommand::onBodyParameters(const uint8_t* parameters) {
  Bytes b = start(kOnBodyParameters, 4 + kOnBodyParametersSize);
  std::memcpy(b.data() + 4, parameters, kOnBodyParametersSize);
  return b;
}

Bytes MVMotionCoprocessorCommand::startSedentaryAlarm(int16_t startOffset, uint16_t periodInterval,
                                                       uint16_t reminderInterval, uint8_t autoReschedule,
                                                       uint16_t activeWindow, uint16_t activeThreshold,
                                                       uint8_t stepCountThreshold) {
  Bytes b = start(kSedentaryAlarm, 13);
  put(b, 1, startOffset);
  put(b, 3, static_cast<int16_t>(periodInterval));
  put(b, 5, reminderInterval);
  b[7] = autoReschedule;
  put(b, 8, activeWindow);
  put(b, 10, activeThreshold);
  b[12] = stepCountThreshold;
  return b;
}

Bytes MVMotionCoprocessorCommand::stopSedentaryAlarm() { return start(kSedentaryAlarm, 13); }

Bytes MVMotionCoprocessorCommand::pressureBiasFit(float medianTemperatureOffsetCoefficient, float factoryTemperature) {
  Bytes b = start(kPressureBiasFit, 12);
  const float scaled = medianTemperatureOffsetCoefficient * 1000.0f;
  put(b, 4, scaled);
  put(b, 8, scaled * factoryTemperature);
  return b;
}

Bytes MVMotionCoprocessorCommand::activityOverride(uint32_t session) {
  Bytes b = start(kActivityOverride, 5);
  put(b, 1, session);
  return b;
}

Bytes MVMotionCoprocessorCommand::userInfo(uint8_t gender, const float values[8]) {
  Bytes b = start(kUserInfo, 36);
  b[1] = gender;
  std::memcpy(b.data() + 4, values, 8 * sizeof(float));
  return b;
}

Bytes MVMotionCoprocessorCommand::geomagneticModel(float magnitude) {
  Bytes b = start(kGeomagneticModel, 8);
  put(b, 4, magnitude);
  return b;
}

Bytes MVMotionCoprocessorCommand::spuSetting(uint32_t value) {
  Bytes b = start(kSpuSetting, 5);
  put(b, 1, value);
  return b;
}

Bytes MVMotionCoprocessorCommand::motionStateSim(bool active, uint8_t state) {
  Bytes b = start(kMotionStateSim, 3);
  b[1] = active ? 1 : 0;
  b[2] = state;
  return b;
}
