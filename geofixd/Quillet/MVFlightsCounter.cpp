/*
 * Turns heights from pressure and step counts into floors climbed and descended on foot.
 * processSample keeps short windows of both and runs a level, ascending and descending state
 * machine over them; while a climb lasts, its largest accepted height is held, and leaving the
 * state commits it to the floor totals. addPressureSample fills a separate window and yields a
 * noise figure, which the state machine consults through isNoisy to turn down short height
 * changes.
 */
#include "geofixd/Quillet/MVFlightsCounter.h"

#include <cmath>
#include <cstring>

#include "geofixd/Quillet/MVLibraryCheck.h"
#include "geofixd/Shared/Motion/GXPressureToAltitude.h"

// The committed floor totals and the first-sample flags survive; a climb still under way is
// dropped without being committed.
void MVFlightsCounter::reset() {
  fHeights.reset();
  fStepCounts.reset();
  // The cached slopes need no clearing: the next window holds a different number of heights than
  // the cache expects, so pressureSlopeMedian rebuilds them.
  fPressureHeights.reset();
  fVerticalRates.reset();
  fState = kLevel;
  fInhibit = 0;
  fNoisy = false;
  fPreviousStepCount = 0;
  fStepCountAtStateEntry = 0;
  fUndecidedCount = 0;
  fInhibitOnCount = 0;
  fInhibitOffCount = 0;
  fSamplesSinceStateEntry = 0;
  fSamplesInLevel = 0;
  fReferenceHeight = 0.f;
  fLargestAscent = 0.f;
  fLargestDescent = 0.f;
  fLastHeightDifference = 0.f;
  fPreviousHeightDifference = 0.f;
  clearPendingFloors();
}

void MVFlightsCounter::clearPendingFloors() {
  fPendingAscent = 0.f;
  fPendingDescent = 0.f;
}

// Truncated before the sum: in float, a fraction just short of a whole floor
// would round up once added to the whole floors.
int32_t MVFlightsCounter::getFloorsAscended() const {
  // Counts the climb under way as well, so the figure can rise before the climb is committed.
  return fFloorsAscended + static_cast<int32_t>(fLargestAscent / kFloorHeight);
}

int32_t MVFlightsCounter::getFloorsDescended() const {
  return fFloorsDescended + static_cast<int32_t>(fLargestDescent / kFloorHeight);
}

float MVFlightsCounter::noiseMaximum() const { return fVerticalRates.empty() ? 0.f : fVerticalRates.findMax(); }

// Noise is the median slope over 0.3, so this means a slope steeper than 0.36 m per sample. One
// such sample keeps the answer true until it leaves the rate window.
bool MVFlightsCounter::isNoisy() const { return noiseMaximum() > 1.2f; }

float MVFlightsCounter::addPressureSample(float pressure) {
  const float h = pressureToAltitude(pressure);
  // A skipped sample changes neither window; the caller gets the previous noise figure again, or 0
  // if there is none.
  if (fSkipped.skip(pressure, h)) return fVerticalRates.empty() ? 0.f : fVerticalRates[fVerticalRates.size() - 1];
  if (fFirstPressureSample) {
    // A window full of the first height has only zero slopes, so the noise starts at 0.
    for (size_t i = 0; i < kBufferLength; ++i) fPressureHeights.push(h);
    for (size_t i = 0; i < kVerticalRateLength; ++i) fVerticalRates.push(0.f);
    fFirstPressureSample = false;
  }
  fPressureHeights.push(h);
  const float median = pressureSlopeMedian();
  // fSlopeTotal is brought up to date by pressureSlopeMedian, so the median has to be taken first.
  const float noise = fSlopeTotal == 0 ? 0.f : std::fabs(median) / 0.3f;
  fVerticalRates.push(noise);
  return noise;
}

