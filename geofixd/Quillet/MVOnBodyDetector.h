// MVOnBodyDetector: decides from the spectra of each 100-samples-per-second
// window whether the device is on a person's body.
//
// Contract:
//  - processSamples (windows at 100 only) takes the low and high band powers
//    (0.125 x the summed spectrum over the configured bins, clamped to
//    0..127) and the window's tilt metric (coefficient of variation of the x
//    axis's elevation; 0 when the mean elevation is below 1e-6 rad).
//  - processSample once per window: unconfigured, status 3 flag 0; else the
//    logistic on-body probability votes into a queue of 1..12 votes; while it
//    fills the status is 3; then any on-body vote (hysteresis) or the
//    majority decides; the confidence flag and the tilt override follow.
//  - setParameters with parameterSet 0 unconfigures; otherwise it copies the
//    record and empties the votes (capacity = medianFilterSize when 1..11).
//  - reset: probability 1, votes emptied; parameters and tilt metrics stay.
//  - No allocation; used on its owner's thread only.
//
//   MVOnBodyDetector detector;
//   detector.setParameters(GXOnBodyNotifier_Type::Params());
//   processor.addConsumer(&detector);
//   MVOnBodyDetector::Result r = detector.processSample();
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier_Type.h"
#include "geofixd/Quillet/MVFFTProcessor.h"
#include "geofixd/Quillet/MVQueue.h"
#include "geofixd/Quillet/MVRunningBuffer.h"

class MVOnBodyDetector : public MVFFTProcessor {
 public:
  static constexpr size_t kMaxDecisions = 12;

  struct Result {
    int32_t status;      // 0 off the body, 1 on the body, 3 undetermined
    int32_t confidence;  // 1 high, 0 low
    // The status in the low 32 bits, the flag in bit 32.
    uint64_t packed() const { return static_cast<uint32_t>(status) | (uint64_t(confidence != 0) << 32); }
  };

  MVOnBodyDetector();

  bool supportsRate(int rate) override;
  void processSamples(const MVAccelWindow& window, const FrequencyData& x, const FrequencyData& y,
                      const FrequencyData& z, const FrequencyData& sum) override;

  void setParameters(const GXOnBodyNotifier_Type::Params& params);
  void reset();
  Result processSample();
  float computeOdds(float lowPower, float highPower) const;
  void printParameters() const;

  float odds() const { return fOdds; }
  float lowPower() const { return fLowPower; }
  float highPower() const { return fHighPower; }
  float angleMetric() const { return fAngleMetric; }
  size_t decisionCapacity() const { return fDecisions.capacity(); }
  bool isConfigured() const { return fIsConfigured; }

 private:
  float fTheta[6] = {};
  float fClassifierMinLowPower = 0.f;
  float fClassifierMaxLowPower = 0.f;
  float fClassifierMaxHighPower = 0.f;
  uint32_t fLowBandStart = 0;
  uint32_t fLowBandStop = 0;
  uint32_t fHighBandStart = 0;
  uint32_t fHighBandStop = 0;
  float fOddsThreshold = 0.f;
  float fAngleMetricThreshold = 0.f;
  uint64_t fMedianFilterSize = 0;
  bool fUseHysteresis = false;
  bool fUseAngleOverride = false;
  float fConfidenceThreshold = 0.f;
  bool fIsConfigured = false;
  float fOdds = 1.f;
  float fLowPower = 0.f;
  float fHighPower = 0.f;
  float fAngleMetric = 0.f;
  uint16_t fNumDecisions = 0;
  uint8_t fParameterSet = 0;
  MVQueue<bool, kMaxDecisions> fDecisions;
  MVRunningBuffer<float, kMaxDecisions> fAngleMetrics;
};
