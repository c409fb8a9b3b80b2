// MVAccelerometerProcessor: turns its owner's 100-samples-per-second window
// into the 50 and 25 windows, the motion statistics, the orientation and a
// gravity-aligned copy of the signal, magnitude and tilt series, and the
// spectra its consumers receive.
//
// Contract:
//  - The owner fills the 100 window (which must outlive the processor) and
//    calls, on its own thread: computeAccelerationStatistics after every 32
//    new samples; when isReady(128), computeRotationStatistics and
//    computeFrequencyFeatures; when isReady(256), clearSampleCounter.
//  - computeAccelerationStatistics adds 16 samples at 50 per second: the
//    41-tap half-band filter over the 100 window (raw samples while fewer
//    than 72 are held), and every even one of them at 25 per second.
//  - computeFrequencyFeatures hands the x, y, z and summed spectra of each
//    window (25, 50, then 100) to the consumers registered with this
//    processor (addConsumer, up to kMaxConsumers), Hamming-windowed for those
//    that ask, plain for the others; a rate no consumer supports is skipped.
//    Consumers are walked on the caller's thread only, so two owners' processors
//    never feed each other's consumers.
//  - No allocation after construction; no locking.
//
//   MVRunningBuffer3d<256> window;
//   MVAccelerometerProcessor processor(&window);
//   processor.addConsumer(&detector);
#pragma once

#include <cstddef>
#include <cstdint>

#include "geofixd/Quillet/GXStaticFft.h"
#include "geofixd/Quillet/MVFFTProcessor.h"
#include "geofixd/Quillet/MVRunningBuffer.h"
#include "geofixd/Quillet/MVRunningBuffer3d.h"
#include "geofixd/Quillet/MVSymmetricFirFilter.h"

struct MVAccelStatistics {
  float min = 0.f;
  float max = 0.f;
  float mean = 0.f;
  float variance = 0.f;
};

struct MVRecentStatistics {
  float mean = 0.f;
  float variance = 0.f;
};

class MVAccelerometerProcessor {
 public:
  static constexpr size_t kMaxConsumers = 8;

  explicit MVAccelerometerProcessor(MVAccelWindow* window100);
  MVAccelerometerProcessor(const MVAccelerometerProcessor&) = delete;
  MVAccelerometerProcessor& operator=(const MVAccelerometerProcessor&) = delete;

  // Registers a consumer of this processor's spectra (not owned; it must
  // outlive the processor's use). False when the table is full or it is
  // already there.
  bool addConsumer(MVFFTProcessor* consumer);

  void reset();
  bool isReady(int n) const;
  void clearSampleCounter() { fSampleCounter = 0; }
  void computeAccelerationStatistics();
  void computeRotationStatistics();
  void computeRotationAngles();
  bool computeFrequencyFeatures();

  MVAccelWindow& accelBuffer(int rate);
  MVRunningBuffer<float, kFFTWindowSize>& axisBuffer50(int axis);
  MVRunningBuffer<float, kFFTWindowSize>& axisBuffer25(int axis);

  const MVAccelStatistics& statistics(int axis) const { return fStats[axis < 0 || axis > 2 ? 0 : axis]; }
  const MVAccelStatistics& rotatedStatistics(int axis) const { return fRotatedStats[axis < 0 || axis > 2 ? 0 : axis]; }
  const MVRecentStatistics& recentStatistics(int axis) const { return fRecent[axis < 0 || axis > 2 ? 0 : axis]; }
  const MVAccelStatistics& tiltStatistics() const { return fTiltStats; }
  float rangeNorm() const { return fRangeNorm; }
  float gravityNorm() const { return fGravityNorm; }
  float totalVariance() const { return fTotalVariance; }
  float alpha() const { return fAlpha; }
  float beta() const { return fBeta; }
  float tiltAngle() const { return fTiltAngle; }
  float slowTiltMean() const { return fSlowTiltMean; }
  bool rotationEnabled() const { return fRotationEnabled; }
  // The motion classifier's writes: it drops the reference frame when the
  // device moves and restarts the slow tilt mean.
  void disableRotation() { fRotationEnabled = false; }
  void setSlowTiltMean(float mean) { fSlowTiltMean = mean; }
  int sampleCounter() const { return fSampleCounter; }
  uint64_t processTimestamp() const { return fProcessTimestamp; }
  MVRunningBuffer<float, kFFTWindowSize>& magnitudeBuffer() { return fMagnitude; }
  MVRunningBuffer<float, kFFTWindowSize>& tiltBuffer() { return fTilt; }
  const MVRunningBuffer<float, kFFTWindowSize>& rotatedBuffer(int axis) const {
    return fRotated[axis < 0 || axis > 2 ? 0 : axis];
  }

 private:
  friend struct MVAccelerometerProcessorTestAccess;  // fabricated statistics in tests
  void spectra(const MVAccelWindow& window, bool windowed, FrequencyData& x, FrequencyData& y, FrequencyData& z,
               FrequencyData& sum) const;

  MVRunningBuffer<float, kFFTWindowSize> fMagnitude;
  MVRunningBuffer<float, kFFTWindowSize> fTilt;
  MVAccelStatistics fStats[3];
  MVAccelStatistics fRotatedStats[3];
  float fRangeNorm = 0.f;
  float fGravityNorm = 0.f;
  float fTotalVariance = 0.f;
  MVAccelStatistics fTiltStats;
  MVRecentStatistics fRecent[3];
  float fBeta = 0.f;
  float fAlpha = 0.f;
  float fTiltAngle = 0.f;
  MVRunningBuffer<float, kFFTWindowSize> fRotated[3];
  GXStaticFft fFft;
  MVAccelWindow* f100;
  MVAccelWindow f50;
  MVAccelWindow f25;
  bool fRotationEnabled = false;
  float fSlowTiltMean = 0.f;
  uint64_t fProcessTimestamp = 0;
  int fSampleCounter = 0;
  int fMotionClassifyStartIndex = 0;
  int fMotionDetectStartIndex = 0;
  MVSymmetricFirFilter<float> fDecimationFilter;
  MVFFTProcessor* fConsumers[kMaxConsumers] = {};
  size_t fConsumerCount = 0;
};
