// One stored step-count record as the activity log keeps it: cumulative
// steps, distance (m) and floors.
#pragma once

#include <cstdint>

class ALGXStepCountEntry {
 public:
  void setCount(uint32_t count) { fCount = count; }
  void setDistance(double distance) { fDistance = distance; }
  void setFloorsAscended(uint32_t floors) { fFloorsAscended = floors; }
  void setFloorsDescended(uint32_t floors) { fFloorsDescended = floors; }

  uint32_t count() const { return fCount; }
  double distance() const { return fDistance; }
  uint32_t floorsAscended() const { return fFloorsAscended; }
  uint32_t floorsDescended() const { return fFloorsDescended; }

  bool operator==(const ALGXStepCountEntry&) const = default;

 private:
  uint32_t fCount = 0;
  double fDistance = 0;
  uint32_t fFloorsAscended = 0;
  uint32_t fFloorsDescended = 0;
};
