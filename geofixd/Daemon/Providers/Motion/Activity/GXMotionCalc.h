// GXMotionCalc: the accelerometer motion classifier of the application
// processor. It turns a 50 Hz stream of three-axis samples (g, sensor-clock
// seconds) into a motion activity type with a confidence, a mounted state and
// a car-exit state.
//
// Contract:
//  - Every 20 samples a moving-versus-static decision is made from running
//    statistics of the last 20 samples (with an orientation reference that
//    tells a device lying still from one being carried).
//  - While moving, every window of 256 samples (5.12 s; overlapping halves
//    while a car exit is suspected) is brought onto a 50 Hz grid, reduced to
//    30 features with a 256-point Kiss FFT, classified by two tiers of
//    GXBayesianFilter under MCTieredBayesianClassifier, then corrected by GPS
//    speed, hysteresis counters and the mount, ad hoc and car-exit rules.
//  - A sample gap over 0.15 s, a backward step or a non-finite value ends the
//    open window, and a window whose features overflow is not classified, so
//    no NaN reaches the filters. A ready window waiting for a moving decision
//    is dropped once it holds kMaxWaitingSamples.
//  - Tier files that cannot be read, or load no classes, make classification
//    unavailable: windows then answer moving with low confidence.
//  - No locking: one owner, its thread. The FFT's scratch buffer is
//    process-wide and must only be used from that thread.
//
//   GXMotionCalc calc(modelDirectory);            // "" for the system's
//   calc.accelerometerInput(x, y, z, t, now);     // each 50 Hz sample
//   GXMotionCalc::State s = calc.getMotionState();
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Shared/GXMedianFilter.h"
#include "geofixd/Shared/GXRunningBufferStats.h"
#include "geofixd/Shared/GXRunningVector3d.h"

class GXBayesianFilter;
class MCTieredBayesianClassifier;

class GXMotionCalc {
 public:
  // Mount-detection state; tilts in degrees.
  struct MountedInfo {
    struct LongInterval {
      int32_t count = 0;
      double tiltSum = 0;
      double tiltSumSq = 0;
      int32_t numSamples = 0;
      double meanLongIntervalTilt = 0;
      double stdLongIntervalTilt = 0;
      double startMeanTilt = 0;
    };

    bool isPluggedIn = false;  // written by the owner
    double staticReferenceTiltAngle = -1;
    bool isMounted = false;
    double meanTiltAngle = -1;
    double deltaTiltAngle = -1;
    double stdTiltAngle = 0;
    double maxTiltAngle = 0;
    double minTiltAngle = 0;
    int32_t numberOfConsecutiveUnmountedIntervals = 0;
    int32_t mountCandidateIntervals = 0;
    LongInterval longInterval;

    // Everything but isPluggedIn back to its initial value.
    void resetMountedDetermination();
    void resetLongInterval() { longInterval = LongInterval{}; }
  };

  // The state summary the owner reads after each batch.
  struct State {
    int32_t type = 0;
    int32_t confidence = 0;
    int32_t mounted = 0;
    int32_t mountedConfidence = 0;
    float tilt = -1;
    int32_t exitState = 0;
    double estimatedExitTime = -1;
  };

  static constexpr int kFFTWindowSize = 256;
  static constexpr int kNumFeatures = 30;
  static constexpr int kAccBufferSize = 20;
  // Samples a ready window may gather while it waits for a moving decision.
  static constexpr size_t kMaxWaitingSamples = 512;

  // modelDirectory: where the tier files lie; empty for the system's.
  explicit GXMotionCalc(const std::string& modelDirectory = std::string());
  ~GXMotionCalc();
  GXMotionCalc(const GXMotionCalc&) = delete;
  GXMotionCalc& operator=(const GXMotionCalc&) = delete;

  // One sample: x, y, z in g, its sensor time and the current time (seconds
  // since the reference date).
  void accelerometerInput(float x, float y, float z, double sampleTime, double now);
  // After an input gap or a change of the owner's state.
  void reset();
  State getMotionState() const;
  // Speed and its accuracy in m/s; time in seconds since the reference date.
  void setGpsSpeed(double speed, double speedAccuracy, double time);
  // Whether a GPS speed was discarded by the static decision; clears it.
  bool consumeGpsSpeedRejected();
  void getClassNames(std::vector<std::string>& names) const;
  void setCarExitDetectionEnabled(bool enabled) { fCarExitDetectionEnabled = enabled; }
  // Whether a decision interval or a classification finished during the last sample.
  bool isIntervalDone() const { return fIntervalDone; }
  // False when the tier files gave no usable classifier.
  bool isClassificationAvailable() const { return fClassificationAvailable; }
  // Windows that could not be transformed for want of scratch memory.
  uint32_t scratchFailures() const { return fScratchFailures; }

  // The 256-point transform in place (unnormalised); false on a null array,
  // a failed configuration or scratch memory that cannot be had. The
  // configuration is built and released on every call.
  static bool _static_fft_inplace_common(std::complex<float>* array, uint32_t n, bool inverse);

  // Linear interpolation of every value of each sample onto the target times;
  // up to two trailing targets past the last sample repeat the one before.
  static bool InterpolateSamples(const std::vector<double>& times, const std::vector<std::vector<float>>& samples,
                                 const std::vector<double>& targetTimes, std::vector<std::vector<float>>& out);