// The median of every pairwise slope of the (up to) six heights, per sample
// apart; robust to a single outlier. The slopes are the very floats
// (h[j] - h[i]) / (j - i), kept sorted, so the median is the one a selection
// over all of them picks.
float MVFlightsCounter::pressureSlopeMedian() {
  float w[kBufferLength];
  const size_t count = fPressureHeights.size();
  fPressureHeights.fSamples.copyOut(0, count, w);
  auto insert = [this](float slope, size_t older) {
    // Insertion from the top end: larger slopes move up one place together with the index of their
    // older height, so the two arrays stay in step.
    size_t at = fSlopeTotal++;
    for (; at > 0 && slope < fSlopes[at - 1]; --at) {
      fSlopes[at] = fSlopes[at - 1];
      fSlopeOlder[at] = fSlopeOlder[at - 1];
    }
    fSlopes[at] = slope;
    fSlopeOlder[at] = static_cast<uint8_t>(older);
  };
  // How many heights the previous window and this one should share: five once it is full,
  // otherwise all the earlier ones.
  const size_t kept = fSlopeHeightCount == kBufferLength ? kBufferLength - 1 : fSlopeHeightCount;
  if (count == kept + 1 &&
      std::memcmp(w, fSlopeHeights + (fSlopeHeightCount - kept), kept * sizeof(float)) == 0) {
    // One new height: the dropped one's slopes go, the others' move down an
    // index, and the new one's enter.
    if (kept < fSlopeHeightCount) {
      size_t n = 0;
      // The dropped height was at index 0 and so was the older end of each of its slopes.
      // Compacting in place keeps the rest sorted.
      for (size_t i = 0; i < fSlopeTotal; ++i)
        if (fSlopeOlder[i] != 0) {
          fSlopes[n] = fSlopes[i];
          fSlopeOlder[n++] = static_cast<uint8_t>(fSlopeOlder[i] - 1);
        }
      fSlopeTotal = n;
    }
    for (size_t i = 0; i + 1 < count; ++i) insert((w[count - 1] - w[i]) / static_cast<float>(count - 1 - i), i);
  } else {
    fSlopeTotal = 0;
    for (size_t i = 0; i + 1 < count; ++i)
      for (size_t k = 0; i + k + 1 < count; ++k) insert((w[i + k + 1] - w[i]) / static_cast<float>(k + 1), i);
  }
  std::memcpy(fSlopeHeights, w, count * sizeof(float));
  fSlopeHeightCount = count;
  const size_t n = fSlopeTotal;
  if (n == 0) return 0.f;
  // Six heights give 15 slopes, so the eighth is the median; four or five heights give 6 or 10,
  // and the midpoint of the middle two is taken.
  if (n % 2 == 1) return fSlopes[n / 2];
  const float below = fSlopes[n / 2 - 1];
  return below + (fSlopes[n / 2] - below) * 0.5f;
}

