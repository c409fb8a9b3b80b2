// GXMotionCoprocessorInterface: what other services ask of the motion
// coprocessor.
//
// No motion coprocessor exists on this system: instance() answers none, as
// on a device without one. The motion sensor subsystem fills this in with the
// hardware interface and its software emulation.
//
//   if (GXMotionCoprocessorInterface* m = GXMotionCoprocessorInterface::instance(nullptr)) ...
#pragma once

#include <cstddef>
#include <cstdint>

#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelFeatures.h"
#include "geofixd/Shared/GXDaemonStats_Type.h"

class GXMotionCoprocessorInterface {
 public:
  // One motion state of the coprocessor, copied by value. The type is the
  // coprocessor's bit-coded activity code (32 and 0x30000 walking slowly,
  // 128 cycling), not a GXMotionActivity type.
  struct MotionState {
    double timestamp = 0;  // machine-clock seconds
    double startTime = 0;  // reference-time seconds
    uint32_t type = 0;
    int32_t confidence = 0;  // 3: high, with a vehicle connected
    int32_t mounted = 0;
    int32_t mountedConfidence = 0;
    int32_t turn = 0;
    bool isVehicular = false;
    bool isMoving = false;
    int32_t vehicleExitState = 0;
    int32_t sequenceNumber = 0;
    uint64_t coprocessorStartTime = 0;  // microseconds of the coprocessor's clock
    GXKestrelFeatures features;
  };

  virtual ~GXMotionCoprocessorInterface() = default;

  // The singleton, or null when the device has no coprocessor; `argument` is
  // forwarded to its creation.
  static GXMotionCoprocessorInterface* instance(void* /*argument*/) { return nullptr; }

  // Fills the record and answers true only while the hardware coprocessor
  // holds gyro-bias statistics; false in the base and the emulation.
  virtual bool getGyroBiasMetric(GXDaemonStats_Type::MotionGyroBias& /*record*/) { return false; }

  // Sends one command record (its first byte is the command); true when the
  // coprocessor took it. Serialised inside the interface.
  virtual bool sendCommand(const uint8_t* /*record*/, size_t /*length*/) { return false; }
  // A pair of simultaneous readings: the kernel clock and the coprocessor's.
  virtual bool timeSync(uint64_t& /*kernelTimestamp*/, uint64_t& /*coprocessorTimestamp*/) { return false; }
};