  // The 30 features of one window of exactly 256 three-value samples, as a
  // classification window gets them (no earlier window: no tilt change);
  // false for a malformed window or a failed transform. For the trainer of
  // the tier files.
  static bool computeWindowFeatures(const std::vector<std::vector<float>>& samples, std::vector<double>& features);

  // Set by the owner: ignore GPS speeds ("DisableGPSForMotionContext").
  bool fGpsDisabled = false;
  // The owner writes isPluggedIn from the power status.
  MountedInfo fMountedInfo;

 private:
  friend struct GXMotionCalcTestAccess;

  // Without tier files: only the window steps are of use.
  struct WindowOnly {};
  explicit GXMotionCalc(WindowOnly);

  struct ReferenceRotation {
    float m = -1, n = -1;
    float cosM = 1, sinM = 0, cosN = 1, sinN = 0;
  };

  void manageMovingAndStaticDetection(double now);
  void determineIfMovingOrStatic(double now);
  void manageMotionClassification(double now);
  bool prepareWindow();
  bool calcTiltAndFrequencyFeatures();
  bool computeFeatureVector();
  // One forward 256-point transform of the window; reports `failure` when it fails.
  bool transform(std::complex<float>* data, const char* failure);
  void determineTypeOfMotion(double now, int& label);
  bool GPSAidedMotionState(bool unclear, double now);
  void updateConfidence(int label);
  void clearDataBuffers(bool keepOverlap);
  std::vector<float> takeSample(float x, float y, float z);
  void recycle(std::vector<std::vector<float>>& samples);
  void resetMovingOrStatic();
  void resetMotionTypeDetermination();
  int32_t classificationLabelToMotionType(int label) const;
  int motionTypeToClassificationLabel(int32_t type) const;
  int32_t getMotionTypeConfidence() const;
  int32_t getMountedConfidence() const;
  void updateVehicularState();
  void updateHistoryDurations(double now);
  void setMoving();
  void bias(int32_t type, double weight, double now);
  void resetClassifier();
  double marginScaledProb(int label) const;
  bool gpsLowerBound(double& lo) const;
  void logStatus(double now) const;

  // Part of the vehicle-context rules.
  void determineIfMounted();
  void adhocOverrides(bool wasMounted, int32_t previousType, int32_t topChoice, double now, int& label);
  void detectExitConditionFMC(bool wasMounted, int32_t previousType, double p, bool overridden, int32_t entryType);
  void manageCarExitDetection(double now);
  bool inCarMountPattern() const;
  double duration(int32_t type) const;

  int32_t fWalkingCount = 0;
  int32_t fWalkingSlowCount = 0;
  int32_t fRunningCount = 0;
  int32_t fDrivingCount = 0;
  int32_t fSemiStationaryCount = 0;
  int32_t fConsecutiveMountedIntervals = 0;
  double fMaxAxisVariance = -1;
  bool fReferenceValid = false;
  bool fIsMoving = true;
  bool fIsVehicular = false;
  bool fGpsSpeedRejected = false;
  int32_t fUnclearCount = 0;
  int32_t fStaticToMovingCount = 0;
  ReferenceRotation fReferenceRotation;
  bool fIntervalDone = false;
  int32_t fMotionType = 0;
  bool fCarExitDetectionEnabled = true;
  int32_t fExitState = 0;
  double fEstimatedExitTime = -1;
  uint32_t fSampleCount = 0;
  uint32_t fFrozenCount = 0;
  uint32_t fStaticIntervals = 0;
  float fFrozenVarianceThreshold = 0.0000815f;
  GXRunningVector3d<float> fAccBuffers{kAccBufferSize};
  std::vector<std::vector<float>> fRawAccSamples;
  std::vector<std::vector<float>> fOverlapAccSamples;
  std::vector<std::vector<float>> fSpareSamples;  // storage of closed windows' samples, refilled
  std::vector<double> fSampleTimes;
  int32_t fHalfWindowIndex = -1;
  double fWindowEndTime = -1;
  bool fWindowReady = false;
  bool fDoubleUp = false;
  std::vector<std::complex<float>> fMagnitudes;
  std::vector<std::complex<float>> fOverlapMagnitudes;
  std::vector<std::complex<float>> fTiltSamples;
  double fLastSampleTime = -1;
  int32_t fFailedWindows = 0;
  bool fGpsValid = false;
  float fGpsSpeedKph = -1;
  float fGpsSpeedUncertaintyKph = 0;
  double fGpsTime = -1;
  std::vector<double> fFeatureVector;
  double fSampleRate = 50;
  double fAccMagStd = 0;
  std::unique_ptr<GXBayesianFilter> fFilterTiers[2];
  std::unique_ptr<MCTieredBayesianClassifier> fTieredClassifier;
  uint32_t fDrivingOverrideCount = 0;
  uint32_t fVehicularInHandOverrideCount = 0;
  double fLastClassificationTime = -1;
  int32_t fPreviousMotionType = 3;
  GXRunningBufferStats<int> fTypeHistory{60};
  double fLastPoll = -1;
  double fHistoryDuration[24] = {};
  double fHistoryDurationTime = -1;
  uint32_t fExitCarConfidence = 0;
  float fCurrentTiltAngle = -1;
  GXMedianFilter<float> fIntervalFilter{kAccBufferSize};
  float fLastIntervalSampleTime = -1;
  bool fRunningOverridesEnabled = true;

  bool fClassificationAvailable = false;
  uint32_t fScratchFailures = 0;
  double fLastScratchReportTime = -1;
  double fNow = -1;  // the current time of the sample being handled
};
