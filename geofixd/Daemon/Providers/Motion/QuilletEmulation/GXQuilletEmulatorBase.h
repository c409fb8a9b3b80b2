// GXQuilletEmulatorBase: the signal processing of the motion coprocessor's
// software emulation: the accelerometer and pressure chains feeding the
// motion library (geofixd/Quillet). The derived emulator subscribes the
// sensors and publishes what this base announces.
//
// Per accelerometer sample: the drop detector, the 100-per-second window,
// the rate estimate (intervals of 9400 to 10800 µs, averaged per 16), and
// every 32nd sample a processing pass: the processor's statistics and the
// classifier's moving/static decision; with 128 new samples the spectra,
// the on-body decision (announced as notification 2), a classification
// when the classifier is due and has features, the step counter, pace,
// cadence and elevation gain; floors from the filtered pressure; pressure
// gating (off after a minute frozen, else on while step counting is on);
// the motion state (notification 0) when it changed or on a 128-sample
// pass; the conservative state's log line; the step report of a 128-sample
// pass. The classifier is the motion context (its own calling order), fed
// the GPS speed stamped with the sample clock.
//
// Pressure: samples (kPa) are kept in Pa in a queue of 52; from the 52nd
// sample on, every 6th gives one value of the 52-tap low-pass into a queue
// of 50 timed values, which the floors counter reads on the next pass.
//
// Everything runs on the motion thread; nothing allocates per pass.
//
//   struct Emulator : GXQuilletEmulatorBase { ... announce...() overrides ... };
//   emulator.onAccelerometerData(sample);   // from the accelerometer dispatcher
#pragma once

#include <cstdint>

#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier_Type.h"
#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVDropDetector.h"
#include "geofixd/Quillet/MVElevationGainTracker.h"
#include "geofixd/Quillet/MVFlightsCounter.h"
#include "geofixd/Quillet/MVKestrelStepFrequencyEstimator.h"
#include "geofixd/Quillet/MVMotionClassifier.h"
#include "geofixd/Quillet/MVMotionFeaturesCompanion.h"
#include "geofixd/Quillet/MVMotionFeaturesCycling.h"
#include "geofixd/Quillet/MVOnBodyDetector.h"
#include "geofixd/Quillet/MVPaceCadenceTracker.h"
#include "geofixd/Quillet/MVPeakFinder.h"
#include "geofixd/Quillet/MVQueue.h"
#include "geofixd/Quillet/MVQuilletStepCounter.h"
#include "geofixd/Quillet/MVStrideFeatures.h"
#include "geofixd/Quillet/MVSymmetricFirFilter.h"
#include "geofixd/Shared/Motion/Notifiers/GXAccelerometer.h"
#include "geofixd/Shared/Motion/Notifiers/GXPressure.h"

class GXQuilletEmulatorBase {
 public:
  using MotionStateUpdate = GXMotionCoprocessorInterface::MotionStateUpdate;
  using OnBodyUpdate = GXMotionCoprocessorInterface::OnBodyUpdate;

  static constexpr uint64_t kSampleInterval = 10000;  // µs
  static constexpr uint32_t kSampleRate = 100;
  static constexpr uint64_t kMinInterval = 9400, kMaxInterval = 10800;  // µs, counted in the rate estimate
  static constexpr int kPressureTaps = 52;
  static constexpr uint64_t kPressureStride = 6;
  static constexpr int64_t kFrozenPressureOff = 60000000;  // µs

  struct FilteredPressure {
    double time;  // µs
    float pressure;  // Pa
  };

  GXQuilletEmulatorBase();
  virtual ~GXQuilletEmulatorBase();
  GXQuilletEmulatorBase(const GXQuilletEmulatorBase&) = delete;
  GXQuilletEmulatorBase& operator=(const GXQuilletEmulatorBase&) = delete;

  virtual void announceStepCountUpdate(uint32_t count, uint32_t floorsAscended, uint32_t floorsDescended,
                                       uint32_t elevationGain, uint32_t elevationRate, double rawDistance,
                                       double activeTime, double pace, double cadence, double timestamp) = 0;
  virtual void reserved() {}
  virtual void announceMotionStateUpdate(int notification, const MotionStateUpdate& update) = 0;
  virtual void announceOnBodyStatusChange(int notification, const OnBodyUpdate& update) = 0;
  virtual void startStopPressure(bool on) = 0;

