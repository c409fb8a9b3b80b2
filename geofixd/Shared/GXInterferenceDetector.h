// GXInterferenceDetector: a change detector over a float signal, built from
// four sliding windows.
//
// Samples are averaged in blocks of blockSize; the means of the last
// meanWindow blocks form the current mean, which each test compares with a
// baseline mean. A test that finds them farther apart than the threshold
// raises a balance, one that does not lowers it; interference is reported
// while the balance exceeds persistenceSamples / blockSize and the recent
// samples actually vary. With fillBaseline the baseline takes the first
// round(sampleRate / 4) samples; otherwise it stays empty (mean 0) unless a
// reset keeps it.
//
// Tests run only when a block completes and then only on every
// (sampleRate / checkRate)-th sample. The secondary tolerance is kept with
// the detector and read by none of its operations. No locking: a detector
// belongs to the one silo or thread that owns it.
//
//   float rate = 50, threshold = 15, tolerance = 0.75f;
//   GXInterferenceDetector magnitude(rate, rate, threshold, 10, 10, 200, tolerance, true);
//   if (magnitude.update(fieldStrength)) ...   // interference
#pragma once

#include <cstdint>

#include "geofixd/Shared/GXRunningBufferStats.h"

class GXInterferenceDetector {
 public:
  // Every number 0, every window empty with window size 0, no baseline fill.
  GXInterferenceDetector();
  GXInterferenceDetector(const float& sampleRate, const float& checkRate, const float& threshold, uint32_t blockSize,
                         uint32_t meanWindow, uint32_t persistenceSamples, const float& secondaryTolerance,
                         bool fillBaseline);

  // Feeds one sample; true when this sample's test detects interference.
  bool update(float sample);
  // The detection test on the current state (moves the exceed balance).
  bool check();
  // Starts over; with keepBaseline the baseline is refilled with its own
  // former mean, else emptied.
  void reset(bool keepBaseline);

  float getThreshold() const { return threshold_; }
  // Mean of the block means.
  float getCurrentMean() const { return blockMeans_.getMean(); }
  float getBaselineMean() const { return baseline_.getMean(); }
  bool isBaselineFull() const { return baseline_.isFull(); }
  float getSecondaryTolerance() const { return secondaryTolerance_; }

 private:
  float sampleRate_ = 0;
  float checkRate_ = 0;
  uint32_t sampleCount_ = 0;
  float threshold_ = 0;
  GXRunningBufferStats<float> shortTerm_;
  GXRunningBufferStats<float> blockMeans_;
  uint32_t exceedLimit_ = 0;
  uint32_t exceedCount_ = 0;
  float secondaryTolerance_ = 0;
  GXRunningBufferStats<float> squaredDeviations_;
  bool fillBaseline_ = false;
  GXRunningBufferStats<float> baseline_;
};
