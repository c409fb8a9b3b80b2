/*
 * Each sample passes through update, which fills the baseline, averages blocks and, on the samples
 * where a test is due, calls check to move the balance and decide. reset clears the counters and
 * windows for a new run, with or without the old baseline. All windows and counters are plain
 * members, so calls must not overlap.
 */
#include "geofixd/Shared/GXInterferenceDetector.h"

#include <cmath>
#include <limits>

namespace {

// Baseline window: round(sampleRate / 4), halves away from zero.
uint64_t baselineWindow(float sampleRate) {
  // A rate of 50 gives 12.5 and so a window of 13 samples.
  const double w = std::round(static_cast<double>(sampleRate) * 0.25);
  if (!(w > 0)) return 0;
  // The limit as a double is 2^64, which the cast below could not represent.
  if (w >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(w);
}

// Float to unsigned 32-bit, truncating, saturating at both ends (NaN -> 0) as
// the devices' conversion does, instead of undefined behaviour.
uint32_t toUnsigned(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

}  // namespace

GXInterferenceDetector::GXInterferenceDetector() = default;

// The limit counts tests, not samples: 200 / 10 gives 20, so at least 21 tests, or 210 samples,
// must pass before a report.
GXInterferenceDetector::GXInterferenceDetector(const float& sampleRate, const float& checkRate,
                                               const float& threshold, uint32_t blockSize, uint32_t meanWindow,
                                               uint32_t persistenceSamples, const float& secondaryTolerance,
                                               bool fillBaseline)
    : sampleRate_(sampleRate),
      checkRate_(checkRate),
      threshold_(threshold),
      shortTerm_(blockSize),
      blockMeans_(meanWindow),
      exceedLimit_(blockSize == 0 ? 0 : persistenceSamples / blockSize),
      secondaryTolerance_(secondaryTolerance),
      squaredDeviations_(meanWindow),
      fillBaseline_(fillBaseline),
      baseline_(fillBaseline ? baselineWindow(sampleRate) : 1) {}

bool GXInterferenceDetector::update(float sample) {
  ++sampleCount_;
  // Once full, the baseline takes no more samples, so later interference cannot shift it.
  if (fillBaseline_ && baseline_.size() < baseline_.getWindowSize()) baseline_.addSample(sample);
  shortTerm_.addSample(sample);

  const uint64_t blockSize = shortTerm_.getWindowSize();
  if (blockSize == 0 || sampleCount_ % blockSize != 0) return false;
  blockMeans_.addSample(shortTerm_.getMean());
  // Uses the block's last sample only, against a mean that already includes this block.
  const float deviation = sample - blockMeans_.getMean();
  squaredDeviations_.addSample(deviation * deviation);

  const uint32_t period = toUnsigned(sampleRate_ / checkRate_);
  // A test needs a multiple of both numbers: with blocks of 10 and a period of 25 it runs at
  // samples 50, 100 and so on.
  if (period == 0 || sampleCount_ % period != 0) return false;
  return check();
}

bool GXInterferenceDetector::check() {
  const float distance = std::fabs(blockMeans_.getMean() - baseline_.getMean());
  if (distance > threshold_) {
    ++exceedCount_;
  } else {
    // The balance is unsigned and must not drop below zero.
    if (exceedCount_ == 0) return false;
    --exceedCount_;
  }
  // A test within the threshold can still report while the balance stays above the limit. The
  // second condition rejects a perfectly constant signal.
  return exceedCount_ > exceedLimit_ && std::sqrt(squaredDeviations_.getMean()) != 0.0f;
}

void GXInterferenceDetector::reset(bool keepBaseline) {
  sampleCount_ = 0;
  shortTerm_.reset();
  blockMeans_.reset();
  squaredDeviations_.reset();
  exceedCount_ = 0;
  if (keepBaseline) {
    // The mean has to be read before the window is emptied. Refilling the window completely also
    // stops update from adding new samples to it.
    const float mean = baseline_.getMean();
    baseline_.reset();
    while (baseline_.size() < baseline_.getWindowSize()) baseline_.addSample(mean);
  } else {
    baseline_.reset();
  }
}
