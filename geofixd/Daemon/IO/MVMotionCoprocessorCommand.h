// MVMotionCoprocessorCommand: the commands the daemon sends the motion
// coprocessor, each built as the exact bytes handed to a driver's
// sendCommandPayload (kind in byte 0, packed little-endian, unused bytes 0).
//
//   const auto bytes = MVMotionCoprocessorCommand::gpsSpeed(fix.speed, fix.speedAccuracy);
//   if (!bytes.empty()) driver.sendCommandPayload(bytes.data(), bytes.size());
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geofixd/Daemon/IO/GXMotionTypeCommandConfigure.h"

class MVMotionCoprocessorCommand {
 public:
  using Bytes = std::vector<uint8_t>;

  enum Code : uint8_t {
    kPing = 1,
    kSidebandOverride = 2,
    kActivityAlarm = 3,
    kChargerState = 4,
    kGpsSpeed = 5,
    kConfigure = 6,
    kVehicleConnection = 9,
    kGyroBiasFit = 10,
    kUserParam = 11,
    kOnBodyParameters = 12,
    kSedentaryAlarm = 13,
    kPressureBiasFit = 14,
    kActivityOverride = 15,
    kUserInfo = 16,
    kGeomagneticModel = 17,
    kSpuSetting = 18,
    kMotionStateSim = 19,
  };

  static constexpr size_t kOnBodyParametersSize = 77;
  static constexpr uint16_t kDefaultUserParam = 170;  // cm, until the user's height is set

  static Bytes ping(uint32_t value);
  static Bytes sidebandOverride(bool active, uint8_t state);
  static Bytes armActivityAlarm(uint32_t trigger, uint64_t durationMicroseconds);
  static Bytes disarmActivityAlarm(uint32_t trigger);
  static Bytes chargerState(bool connected);
  // Empty (nothing to send) for a negative or NaN speed; an accuracy of 0 or
  // less (unknown) goes as 1.5 m/s.
  static Bytes gpsSpeed(double speed, double speedAccuracy);
  // m/s as signed fixed point with 24 fraction bits, saturating.
  static int32_t fixedPoint24(double value);
  static Bytes configure(const GXMotionTypeCommandConfigure& record);
  static Bytes vehicleConnection(bool connected);
  // The three temperature coefficients go as stored (raw 32-bit words); the
  // biases are the fit's plus the manual offsets, in degrees per second.
  static Bytes gyroBiasFit(uint8_t hoursSinceMiniCal, const uint32_t temperatureCoefficients[3], const float bias[3]);
  static Bytes userParam(uint16_t heightCentimetres);
  // `parameters`: the 77-byte on-body parameter record, copied unchanged.
  static Bytes onBodyParameters(const uint8_t* parameters);
  // `configuration`: a GXSedentaryAlarm::Configuration, taken by its fields
  // (the sedentary alarm's library sits above this one).
  template <class Configuration>
  static Bytes startSedentaryAlarm(const Configuration& c) {
    return startSedentaryAlarm(c.startOffset, c.periodInterval, c.reminderInterval, c.autoReschedule, c.activeWindow,
                               c.activeThreshold, c.stepCountThreshold);
  }
  static Bytes startSedentaryAlarm(int16_t startOffset, uint16_t periodInterval, uint16_t reminderInterval,
                                   uint8_t autoReschedule, uint16_t activeWindow, uint16_t activeThreshold,
                                   uint8_t stepCountThreshold);
  static Bytes stopSedentaryAlarm();
  static Bytes pressureBiasFit(float medianTemperatureOffsetCoefficient, float factoryTemperature);
  static Bytes activityOverride(uint32_t session);
  // The eight values in wire order: height (m), weight (kg), VO2max, age,
  // minimum, maximum and onset heart rate, physical activity level.
  static Bytes userInfo(uint8_t gender, const float values[8]);
  static Bytes geomagneticModel(float magnitude);
  static Bytes spuSetting(uint32_t value);
  static Bytes motionStateSim(bool active, uint8_t state);
};
