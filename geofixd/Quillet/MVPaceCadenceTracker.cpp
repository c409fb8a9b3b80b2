/*
 * Turns windows of steps, duration and distance into a steady walking pace and cadence. update
 * filters out unusable and quiet windows, evaluate compares each remaining pace with the recent
 * ones and the reference, and accepted windows move from the four-entry pending buffers to the
 * committed ones, whose means give the results. fStrikes links the two: it counts the windows
 * still waiting, and so how many an acceptance commits.
 */
#include "geofixd/Quillet/MVPaceCadenceTracker.h"

#include <cmath>

namespace {

// Two moves in the same direction, each at least half a tolerance.
bool trend(float x, float y, float z, float half) {
  // With half = 0.05, paces 0.6, 0.7, 0.8 are a trend; 0.6, 0.7, 0.6 turn back and 0.6, 0.62, 0.8
  // start too gently.
  return (y - x) * (z - y) > 0.f && std::fabs(y - x) >= half && std::fabs(z - y) >= half;
}

}  // namespace

void MVPaceCadenceTracker::reset() {
  if (fState != kIdle) {
    fState = kIdle;
    fStrikes = 0;
    fHoldCount = 2;
    fWindowPaces.reset();
    fPendingDistances.reset();
    fPendingSteps.reset();
    fPendingDurations.reset();
    fCommittedDistances.reset();
    fCommittedSteps.reset();
    fCommittedDurations.reset();
    return;
  }
  const int32_t before = fHoldCount;
  fHoldCount -= 1;
  // Leaving an active state sets the hold to 2. The next idle reset sees 2 and keeps the values;
  // the one after sees 1 and zeroes them.
  if (before < 2) {
    referencePace = 0.f;
    cadence = 0.f;
  }
}

void MVPaceCadenceTracker::update(int32_t steps, float duration, float distance) {
  if (fSkipped.skip(duration, distance)) return;
  if (distance < 0.04f) {
    // The count keeps growing past the third quiet window, so each further one calls reset again,
    // which is what finally expires the held values.
    if (fQuietCount++ >= 2) reset();
    return;
  }
  fQuietCount = 0;
  if (fState == kIdle) fState = kAcquiring;
  if (evaluate(steps, duration, distance) == kPending) return;
  const int32_t n = static_cast<int32_t>(fWindowPaces.size());
  // Commits the newest window and the fStrikes before it. At the start, the first window leaves
  // one strike, so an agreeing second commits both. Branches that clear fStrikes before accepting
  // commit only the newest.
  for (int32_t i = n - 1 - fStrikes; i <= n - 1; ++i) {
    if (i < 0) continue;
    const size_t k = static_cast<size_t>(i);
    fCommittedDistances.push(fPendingDistances[k]);
    fCommittedSteps.push(fPendingSteps[k]);
    fCommittedDurations.push(fPendingDurations[k]);
    recomputeReference();
  }
  fStrikes = 0;
}

void MVPaceCadenceTracker::recomputeReference() {
  const float distance = fCommittedDistances.getMean(), duration = fCommittedDurations.getMean();
  // A ratio of means weights each window by its distance: 3 s over 5 m and 5 s over 6 m give 4 /
  // 5.5 = 0.727, not the 0.717 average of the two paces.
  referencePace = distance == 0.f ? 0.f : duration / distance;
  cadence = duration == 0.f ? 0.f : fCommittedSteps.getMean() / duration;
  fState = kLocked;
}

void MVPaceCadenceTracker::appendWindow(int32_t steps, float duration, float distance) {
  fWindowPaces.push(fCurrentPace);
  fPendingDistances.push(distance);
  fPendingSteps.push(static_cast<float>(steps));
  fPendingDurations.push(duration);
}

void MVPaceCadenceTracker::addStrike() {
  // The fourth strike in a row resets the tracker.
  if (fStrikes++ >= 3) reset();
}

MVPaceCadenceTracker::Verdict MVPaceCadenceTracker::evaluate(int32_t steps, float duration, float distance) {
  if (fStrikes >= 4) {
    reset();
    return kPending;
  }
  fCurrentPace = duration / distance;
  // Returns before appendWindow, so a slow window changes neither the stored paces nor the
  // strikes.
  if (fCurrentPace > 1.31f) return kPending;
  const float ref = referencePace;
  fTolerance = fState == kLocked ? 0.1f * ref : 0.1f;
  const float tolerance = fTolerance, half = tolerance / 2.f, quarter = tolerance / 4.f;
  // Taken before the append so the new pace is not compared with itself. With three windows or
  // fewer, the deviation equals the tolerance, which rules out the quarter-tolerance shortcut
  // below.
  const float mean = fWindowPaces.getMean();
  const float deviation = fWindowPaces.size() <= 3 ? tolerance : std::sqrt(fWindowPaces.getVariance());
  appendWindow(steps, duration, distance);
  const size_t n = fWindowPaces.size();
  const float c = fCurrentPace;
  if (n == 1) {
    fStrikes += 1;
    return kPending;
  }
  const float b = fWindowPaces[n - 2];
  if (n == 2) return std::fabs(c - b) < tolerance ? kAccept : kPending;
  const float a = fWindowPaces[n - 3], first = fWindowPaces[0];

  auto restart = [&] {
    const float pace = fCurrentPace;
    reset();
    fCurrentPace = pace;
    appendWindow(steps, duration, distance);
    return kAccept;
  };

  if (fStrikes > 0) {
    if (deviation < quarter && std::fabs(c - mean) < quarter) return kAccept;
    if (trend(a, b, c, half)) {
      if (fStrikes == 1) {
        fStrikes = 2;
        return kPending;
      }
      // Refuses a trend that crosses the reference with both a and c at least half a tolerance
      // away: for 0.6, a = 0.5 and c = 0.7 do not restart, but 0.7 and 0.9 do.
      if (trend(first, b, c, half) &&
          (std::fabs(c - ref) < half || (ref - a) * (c - ref) <= 0.f || std::fabs(ref - a) < half))
        return restart();
    }
    if (std::fabs(c - ref) < tolerance) {
      fStrikes = 0;
      return kAccept;
    }
    if (fStrikes == 1) {
      // The newest pace matches the one before last, so the window between them was a lone outlier
      // and stays uncommitted.
      if (std::fabs(c - a) < tolerance) {
        fStrikes = 0;
        return kAccept;
      }
      fStrikes = 2;
      return kPending;
    }
  }
  if (std::fabs(c - b) >= tolerance) {
    addStrike();
    return kPending;
  }
  if (fStrikes == 0) return kAccept;
  if (fStrikes == 1) {
    fStrikes = 2;
    return kPending;
  }
  // All three pairs are needed: with a tolerance of 0.06, paces 0.60, 0.65 and 0.70 agree with
  // their neighbours, but the ends are 0.10 apart.
  const bool together = std::fabs(a - b) < tolerance && std::fabs(b - c) < tolerance && std::fabs(a - c) < tolerance;
  if (trend(first, a, b, half) || together || fState == kAcquiring) return restart();
  addStrike();
  return kPending;
}
