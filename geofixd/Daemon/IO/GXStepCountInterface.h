// GXStepCountInterface: step counting on the motion coprocessor (or its
// emulation). The update handler receives shared lists of step entries; the
// fetch handler (a request to fetch the coprocessor's backlog) and the drop
// handler (reports were discarded) are ignored by default.
//
//   steps.setStepCountUpdateHandler([](const GXStepCountVector& v) { record(v); });
//   steps.enableStepCounting(1);
#pragma once

#include <cstdint>
#include <functional>

#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountEntry.h"

class GXStepCountInterface {
 public:
  using UpdateHandler = std::function<void(const GXStepCountVector& entries)>;
  using FetchHandler = std::function<void()>;
  using DropHandler = std::function<void()>;

  virtual ~GXStepCountInterface() = default;
  virtual void enableStepCounting(int32_t on) = 0;
  virtual bool isStepCountingEnabled() = 0;
  virtual void setStepCountUpdateHandler(UpdateHandler handler) = 0;
  virtual void setStepCountFetchHandler(FetchHandler /*handler*/) {}
  // Called when pending reports are discarded instead of delivered.
  virtual void setStepCountDropHandler(DropHandler /*handler*/) {}
};