  // On the motion thread.
  void onAccelerometerData(const GXAccelerometer::Sample& sample);
  void onPressureData(const GXPressure::Sample& sample);
  void setOnBodyDetectorWithParameters(const GXOnBodyNotifier_Type::Params& params);
  void setStrideWithParams(uint16_t userConfig);
  void feedGpsSpeed(float speed, float uncertainty, uint64_t time);
  void setBatteryConnected(bool connected);
  // Pass 5 of the processing: pressure stays on while step counting is on,
  // unless the state has been frozen for a minute.
  void gatePressure(const MVMotionContext::MotionState& state, uint64_t now);

  // Read access (tests, logs).
  uint64_t sampleCounter() const { return fSampleCounter; }
  uint32_t averageInterval() const { return fAverageInterval; }
  uint32_t intervalCount() const { return fIntervalCount; }
  uint64_t lastProcessingTime() const { return fLastProcessingTime; }
  uint64_t passes() const { return fPasses; }
  bool pressureRunning() const { return fPressureRunning; }
  size_t rawPressureCount() const { return fRawPressure.size(); }
  const MVQueue<FilteredPressure, 50>& filteredPressure() const { return fFilteredPressure; }
  bool stepCountingEnabled() const { return fStepCountingEnabled; }
  bool disableGpsForMotionContext() const { return fDisableGps; }
  int32_t userConfig() const { return fUserConfig; }
  const MVMotionClassifier& classifier() const { return fClassifier; }
  const MVQuilletStepCounter& stepCounter() const { return fStepCounter; }
  int64_t firstFrozenTime() const { return fFirstFrozenTime; }
  const GXOnBodyNotifier_Type::Params& onBodyParameters() const { return fOnBodyParams; }

 protected:
  // The pressure chain back to empty (when pressure starts or stops).
  void resetPressure();

  bool fStepCountingEnabled = true;
  bool fPressureRunning = false;
  bool fBatteryConnected = false;

 private:
  void runDropDetector(const GXAccelerometer::Sample& sample, uint64_t t);
  void processingPass(uint64_t t);
  void updateElevation();
  void computeCalories(GXMotionCoprocessorInterface::CalorieFeatures& out);
  static bool sameState(const MVMotionContext::MotionState& a, const MVMotionContext::MotionState& b);
  static GXMotionCoprocessorInterface::ContextState toRecord(const MVMotionContext::MotionState& s);
  void announceConservativeMotionState(uint64_t time, const MVMotionContext::MotionState& state);

  uint64_t fLastProcessingTime = 0;
  MVAccelWindow fWindow;
  MVAccelerometerProcessor fProcessor{&fWindow};
  MVPeakFinder fPeakFinder;
  MVStrideFeatures fStrideFeatures;
  MVMotionFeaturesCompanion fFeatures;
  MVMotionFeaturesCycling fCycling;
  MVMotionClassifier fClassifier{&fProcessor};
  MVQuilletStepCounter fStepCounter{&fProcessor};
  MVPaceCadenceTracker fPace;
  MVKestrelStepFrequencyEstimator fCadence;
  MVDropDetector fDropDetector;
  MVOnBodyDetector fOnBody;
  MVQueue<float, kPressureTaps> fRawPressure;
  MVQueue<FilteredPressure, 50> fFilteredPressure;
  MVSymmetricFirFilter<float> fPressureFilter;
  MVFlightsCounter fFlights;
  MVElevationGainTracker fElevation{&fFlights};
  uint64_t fPressureSampleCount = 0;
  bool fDisableGps = false;
  int64_t fLastPressureTime = 0;
  int32_t fUserConfig = 170;
  int64_t fFirstFrozenTime = -1;
  uint64_t fSampleCounter = 0;
  uint64_t fPreviousSampleTime = 0;
  float fLastPressure = -1;
  double fLastFedPressureTime = -1;
  MVMotionContext::MotionState fLastPublished{};
  MVMotionContext::MotionState fLastConservative{};
  uint32_t fFloorsAscended = 0;
  uint32_t fFloorsDescended = 0;
  uint64_t fIntervalSum = 0;
  uint32_t fIntervalCount = 0;
  uint32_t fAverageInterval = 0;
  uint32_t fLastStepCount = 0;
  float fActiveTime = 0;
  uint64_t fPasses = 0;
  GXOnBodyNotifier_Type::Params fOnBodyParams;  // all zero until the first set
};