void MVFlightsCounter::processSample(int32_t steps, int32_t inhibit, float pressure) {
  const float h = pressureToAltitude(pressure);
  if (fSkipped.skip(pressure, h)) return;
  // Three samples in a row with bit 0 set turn inhibition on, and a single 0 turns it off. A
  // non-zero value without bit 0 breaks the run while off, but does not end inhibition once on.
  if (fInhibit == 0) {
    if ((inhibit & 1) != 0) {
      if (++fInhibitOnCount >= 3) {
        fInhibit = 1;
        fInhibitOnCount = 0;
      }
    } else {
      fInhibitOnCount = 0;
    }
  } else if (inhibit == 0) {
    fInhibit = 0;
  }
  if (fFirstSteppingSample) {
    for (size_t i = 0; i < kBufferLength; ++i) {
      fStepCounts.push(steps);
      fHeights.push(h);
    }
    fFirstSteppingSample = false;
  }
  // The count halfway since the previous step, to the nearest whole step; in
  // double so that no pair of counts overflows.
  const double last = fPreviousStepCount;
  // Going from 10 to 15 steps, the halfway count 12.5 is stored as 13.
  fStepCounts.push(static_cast<int32_t>(last + (static_cast<double>(steps) - last) * 0.5 + 0.5));
  fPreviousStepCount = steps;
  fHeights.push(h);
  if (fStepCounts.size() < kBufferLength || fHeights.size() < kBufferLength) return;
  const float r = fHeights[5] - fHeights[3];
  // r is the change over the newest three heights, e over the oldest three. Heights 0, 0, 0, 0.4,
  // 0.8, 1.2 give e = 0 and r = 0.8, which starts an ascent.
  const float e = fHeights[2] - fHeights[0];
  fLastHeightDifference = r;
  fPreviousHeightDifference = e;

  switch (fState) {
    case kLevel:
      // From the 23rd level sample on, leftover part floors are forgotten, so climbs far apart do
      // not add up to a floor.
      if (++fSamplesInLevel > 22) clearPendingFloors();
      if (std::fabs(e) < 0.5f && r > 0.75f)
        enterAscendState();
      else if (std::fabs(e) < 0.5f && r < -0.75f)
        enterDescendState();
      break;
    case kAscending: {
      const int32_t n = fSamplesSinceStateEntry++;
      if (n >= 1 && fInhibit == 1) {
        // While inhibited computeHeightChange gives 0, so only a height accepted earlier in the
        // climb can be committed.
        exitAscendState(getCurrentMeanHeight(), fStepCounts[3]);
        toLevel();
      } else if (r > 0.5f) {
        continueAscendingState(getCurrentMeanHeight());
      } else if (r < -0.75f) {
        // The peak ends the climb here, not the mean, which already includes falling heights. The
        // exit must come before enterDescendState, which overwrites the reference height and step
        // count that the exit measures from.
        if (exitAscendState(fHeights.findMax(), fStepCounts[3])) {
          clearPendingFloors();
          enterDescendState();
        } else {
          toLevel();
        }
      } else if (fUndecidedCount++ >= 2) {
        // Takes the three undecided samples, this one included, out of the climb's duration so
        // that they do not lower its average speed. Their step counts sit at indexes 3 to 5, hence
        // index 2 below.
        fSamplesSinceStateEntry = n - 2;
        exitAscendState(getCurrentMeanHeight(), fStepCounts[2]);
        toLevel();
      }
      break;
    }
    // The ascending case with the signs turned round: the lowest height ends a descent that
    // reverses.
    case kDescending: {
      const int32_t n = fSamplesSinceStateEntry++;
      if (n >= 1 && fInhibit == 1) {
        exitDescendState(getCurrentMeanHeight(), fStepCounts[3]);
        toLevel();
      } else if (r < -0.5f) {
        continueDescendingState(getCurrentMeanHeight());
      } else if (r > 0.75f) {
        if (exitDescendState(fHeights.findMin(), fStepCounts[3])) {
          clearPendingFloors();
          enterAscendState();
        } else {
          toLevel();
        }
      } else if (fUndecidedCount++ >= 2) {
        fSamplesSinceStateEntry = n - 2;
        exitDescendState(getCurrentMeanHeight(), fStepCounts[2]);
        toLevel();
      }
      break;
    }
    default:
      break;
  }
}

void MVFlightsCounter::toLevel() {
  fState = kLevel;
  // Restarts the wait before part floors are forgotten, so a climb that follows soon can still use
  // them.
  fSamplesInLevel = 0;
}

void MVFlightsCounter::enterAscendState() {
  MV_CHECK_AS(fState == kLevel || fState == kDescending, "fState == FlightState::kLevel || fState == FlightState::kDescending",
              "State,%d.", fState);
  fUndecidedCount = 0;
  fSamplesSinceStateEntry = 2;
  // After a descent the climb is measured from the lowest height in the window, otherwise from the
  // mean of the three oldest, taken before the rise. This reads the old state, so fState may only
  // change afterwards.
  fReferenceHeight = fState == kDescending ? fHeights.findMin() : getTrailingMeanHeight();
  fStepCountAtStateEntry = fStepCounts[3];
  fNoisy = isNoisy();
  fState = kAscending;
}

