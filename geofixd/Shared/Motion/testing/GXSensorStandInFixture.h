// Test support for the motion code over the sensor stand-in: a device whose
// provider mask has (or lacks) the motion sensors, and a manager over a
// recording written under the test's root.
//
//   GXSensorStandInFixture::useDevice(true);
//   auto manager = GXSensorStandInFixture::managerOver(plat::hid::testing::writeRecording("/var/rec", spec));
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/Motion/GXEvhidManager.h"
#include "geofixd/Shared/Motion/GXSensorInterfaceEvhid.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/device/DeviceInfo.h"
#include "platform/hid/EventSystemClient.h"
#include "platform/hid/testing/SensorRecordingFixture.h"
#include "platform/value/Value.h"

namespace GXSensorStandInFixture {

// A box with accelerometer, gyro and compass in its provider mask (TV13,1),
// or the simulated device, whose mask has none.
inline void useDevice(bool withMotionSensors) {
  using plat::Value;
  plat::ValueRef device = Value::dictionary({{"IsSimulator", Value::boolean(!withMotionSensors)}});
  plat::ValueRef types = Value::array();
  if (withMotionSensors) types->append(Value::string("TV13,1"));
  device->setEntry("DeviceTypes", types);
  ASSERT_TRUE(GXTestWritePlist(plat::device::kInfoPath, device));
  GXPlatformInfo::resetCachesForTesting();
}

inline std::unique_ptr<GXEvhidManager> managerOver(const std::string& recording) {
  return std::make_unique<GXEvhidManager>(
      [recording] { return plat::hid::EventSystemClient::create({"recording", recording}); });
}

// A manager and a sensor interface of their own over a recording, for
// notifiers made in a test (the process-wide ones read the settings).
struct StandIn {
  explicit StandIn(const std::string& recording)
      : manager(managerOver(recording)), sensors(std::make_unique<GXSensorInterfaceEvhid>(manager.get())) {}
  ~StandIn() {
    sensors.reset();
    manager.reset();
  }
  // The last value of `key` the service of `type` accepted; -2 when none.
  int32_t lastSet(GXEvhidManager::EventType type, const std::string& key) {
    int32_t out = -2;
    if (auto service = manager->getHidServiceClient(type))
      for (const auto& [k, v] : service->propertiesSetForTesting())
        if (k == key) v->numberAs(out);
    return out;
  }
  std::unique_ptr<GXEvhidManager> manager;
  std::unique_ptr<GXSensorInterfaceEvhid> sensors;
};

}  // namespace GXSensorStandInFixture
