// GXStepCountEntry: one step report of the motion coprocessor (or its
// emulation), and GXStepCountVector, the shared list the step-count handler
// receives.
//
// Units: `timestamp` is seconds of the coprocessor's clock (the emulation
// converts its microsecond sample clock when it hands a report over) and
// `startTime` wall-clock seconds since the reference date. Counts, floors and
// active time are cumulative; `rawDistance` is metres.
//
//   auto list = std::make_shared<std::vector<GXStepCountEntry>>(1);
//   (*list)[0].count = 12;
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GXStepCountEntry {
  double timestamp = 0;
  double startTime = 0;
  uint32_t count = 0;
  double distance = 0;
  double rawDistance = 0;
  uint32_t floorsAscended = 0;
  uint32_t floorsDescended = 0;
  double currentPace = 0;
  double currentCadence = 0;
  double activeTime = 0;
  int32_t recordId = 0;
  std::shared_ptr<const std::string> sourceId;  // none: not recorded yet
  bool isOdometerDistance = false;
  bool isOdometerPace = false;
};

using GXStepCountVector = std::shared_ptr<const std::vector<GXStepCountEntry>>;