void MVFlightsCounter::enterDescendState() {
  MV_CHECK_AS(fState == kLevel || fState == kAscending, "fState == FlightState::kLevel || fState == FlightState::kAscending",
              "State,%d.", fState);
  fUndecidedCount = 0;
  fSamplesSinceStateEntry = 2;
  fReferenceHeight = fState == kAscending ? fHeights.findMax() : getTrailingMeanHeight();
  fStepCountAtStateEntry = fStepCounts[3];
  fNoisy = isNoisy();
  fState = kDescending;
}

void MVFlightsCounter::continueAscendingState(float h) {
  MV_CHECK_AS(fState == kAscending, "fState == FlightState::kAscending", "%s", "");
  // Only ever set here, so one noisy moment marks the rest of the climb.
  if (isNoisy()) fNoisy = true;
  fUndecidedCount = 0;
  const float c = computeHeightChange(fStepCounts[3], h);
  // Only heights above a whole floor are held during the climb; a smaller one is judged once, on
  // exit.
  if (c > kFloorHeight && c > fLargestAscent) fLargestAscent = c;
}

void MVFlightsCounter::continueDescendingState(float h) {
  MV_CHECK_AS(fState == kDescending, "fState == FlightState::kDescending", "%s", "");
  if (isNoisy()) fNoisy = true;
  fUndecidedCount = 0;
  const float c = computeHeightChange(fStepCounts[3], h);
  if (c > kFloorHeight && c > fLargestDescent) fLargestDescent = c;
}

// Commits the larger of the height at exit and the height held during the climb, and answers true
// only when the exit height won. If neither was accepted, both are 0 and nothing is committed.
bool MVFlightsCounter::exitAscendState(float h, int32_t steps) {
  MV_CHECK_AS(fState == kAscending, "fState == FlightState::kAscending", "%s", "");
  const float c = computeHeightChange(steps, h);
  bool beaten = false;
  if (c > fLargestAscent) {
    commitAscent(c);
    beaten = true;
  } else if (fLargestAscent > 0.f) {
    commitAscent(fLargestAscent);
  }
  fLargestAscent = 0.f;
  fSamplesSinceStateEntry = 0;
  return beaten;
}

// Heights arrive as magnitudes, so a descent is compared and committed as a positive number, like
// an ascent.
bool MVFlightsCounter::exitDescendState(float h, int32_t steps) {
  MV_CHECK_AS(fState == kDescending, "fState == FlightState::kDescending", "%s", "");
  const float c = computeHeightChange(steps, h);
  bool beaten = false;
  if (c > fLargestDescent) {
    commitDescent(c);
    beaten = true;
  } else if (fLargestDescent > 0.f) {
    commitDescent(fLargestDescent);
  }
  fLargestDescent = 0.f;
  fSamplesSinceStateEntry = 0;
  return beaten;
}

float MVFlightsCounter::computeHeightChange(int32_t steps, float h) const {
  // Entry sets the count to 2, so in a noisy climb the first two samples after entry, at 3 and 4,
  // are turned down.
  if (fSamplesSinceStateEntry <= 4 && fNoisy) return 0.f;
  const float d = h - fReferenceHeight;
  if (std::fabs(d) <= 2.f || fInhibit == 1) return 0.f;
  if (!isValidFlight(steps, d)) return 0.f;
  return std::fabs(d);
}

bool MVFlightsCounter::isValidFlight(int32_t steps, float change) const {
  // Steps per metre tell walking from being carried: 9 steps over 3 m is 3.0, enough going up
  // (2.73) but not going down (3.3).
  const float perMetre =
      std::fabs(static_cast<float>(static_cast<double>(steps) - static_cast<double>(fStepCountAtStateEntry)) / change);
  if (!(perMetre > (change >= 0.f ? 2.73f : 3.3f))) return false;
  // Height that changes too slowly on average, such as a drift in pressure, is no flight either.
  return std::fabs(change / (static_cast<float>(fSamplesSinceStateEntry) * kStepPeriod)) > 0.12f;
}

