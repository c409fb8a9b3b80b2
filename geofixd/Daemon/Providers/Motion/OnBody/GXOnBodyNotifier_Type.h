// GXOnBodyNotifier_Type: the on-body service's types: its one notification
// (0, the on-body status) with its 16-byte record, the client bound to the
// vended "GXOnBodyNotifier", and the parameter record, Params: the
// coefficients, power limits, bands and thresholds of the on-body detector, a
// packed little-endian record of exactly 77 bytes that the coprocessor's
// on-body configuration carries unchanged.
//
// Contract:
//  - Default construction zeroes the record and fills the built-in set of
//    this device's hardware type (set 0, all zero, outside the on-body
//    family); the set number is found once per process.
//  - getParams(dictionary, manufacturer): the manufacturer's entry under
//    "MVOnBodyStatusManagerManufacturer" when it is complete, else the whole
//    dictionary when complete, else the built-in set (WARNING "Using the
//    hardcoded parameters\n"). A value that is not a finite number (or a
//    boolean for the two flags) makes its dictionary unusable like a missing
//    key. Band bins are clamped to 0..127. parameterSet stays the device's.
//  - isValid: a dictionary holding all twenty keys; an absent value is false
//    silently, anything else incomplete is reported at ERROR.
//
//   auto client = GXOnBodyNotifier_Type::Client::create(&onStatus, this, silo);
//   client->registerForNotification(GXOnBodyNotifier_Type::kNotificationOnBodyStatus);
//   GXOnBodyNotifier_Type::Params p = GXOnBodyNotifier_Type::Params::getParams(dict, nullptr);
//   uint8_t wire[77];
//   std::memcpy(wire, &p, sizeof p);
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"

namespace plat {
class Value;
}

namespace GXOnBodyNotifier_Type {

enum Notification : int32_t { kNotificationOnBodyStatus = 0 };

// The layout the coprocessor interface carries for its on-body status.
struct NotificationData {
  int32_t onBodyStatus = 3;  // 0 off the body, 1 on the body, 3 undetermined
  int32_t confidence = 0;    // 1 high, 0 low
  double timestamp = 0;      // newest sample behind the status, motion clock seconds
};
static_assert(sizeof(NotificationData) == 16);

inline constexpr const char* kServiceName = "GXOnBodyNotifier";

class Client : public GXNotifier<Notification, NotificationData, char, char>::Client {
 public:
  using GXNotifier<Notification, NotificationData, char, char>::Client::Client;
  // In `silo`; make and destroy it there.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>(kServiceName, std::move(silo), std::move(callback), context);
  }
};

#pragma pack(push, 1)
struct Params {
  float theta0;
  float theta1;
  float theta2;
  float theta3;
  float theta4;
  float theta5;
  float minLowPower;
  float maxLowPower;
  float maxHighPower;
  int32_t lowBandStart;
  int32_t lowBandStop;
  int32_t highBandStart;
  int32_t highBandStop;
  float wakeThreshold;
  float oddsThreshold;
  float angleMetricThreshold;
  uint32_t medianFilterSize;
  float confidenceThreshold;
  uint8_t useHysteresis;
  uint8_t useAngleOverride;
  uint8_t parameterSet;
  uint8_t reserved[2];

  // The built-in values of this device.
  Params();

  // The built-in set number of a hardware type (0 outside the on-body
  // family), and the record of a set number (all zero for 0 or unknown).
  static uint8_t parameterSetForHardware(int32_t hardwareType);
  static Params forParameterSet(uint8_t set);

  static Params getParams(const std::shared_ptr<const plat::Value>& dictionary, const char* manufacturer);
  static bool isValid(const std::shared_ptr<const plat::Value>& dictionary);
  void log() const;

 private:
  struct Zero {};
  explicit Params(Zero);
};
#pragma pack(pop)

static_assert(sizeof(Params) == 77, "the on-body parameter record is a 77-byte wire format");

}  // namespace GXOnBodyNotifier_Type
