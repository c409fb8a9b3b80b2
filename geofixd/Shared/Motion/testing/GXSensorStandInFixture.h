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

}  // namespace GXSensorStandInFixture
