// GXStepCountAutoIncrement: a synthetic step counter for the coprocessor
// emulation ("QuilletEmulationAutoIncrement"): while step counting is on and
// a handler is installed it reports one step every 1.5 s (1.5 / rate with
// "StepCountingAutoIncrementRate" above 1), each report one step further,
// 0.75 m long, its start time 1.5 s on (whatever the rate), floors up at
// every multiple of 5 and down at every multiple of 11 of the count before
// the tick. After "StepCountingAutoIncrementStartingCount" ticks (also the
// first count) the count restarts at 0, as a coprocessor restart would.
//
// The timer runs on the counter's own serial queue "GXStepCountAutoIncrement"
// and calls the handler there; it starts suspended and runs exactly while
// "QuilletStepCounting" is on (false when absent) and a handler is set.
// Thread-safe: enable and the handler may be set from any thread.
//
//   GXStepCountAutoIncrement steps;
//   steps.setStepCountUpdateHandler([](const GXStepCountVector& v) { ... });
//   steps.enableStepCounting(1);
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "geofixd/Daemon/IO/GXStepCountInterface.h"

namespace plat {
class SerialQueue;
class TimerSource;
}  // namespace plat

class GXStepCountAutoIncrement : public GXStepCountInterface {
 public:
  static constexpr double kTickSeconds = 1.5;
  static constexpr double kStepLength = 0.75;  // m

  GXStepCountAutoIncrement();
  ~GXStepCountAutoIncrement() override;
  GXStepCountAutoIncrement(const GXStepCountAutoIncrement&) = delete;
  GXStepCountAutoIncrement& operator=(const GXStepCountAutoIncrement&) = delete;

  void enableStepCounting(int32_t on) override;
  bool isStepCountingEnabled() override;
  void setStepCountUpdateHandler(UpdateHandler handler) override;

  // The timer's period in nanoseconds; whether it runs.
  int64_t periodNanoseconds() const { return fPeriod; }
  bool suspended() const;
  const std::shared_ptr<plat::SerialQueue>& queue() const { return fQueue; }

 private:
  void onTick();

  mutable std::mutex fMutex;
  uint32_t fCount = 0;
  int32_t fFloorsAscended = 0;
  int32_t fFloorsDescended = 0;
  std::shared_ptr<plat::SerialQueue> fQueue;
  std::shared_ptr<plat::TimerSource> fTimer;
  UpdateHandler fHandler;
  bool fSuspended = true;
  double fTime = 0;
  int32_t fTicks = 0;
  int32_t fRestartLimit = 2147483647;
  int64_t fPeriod = 1500000000;
};
