#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"

#include <mutex>

#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletEmulator.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"

GXMotionCoprocessorInterface::GXMotionCoprocessorInterface(const char* name, int notificationCount)
    : GXMotionNotifier(name, notificationCount, false) {}

GXMotionCoprocessorInterface::~GXMotionCoprocessorInterface() = default;

void GXMotionCoprocessorInterface::numberOfSpectatorsChanged(int, int) {}

GXMotionCoprocessorInterface* GXMotionCoprocessorInterface::instance(int32_t) {
  static std::once_flag once;
  static GXMotionCoprocessorInterface* variant = nullptr;
  std::call_once(once, [] { variant = create(false); });
  return variant;
}

GXMotionCoprocessorInterface* GXMotionCoprocessorInterface::create(bool) {
  bool emulation = false;
  GXMotionCore::getSettings()->get("QuilletEmulation", emulation, -1);
  GXLOG("Generic", kGXLogStatus, "QuilletEmulation,%d\n", emulation ? 1 : 0);
  if (emulation) return GXQuilletEmulator::instance();
  // The hardware variants (the coprocessor's service, the sensor-processing
  // unit) come with the coprocessor's driver; their probes answer absent on
  // this platform, so there is no variant.
  return nullptr;
}

GXMotionCoprocessorInterface::MotionState GXMotionCoprocessorInterface::toMotionState(
    const MotionStateUpdate& update) {
  MotionState s{};
  s.timestamp = update.timestamp;
  s.startTime = update.startTime;
  s.type = static_cast<uint32_t>(update.state.type);
  s.confidence = update.state.confidence;
  s.mounted = update.state.mounted;
  s.mountedConfidence = update.state.mountedConfidence;
  s.turn = update.state.turn;
  s.isVehicular = update.state.isVehicular;
  s.isMoving = update.state.isMoving;
  s.vehicleExitState = update.state.exitState;
  s.coprocessorStartTime = update.state.timestamp;
  return s;
}
