// GXStepDistance: the step-count totals between two times (all zero when
// nothing can be computed).
#pragma once

#include <cstdint>

struct GXStepDistance {
  int32_t steps = 0;
  double distance = 0;
  double rawDistance = 0;
  int32_t floorsAscended = 0;
  int32_t floorsDescended = 0;
  double activeTime = 0;
};
