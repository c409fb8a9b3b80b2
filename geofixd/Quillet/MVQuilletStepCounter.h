// MVQuilletStepCounter: the emulated coprocessor's step counter. Once per
// epoch (128 new samples at 50 per second, after the accelerometer
// processor's spectra) it judges from the summed spectrum's peaks how
// periodic and vigorous the motion is (speed band 0 to 4; band 0 counts
// nothing), picks the axis that carries the step rhythm and one of five
// low-pass designs, and finds the downward crossings of that filtered axis
// through a band around its local mean. A bout needs eight valid crossings
// before any step counts; then each crossing adds one, two or four steps by
// timing and stride rules. The stride comes from a linear model over signal
// features, the stride class and the user's height.
//
// Contract:
//  - The owner sets fPeakFinder, fStrideFeatures and fUserParam before the
//    first update, calls onSensorRateChange (the 100-samples-per-second
//    period, 8333 to 12500 µs accepted) and update each epoch, then reads
//    fNewSteps, fNewDistance, fFirstStepTime, fLatestStepTime, fStepCount
//    and fStrideCm.
//  - fStepCount only grows; the stride stays within 0 to 244 cm.
//  - A non-finite raw sample is skipped (logged at most once a minute).
//  - No allocation after construction; no locking (the owner's thread).
//
//   MVQuilletStepCounter steps(&processor);
//   steps.fPeakFinder = &peaks; steps.fStrideFeatures = &stride;
//   steps.onSensorRateChange(10000);
//   steps.update();
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVFirLowPassFilter.h"
#include "geofixd/Quillet/MVNonFiniteSampleLog.h"
#include "geofixd/Quillet/MVPeakFinderBase.h"
#include "geofixd/Quillet/MVQueue.h"
#include "geofixd/Quillet/MVRunningBuffer.h"

class MVAccelerometerProcessor;
class MVPeakFinder;
class MVStrideFeatures;

struct MVPeakSummary {
  FrequencyPeakType fundamental;
  FrequencyPeakType harmonic;
  float energy = 0.f;
};

class MVQuilletStepCounter {
 public:
  static constexpr float kT1 = 0.1984127f;  // Hz, one bin
  static constexpr float kT2 = 0.3968254f;  // Hz, two bins
  static constexpr int32_t kConfirmationCount = 8;

  explicit MVQuilletStepCounter(MVAccelerometerProcessor* processor);

  void reset();
  void onSensorRateChange(uint64_t period);
  void update();

  // Read by the owner after each update.
  uint32_t fStepCount = 0;
  float fStrideCm = 76.f;
  int32_t fNewSteps = 0;
  float fNewDistance = 0.f;  // metres
  uint64_t fFirstStepTime = 0, fLatestStepTime = 0;
  // Set by the owner.
  MVPeakFinder* fPeakFinder = nullptr;
  MVStrideFeatures* fStrideFeatures = nullptr;
  float fUserParam = 170.f;  // the user's height, cm

  // Time of the current bout's first crossing, shared process-wide.
  static uint64_t sBoutStartTime;

 protected:
  using PeakList = FrequencyPeakType[kMVPeakCount];

  void qualifying(const FrequencyPeakType* list, float minAmplitude, float minProminence, PeakList& q) const;
  static FrequencyPeakType fundamentalOf(const PeakList& q, float strongest);
  static FrequencyPeakType harmonicOf(float f, const PeakList& q);
  static float periodicEnergy(const PeakList& q, const FrequencyPeakType* list, float highest);
  void summarize(const FrequencyPeakType* list, float minProminence, float highest, MVPeakSummary& s) const;
  const FrequencyPeakType* axisList(int axis) const;
  const FrequencyPeakType* summedList() const;
  bool chooseAxis();
  bool isSuspicious();
  int32_t strideRelation();
  int32_t harmonicCheck(const FrequencyPeakType& s, const FrequencyPeakType* list) const;
  bool doubleCheck(const FrequencyPeakType* list);
  void chooseFilter();
  void detectCrossing(float y);
  int32_t stepDecision();
  bool gapTest() const;
  void computeStride();
  float newestFrequency() const;
  float newestAmplitude() const;
  void pushRaw(float v);
  void clearRaw();

  bool fAboveMean = false;
  int32_t fAxis = -1;
  int32_t fNextSampleIndex = 0;
  uint64_t fSampleTime = 0;
  float fCycleMin = 0.f, fCycleMax = 0.f;
  uint64_t fLastCrossingTime = 0;
  uint64_t fLastStepTime = 0;
  int32_t fCandidateCount = 0;
  int32_t fBoutState = 0;  // 0 idle, 1 pending, 2 confirmed, 3 walking
  MVAccelerometerProcessor* fAccelProcessor;
  bool fUse25Hz = false;
  FrequencyPeakType fFundamental, fHarmonic;
  MVPeakSummary fSummary25, fSummary50;
  int32_t fIntervalSide = 0;
  float fIntervalCarry = 0.f;
  bool fBothStrong50 = false;
  MVRunningBuffer<float, 64> fRawWindow;
  double fRawSum = 0;  // of fRawWindow, kept as samples come and go
  MVRunningBuffer<float, 5> fAxisFrequencies;
  MVFirLowPassFilter fLowPass{&kMVFirLowPassDesigns[0]};
  MVQueue<FrequencyPeakType, 2> fPeakHistory[3];
  int32_t fGoodEpochs = 0;
  int32_t fSuspectEpochs = 2;
  MVRunningBuffer<float, 5> fThresholdRoots;
  MVRunningBuffer<float, 5> fStepRates;
  float fStrideConfidence = 0.f;
  float fPreviousPeriod = 0.f;
  float fAmplitudeThreshold = 0.15f;
  float fCadenceLimit = 0.f, fUpperFrequency = 0.f, fMinFrequency = 0.f;
  float fCycleAmplitude = 0.f;
  float fPeriod = 0.f;
  float fSinceLastStep = 0.f;
  int32_t fSpeedBand = 0;
  uint64_t fSamplePeriod = 20000;
  int32_t fCandidateAxis = 0;
  int32_t fRelation = 0;
  MVNonFiniteSampleLog fSkipped{"MVQuilletStepCounter"};
};
