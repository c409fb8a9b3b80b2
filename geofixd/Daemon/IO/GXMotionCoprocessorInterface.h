// GXMotionCoprocessorInterface: the one handle through which the motion
// services talk to the motion coprocessor: a motion notifier whose
// notifications carry the coprocessor's reports, plus six small command
// interfaces (activity alarms, step counting, on-body detection, calorie
// estimation, the sedentary timer, the odometer).
//
// instance() chooses the variant once, on the first call from any thread:
// with the setting "QuilletEmulation" the software emulator
// (GXQuilletEmulator); otherwise the hardware variants, whose probes answer
// absent here, so the instance stays null for the life of the process and
// callers check for null. The daemon core asks once during start-up.
//
// Notifications: 0 the motion state (MotionStateUpdate, 88 bytes), 2 the
// on-body status (OnBodyUpdate, 16 bytes); the emulator publishes 6 numbers
// and uses those two. The metrics record, the configuration record and the
// time-sync pair belong to the hardware variants and pass through unchanged.
//
//   if (GXMotionCoprocessorInterface* m = GXMotionCoprocessorInterface::instance(0)) m->isEmulated();
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "geofixd/Daemon/IO/GXKestrelmetryInterface.h"
#include "geofixd/Daemon/IO/GXMotionCoprocessorAlarmInterface.h"
#include "geofixd/Daemon/IO/GXOdometerInterface.h"
#include "geofixd/Daemon/IO/GXOnBodyInterface.h"
#include "geofixd/Daemon/IO/GXSedentaryAlarmInterface.h"
#include "geofixd/Daemon/IO/GXStepCountInterface.h"
#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelFeatures.h"
#include "geofixd/Shared/GXDaemonStats_Type.h"
#include "geofixd/Shared/Motion/GXMotionNotifier.h"

// Handles the hardware variants hand out; none exists here.
class GXSidebandOverrideMotionCoprocessor {
 public:
  virtual ~GXSidebandOverrideMotionCoprocessor() = default;
};
class GXMotionStateSimMotionCoprocessor {
 public:
  virtual ~GXMotionStateSimMotionCoprocessor() = default;
};
class GXSidebandSensorFusionMotionCoprocessor {
 public:
  virtual ~GXSidebandSensorFusionMotionCoprocessor() = default;
};

class GXMotionCoprocessorInterface : public GXMotionNotifier,
                                     public GXMotionCoprocessorAlarmInterface,
                                     public GXStepCountInterface,
                                     public GXOnBodyInterface,
                                     public GXKestrelmetryInterface,
                                     public GXSedentaryAlarmInterface,
                                     public GXOdometerInterface {
 public:
  enum Notification : int32_t { kNotificationMotionState = 0, kNotificationOnBody = 2 };
  static constexpr int kNotificationCount = 6;

  // One motion state of the motion service's form, copied by value. The type
  // is the coprocessor's bit-coded activity code (32 and 0x30000 walking
  // slowly, 128 cycling), not a GXMotionActivity type.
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

  // The motion context's state as the coprocessor reports it (the motion
  // library's MVMotionContext::MotionState, field for field).
  struct ContextState {
    int32_t type;
    int32_t confidence;
    int32_t mounted;
    int32_t mountedConfidence;
    int32_t turn;
    bool isVehicular;
    bool isMoving;
    int32_t exitState;
    uint64_t timestamp;  // microseconds of the sample clock
  };
  // The calorie features of a classification pass; all zero otherwise.
  struct CalorieFeatures {
    float values[6];
    int32_t count;
    bool valid;
  };
  // Notification 0.
  struct MotionStateUpdate {
    double timestamp;  // sample clock, seconds
    double startTime;  // wall clock, seconds since the reference date
    ContextState state;
    CalorieFeatures calories;
  };
  // A report in the motion services' form.
  static MotionState toMotionState(const MotionStateUpdate& update);
  // Notification 2.
  struct OnBodyUpdate {
    int32_t status;
    int32_t confidence;
    double timestamp;  // sample clock, seconds
  };
  union NotificationData {
    NotificationData() : motionState{} {}
    MotionStateUpdate motionState;
    OnBodyUpdate onBody;
  };

  // The process-wide variant (the argument is ignored); null when the device
  // has none. Runs create() exactly once, also when threads race.
  static GXMotionCoprocessorInterface* instance(int32_t unused = 0);
  // The choice of variant (the argument is ignored).
  static GXMotionCoprocessorInterface* create(bool unused);

  GXMotionCoprocessorInterface(const char* name, int notificationCount);
  ~GXMotionCoprocessorInterface() override;

  void numberOfSpectatorsChanged(int notification, int count) override;

  virtual bool isEmulated() { return false; }
  // Fills the record and resets the variant's counters; false when nothing
  // was filled (the base and the emulation).
  virtual bool fetchMetrics(GXDaemonStats_Type::MotionGyroBias& /*record*/) { return false; }
  virtual bool isHardwareBacked() { return false; }
  virtual std::unique_ptr<GXSidebandOverrideMotionCoprocessor> createSidebandOverride() { return nullptr; }
  virtual bool supportsFeature5() { return false; }
  virtual std::unique_ptr<GXMotionStateSimMotionCoprocessor> createMotionStateSim() { return nullptr; }
  // One configuration record (its first byte is the command); true when sent.
  virtual bool sendConfiguration(const uint8_t* /*record*/, size_t /*length*/) { return false; }
  virtual std::unique_ptr<GXSidebandSensorFusionMotionCoprocessor> createSidebandSensorFusion() { return nullptr; }
  // A pair of simultaneous readings: the kernel clock and the coprocessor's.
  virtual bool getTimeSync(uint64_t& /*kernelTimestamp*/, uint64_t& /*coprocessorTimestamp*/) { return false; }
};

static_assert(sizeof(GXMotionCoprocessorInterface::MotionStateUpdate) == 88);
static_assert(sizeof(GXMotionCoprocessorInterface::OnBodyUpdate) == 16);