void MVFlightsCounter::commitAscent(float x) { commit(x, fFloorsAscended, fPendingAscent); }

void MVFlightsCounter::commitDescent(float x) { commit(x, fFloorsDescended, fPendingDescent); }

// Whole floors first; a part above half a floor counts as a floor now, its
// shortfall carried as a negative remainder, so a run of 2.5 m climbs still
// adds up to whole floors.
void MVFlightsCounter::commit(float x, int32_t& floors, float& remainder) {
  if (x >= kFloorHeight) {
    // A climb of 2.3 floors adds 2 here and leaves 0.3 in the remainder.
    const int32_t n = static_cast<int32_t>(x / kFloorHeight);
    floors += n;
    x -= static_cast<float>(n) * kFloorHeight;
    if (x <= kHalfFloor) {
      remainder += x;
      if (remainder > kFloorHeight) {
        remainder -= kFloorHeight;
        floors += 1;
      }
      return;
    }
  }
  // Four climbs of 0.75 floor, starting from a remainder of 0: the first three count a floor each
  // and take the remainder to -0.25, -0.5 and -0.75. The fourth would reach -1, so it adds no
  // floor and brings the remainder back to 0: three floors for 3.0 climbed.
  const float t = remainder - (kFloorHeight - x);
  if (t > -kFloorHeight) {
    remainder = t;
    floors += 1;
  } else {
    remainder += x;
  }
}

float MVFlightsCounter::heightSecondsAgo(float t) const {
  const size_t count = fHeights.size();
  if (count == 0) return 0.f;
  const float newest = fHeights[count - 1], oldest = fHeights[0];
  // Written as a negation so that NaN, like a negative time, gives the newest height.
  if (!(t >= 0.f)) return newest;
  const float steps = t / kStepPeriod;
  if (!(steps < static_cast<float>(count - 1))) return oldest;
  const size_t a = static_cast<size_t>(steps);
  if (a == 0) return newest;
  // The range check above keeps a at count - 2 or less, so the older index cannot drop below 0.
  const float d = fHeights[count - 1 - a], e = fHeights[count - 2 - a];
  // At 1.25 periods a is 1, and the result is e + 0.75 (d - e), nearer to the newer height d.
  return e + (kStepPeriod - (t - static_cast<float>(a) * kStepPeriod)) * (d - e) / kStepPeriod;
}

float MVFlightsCounter::getCurrentMeanHeight() const {
  MV_CHECK_AS(fHeights.getNumSamples() == kBufferLength, "fHeights.getNumSamples() == kBufferLength",
              "numSamples,%d,kBufferLength,%d.", static_cast<int>(fHeights.getNumSamples()), static_cast<int>(kBufferLength));
  // processSample calls this only with a full window; otherwise the newest height stands in for
  // the mean, or 0 when there is none.
  if (fHeights.size() < kBufferLength) return fHeights.empty() ? 0.f : fHeights[fHeights.size() - 1];
  return (fHeights[3] + fHeights[4] + fHeights[5]) * 0.33333334f;
}

float MVFlightsCounter::getTrailingMeanHeight() const {
  MV_CHECK_AS(fHeights.getNumSamples() == kBufferLength, "fHeights.getNumSamples() == kBufferLength",
              "numSamples,%d,kBufferLength,%d.", static_cast<int>(fHeights.getNumSamples()), static_cast<int>(kBufferLength));
  // Here the oldest height stands in, since the trailing mean describes the start of the window.
  if (fHeights.size() < kBufferLength) return fHeights.empty() ? 0.f : fHeights[0];
  return (fHeights[0] + fHeights[1] + fHeights[2]) * 0.33333334f;
}
