/*
 * Keeps two activities side by side, one following the reports and one carrying the session's
 * type, so setting or clearing an override leaves the steadied one untouched.
 */
#include "geofixd/Daemon/Providers/Motion/GXCalorieActivityFilter.h"

#include <algorithm>

GXCalorieActivityFilter::GXCalorieActivityFilter()
    : sessionActivity(GXMotionActivity::getInit()), currentActivity(GXMotionActivity::getInit()) {
  sessionActivity.confidence = GXMotionActivity::kConfidenceHigh;
  sessionActivity.timestamp = 0;
}

void GXCalorieActivityFilter::update(const GXMotionActivity& activity) {
  sessionActivity.startTime = activity.startTime;
  if (recentActivities.size() < kHeld) {
    recentActivities.push_front(activity);
    currentActivity = activity;
    return;
  }
  const GXMotionActivity& oldest = recentActivities.back();
  const double d = activity.startTime - oldest.startTime;
  // Written so that a NaN falls to the second branch.
  if (d > 0 && d < kSteadyWindow) {
    // The new activity is not held yet and so does not count itself: with walking, running,
    // walking held, an arriving running counts 1 and walking stays current.
    const auto same = std::count_if(recentActivities.begin(), recentActivities.end(),
                                    [&](const GXMotionActivity& a) { return a.type == activity.type; });
    if (same >= 2) {
      currentActivity = activity;
    } else {
      currentActivity.startTime = activity.startTime;
    }
  } else {
    currentActivity = activity;
  }
  // Popped last, because `oldest` refers to this element.
  recentActivities.pop_back();
  recentActivities.push_front(activity);
}
