// MVFFTProcessor: the base of every consumer of accelerometer spectra in the
// motion algorithm library.
//
// Each processor enters one process-wide list at construction, at its head
// (newest first), so that every accelerometer processor can hand each window's
// spectra to all of them. For now only the base exists: the spectrum
// operations and the window visit come with the motion activity subsystem.
// A destroyed processor leaves the list, so the list never names a dead one.
//
// The list is guarded by one process-wide mutex; a processor's own work runs
// in its owner's context.
//
//   class MVOnBodyDetector : public MVFFTProcessor { ... };
//   size_t n = MVFFTProcessor::processorCount();
#pragma once

#include <cstddef>

class MVFFTProcessor {
 public:
  MVFFTProcessor();
  virtual ~MVFFTProcessor();
  MVFFTProcessor(const MVFFTProcessor&) = delete;
  MVFFTProcessor& operator=(const MVFFTProcessor&) = delete;

  // The processors on the list, and whether one is among them.
  static size_t processorCount();
  static bool isListed(const MVFFTProcessor* processor);

 private:
  MVFFTProcessor* next = nullptr;
};
