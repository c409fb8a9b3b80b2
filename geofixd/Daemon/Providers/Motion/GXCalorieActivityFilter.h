// GXCalorieActivityFilter: the activity the fitness services see: a workout
// session's activity while one overrides it, else the measured activity
// steadied over the last three reports.
//
// update(A): the first three activities become current at once. After that,
// with O the oldest of the three held, an A less than 9 s after O (and after
// it at all) becomes current only when at least two held activities share
// its type; otherwise the current activity keeps its type and takes A's
// start time. An A 9 s or more after O, at O's start or before, or with a
// start time that is not a number becomes current at once. A then replaces
// O. The session activity always takes A's start time.
//
// An override is set when the session activity's type is not 0; setting and
// clearing change only that type. Not thread-safe: its owner's lock guards it.
//
//   GXCalorieActivityFilter filter;
//   filter.update(activity);
//   filter.setOverride(GXMotionActivity::kTypeRunning);
//   GXMotionActivity seen = filter.getEffectiveActivity();
#pragma once

#include <cstdint>
#include <cstddef>
#include <deque>

#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"

class GXCalorieActivityFilter {
 public:
  static constexpr size_t kHeld = 3;
  static constexpr double kSteadyWindow = 9.0;  // s

  GXCalorieActivityFilter();

  void update(const GXMotionActivity& activity);
  const GXMotionActivity& getEffectiveActivity() const { return hasOverride() ? sessionActivity : currentActivity; }
  bool hasOverride() const { return sessionActivity.type != GXMotionActivity::kTypeUnknown; }
  void setOverride(int32_t type) { sessionActivity.type = type; }
  void clearOverride() { sessionActivity.type = GXMotionActivity::kTypeUnknown; }

  GXMotionActivity sessionActivity;
  GXMotionActivity currentActivity;
  std::deque<GXMotionActivity> recentActivities;  // newest first
};
