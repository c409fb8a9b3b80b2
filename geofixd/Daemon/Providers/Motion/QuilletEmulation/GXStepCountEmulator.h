// GXStepCountEmulator: the coprocessor emulation's step counting. The switch
// lives in the motion settings under "QuilletStepCounting" (absent means
// on); the emulator's step counts of each classification pass become one
// step entry each, handed to the update handler the step-count notifier
// installs. Until a handler is set, entries are built and dropped.
//
// The handler is kept and called on the motion thread (setting it and
// pushing hop there with GXMotionCore::runSync); the settings are read and
// written on the caller's thread.
//
//   GXStepCountEmulator steps;
//   steps.setStepCountUpdateHandler([](const GXStepCountVector& v) { ... });
//   steps.pushStepCountEntry(120, 1, 0, 0.75, 60, 0.5, 1.8, t);
#pragma once

#include <cstdint>

#include "geofixd/Daemon/IO/GXStepCountInterface.h"

class GXStepCountEmulator : public GXStepCountInterface {
 public:
  static constexpr const char* kSettingKey = "QuilletStepCounting";

  GXStepCountEmulator() = default;
  ~GXStepCountEmulator() override;
  GXStepCountEmulator(const GXStepCountEmulator&) = delete;
  GXStepCountEmulator& operator=(const GXStepCountEmulator&) = delete;

  void enableStepCounting(int32_t on) override;
  bool isStepCountingEnabled() override;
  void setStepCountUpdateHandler(UpdateHandler handler) override;

  // `timestamp` in microseconds of the sample clock, handed over as seconds;
  // the entry's start time is the wall clock now.
  void pushStepCountEntry(uint32_t count, uint32_t floorsAscended, uint32_t floorsDescended, double rawDistance,
                          double activeTime, double pace, double cadence, double timestamp);

 private:
  UpdateHandler fHandler;
};
