// GXDualModeKalmanFilter: two location Kalman filters run side by side on
// every non-GNSS fix, and the rule for which one speaks.
//
// The long-term-normal filter ("ltn") follows the fixes with the tuning of
// the current motion activity. The long-term-static filter ("lts") assumes
// that a device silent for a while stayed put: 60 s after its last accepted
// fix it applies a static motion, gates cell-class fixes more widely and
// rejects fixes far from its last one. When the static hypothesis holds the
// pair adopts the static estimate; when it fails the static filter is
// re-aligned with the normal one. A gap of more than 7200 s after a rejection
// (air travel) restarts both filters from the new fix.
//
// Contract: pure computation, no thread, timer or lock; used only in the
// owner's silo (the location filter controller). False from update means no
// filtered output for this fix; the caller keeps its previous result.
//
//   GXDualModeKalmanFilter kf;
//   kf.updateMotion(now, GXMotionActivity::kTypeStatic, GXMotionActivity::kConfidenceHigh);
//   GXClientLocation filtered;
//   if (kf.update(fix, filtered)) publish(filtered);
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/GXKalmanFilter.h"
#include "geofixd/Shared/GXDistanceCalc.h"

class GXDualModeKalmanFilter {
 public:
  GXDualModeKalmanFilter();
  virtual ~GXDualModeKalmanFilter() = default;

  // True: output holds a filtered location (output starts as the empty record).
  bool update(const GXClientLocation& input, GXClientLocation& output);
  // The static filter first, then the normal one; true when both succeed.
  bool updateMotion(double time, int32_t type, int32_t confidence);
  void activeCellLost(double time);
  void hardReset();
  // Prediction of the normal filter.
  bool predict(double time, GXClientLocation& output);
  // Last result of the static filter.
  bool getLastResult(double& time, GXClientLocation& output);
  static bool debugPrint(const GXClientLocation& input, const GXClientLocation& output, const char* label);

  const GXKalmanFilter& longTermStatic() const { return fLongTermStatic; }
  const GXKalmanFilter& longTermNormal() const { return fLongTermNormal; }

 private:
  // The static filter takes the normal filter's tuning, vectors, scalar
  // state, rejected list and motion types (not its tuning sets, role or
  // recursion guard).
  void adoptLongTermNormal();

  GXKalmanFilter fLongTermStatic;
  GXKalmanFilter fLongTermNormal;
  GXDistanceCalc fDistanceCalc;
};
