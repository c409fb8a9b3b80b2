// MVFFTProcessor: the base of every consumer of accelerometer spectra in the
// motion algorithm library, and the bin arithmetic they share.
//
// Contract:
//  - Each processor enters one process-wide list at construction, at its head
//    (newest first): head() and next() walk it. A destroyed processor leaves
//    the list, so no walk reaches a dead one. Construction, destruction and
//    walks of the list are serialised by one process-wide mutex; walkers that
//    follow next() themselves keep to the owners' build and shutdown order.
//  - An accelerometer processor hands spectra only to the consumers its owner
//    registered with it (MVAccelerometerProcessor::addConsumer), on the
//    owner's thread, so two owners never feed each other's consumers.
//  - The base supports no rate, wants no windowed spectrum and ignores
//    samples.
//  - Bins: 128 per 256-sample window, bin k at k x rate / 256 Hz. idxRound
//    and idxCeil expect non-negative arguments (reported otherwise, then
//    computed alike); idxCeil of a whole number is one more than it.
//
//   class MVOnBodyDetector : public MVFFTProcessor { ... };
//   int first = MVFFTProcessor::idxCeil(MVFFTProcessor::frequencyToBin(100, 128, 7.f));   // 18
#pragma once

#include <cstddef>

#include "geofixd/Quillet/MVRunningBuffer3d.h"

using scalar_32 = float;
constexpr size_t kFFTWindowSize = 256;
constexpr int kFFTBinCount = 128;
// Bin k holds the magnitude of frequency k x rate / 256; bin 0 is always 0.
using FrequencyData = float[kFFTBinCount];
using MVAccelWindow = MVRunningBuffer3d<kFFTWindowSize>;

class MVFFTProcessor {
 public:
  MVFFTProcessor();
  virtual ~MVFFTProcessor();
  MVFFTProcessor(const MVFFTProcessor&) = delete;
  MVFFTProcessor& operator=(const MVFFTProcessor&) = delete;

  virtual bool supportsRate(int rate);
  virtual void processSamples(const MVAccelWindow& window, const FrequencyData& x, const FrequencyData& y,
                              const FrequencyData& z, const FrequencyData& sum);
  virtual bool wantsWindowedSpectrum(int rate);

  // The newest processor on the list (null when none lives) and the one
  // registered before this one.
  static MVFFTProcessor* head();
  MVFFTProcessor* nextProcessor() const { return next; }
  // The processors on the list, and whether one is among them.
  static size_t processorCount();
  static bool isListed(const MVFFTProcessor* processor);

  static int idxRound(scalar_32 arg);
  static int idxCeil(scalar_32 arg);
  static float frequencyToBin(int rate, int binCount, float frequency);
  static float binWidth(int rate, int binCount);

 private:
  MVFFTProcessor* next = nullptr;
};
