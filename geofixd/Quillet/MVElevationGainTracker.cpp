/*
 * Adds up climbed height in centimetres while the step count shows walking. Each update smooths
 * the height, steps a climb state (1 rising, 0 undecided, -1 not rising), works out whether steps
 * are still coming, and then measures the gain against a slowly following baseline. Small gains
 * wait in fPendingGain before they reach the total. The smoothed height, step count and baseline
 * are stored last because the next update compares against them.
 */
#include "geofixd/Quillet/MVElevationGainTracker.h"

#include <cmath>

#include "geofixd/Quillet/MVFlightsCounter.h"

// The accumulated fElevationGain is kept. Clearing fInitialised makes the next usable height seed
// the baseline and the remembered heights and times again.
void MVElevationGainTracker::reset() {
  fClimbState = 0;
  fRisingCount = fFallingCount = fLevelCount = 0;
  fWalking = 1;
  fStepChangeCount = fNoStepCount = 0;
  fPendingGain = 0.f;
  fPendingCount = 0;
  fArmed = false;
  fInitialised = false;
}

// Truncated to whole centimetres; the total saturates rather than wraps.
void MVElevationGainTracker::addGain(float metres) {
  const double cm = std::trunc(static_cast<double>(metres) * 100.0);
  // Written as a negation so that NaN is dropped along with zero and negative gains. A gain of
  // 0.009 m truncates to 0 cm and adds nothing.
  if (!(cm > 0.0)) return;
  const double total = static_cast<double>(fElevationGain) + cm;
  fElevationGain = total >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(total);
}

void MVElevationGainTracker::update(int32_t steps, uint64_t walkStart, uint64_t now) {
  const float h = fCounter->heightSecondsAgo(0.f);
  if (fSkipped.skip(h)) return;
  if (!fInitialised) {
    fBaseline = fReference = fSmoothedHeight = h;
    fLastStepCount = steps;
    fClimbStartTime = now;
    fClimbStartHeight = fClimbLastHeight = h;
    fStepChangeHeight = fStepChangeBaseline = h;
    fStepChangeSteps = steps;
    fStepChangeTime = now;
    fInitialised = true;
  }
  const float p = fSmoothedHeight;
  const float n = (p + h) / 2.f;
  // Closes about 0.7% of the gap per update: 1 m above the reference lifts the baseline by roughly
  // 7 mm.
  fBaseline = fReference + (h - fReference) * 0.006871376f;

  switch (fClimbState) {
    case 0:
      if (n > p) {
        fClimbState = 1;
        fClimbStartTime = now;
        fClimbStartHeight = fClimbLastHeight = h;
        fFallingCount = 0;
        ++fRisingCount;
        fLevelCount = 0;
      } else {
        fRisingCount = 0;
        // The fourth update in a row without a rise ends the climb. If the height is then over 1 m
        // below the last climbing height, the baseline drops to it, so a later climb is measured
        // from the lower level.
        if (++fLevelCount >= 4) {
          fClimbState = -1;
          fFallingCount = 0;
          if (fClimbLastHeight - 1.f > h) {
            fBaseline = fReference = h;
            fArmed = false;
          }
        }
      }
      break;
    case -1:
      if (n > p) {
        fClimbState = 0;
        fLevelCount = 0;
      } else {
        fFallingCount = 0;
        if (fClimbLastHeight - 1.f > h) {
          fBaseline = fReference = h;
          fArmed = false;
        }
      }
      break;
    default:
      if (n < p) {
        fClimbState = 0;
        fRisingCount = 0;
      } else {
        fFallingCount = fLevelCount = 0;
        fClimbLastHeight = h;
      }
      break;
  }

  const bool stepsChanged = steps != fLastStepCount;
  if (fWalking == 0) {
    if (!stepsChanged) {
      fStepChangeCount = 0;
    } else {
      fWalking = 1;
      const double d = (static_cast<double>(now) - static_cast<double>(walkStart)) / 1e6;
      // The subtraction is done in double, so a walkStart later than now gives a negative age and
      // falls back to the current height instead of wrapping.
      const float walkStartHeight = d > 0.0 ? fCounter->heightSecondsAgo(static_cast<float>(d)) : h;
      // Height changed while no steps came is not counted. If the last step was at 10 m and the
      // new walk began at 16 m, the baseline restarts at 16 m and the 6 m are left out.
      if (fStepChangeTime < walkStart &&
          (walkStartHeight < fStepChangeHeight || walkStartHeight > fStepChangeHeight + 2.f ||
           std::fabs(fBaseline - fStepChangeBaseline) > 2.f)) {
        fBaseline = fReference = walkStartHeight;
        fArmed = false;
      }
      fStepChangeHeight = h;
      fStepChangeBaseline = fBaseline;
      fStepChangeSteps = steps;
      fStepChangeTime = now;
      fNoStepCount = 0;
    }
  } else if (!stepsChanged) {
    fWalking = 0;
    fStepChangeCount = 0;
  } else {
    fNoStepCount = 0;
    fStepChangeHeight = h;
    fStepChangeBaseline = fBaseline;
    fStepChangeSteps = steps;
    fStepChangeTime = now;
  }

  fClimbRate = 0;
  // Centimetres per second since the climb began: 2 m in 10 s gives 20. Requiring now to be later
  // avoids a zero divisor and unsigned wrap.
  if (h > fClimbStartHeight && now > fClimbStartTime && fClimbState == 1) {
    const double rate = (static_cast<double>(h) - fClimbStartHeight) * 100.0 /
                        (static_cast<double>(now - fClimbStartTime) / 1e6);
    fClimbRate = rate >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(rate);
  }

  const float b = fBaseline;
  // The whole rise counts once it passes 2 m, not just the excess: baseline 10 and height 12.5 add
  // 250 cm. This also arms the branch below, which accepts further rises from 1 m.
  if (fClimbState == 1 && h > b + 2.f && fWalking == 1) {
    addGain(h - b);
    addGain(fPendingGain);
    fPendingGain = 0.f;
    fBaseline = fReference = h;
    fArmed = true;
    fClimbStartTime = now;
    fClimbStartHeight = h;
  } else if (n > b + 1.f && fArmed) {
    if (fWalking == 0 && std::fabs(fStepChangeHeight - n) >= 2.f) {
      fBaseline = fReference = h;
      fArmed = false;
    } else {
      fPendingGain += n - b;
      if (fPendingGain > 2.f) {
        addGain(fPendingGain);
        fPendingGain = 0.f;
        fPendingCount = 0;
      }
      fBaseline = fReference = h;
    }
  }

  if (fPendingGain > 0.f) {
    // Pending gain that stays at 2 m or less is added on the twelfth update, counting the one that
    // created it.
    if (fPendingCount >= 11) {
      addGain(fPendingGain);
      fPendingGain = 0.f;
      fPendingCount = 0;
    } else {
      ++fPendingCount;
    }
  } else {
    fPendingCount = 0;
  }

  fSmoothedHeight = n;
  fLastStepCount = steps;
  fReference = fBaseline;
}
