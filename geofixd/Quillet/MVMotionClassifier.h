// MVMotionClassifier: the motion library's accelerometer motion classifier.
// From its processor's statistics, a feature vector, GPS speed, the external
// power flag and the vehicle Bluetooth state it keeps one motion state:
// type (frozen, static, moving, walking, running, cycling, driving ...),
// confidence, mount, vehicular, moving and the vehicle-exit state.
//
// Contract:
//  - detectMovingOrStatic once per processing step (16 new 50-per-second
//    samples), right after the processor's statistics: a moving / static /
//    frozen state machine; answers isMoving.
//  - classify once per classification window (128 new samples) while the
//    device moves and the feature set has a vector: the tiered classifier
//    plus the mount, Bluetooth, GPS-speed and transition rules, the evidence
//    counts, the vehicular and exit states and a 12-entry type history.
//  - conservativeMotionState turns a copy of the state into the
//    conservative one (whole-window variances); it may use up a GPS speed.
//  - A batch or window whose statistics, features or tilt are not finite
//    makes no decision: the state stays as it was. A non-finite GPS speed is
//    rejected like an invalid one. A processor time that goes backwards is
//    logged once and treated as a gap (history, previous type and GPS speed
//    dropped).
//  - Fixed-size state only: nothing is allocated after construction; not
//    copyable. Not thread-safe: the owner calls everything on its thread,
//    the same thread as the processor's (the classifier writes the
//    processor's rotation flag and slow tilt mean).
//
//   MVMotionClassifier classifier(&processor);
//   classifier.setFeatures(&companion);
//   if (classifier.detectMovingOrStatic() && windowReady && companion.hasFeatures()) classifier.classify();
//   publish(classifier.motionState());
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVMotionContext.h"
#include "geofixd/Quillet/MVQueue.h"
#include "geofixd/Quillet/MVTieredClassifier.h"

class MVAccelerometerProcessor;
class MVMotionFeaturesInterface;

class MVMotionClassifier {
 public:
  struct GpsSpeed {
    float speed;        // m/s
    float uncertainty;  // m/s
    QuilletTime time;
  };

  explicit MVMotionClassifier(MVAccelerometerProcessor* processor,
                              const FilterParams* model = &kMVTieredClassifierModel);
  MVMotionClassifier(const MVMotionClassifier&) = delete;
  MVMotionClassifier& operator=(const MVMotionClassifier&) = delete;

  bool detectMovingOrStatic();
  void classify();
  void conservativeMotionState(MVMotionContext::MotionState& state);
  void feedGpsSpeed(const GpsSpeed& sample);
  bool isGpsSpeedDriving() const;
  void feedBluetoothState(bool connected, bool disconnected, QuilletTime time, QuilletTime fallbackTime);
  void reset();

  const MVMotionContext::MotionState& motionState() const { return fMotionState; }
  void setFeatures(MVMotionFeaturesInterface* features) { fFeatures = features; }
  void setBatteryConnected(bool connected) { fBatteryConnected = connected; }

  // Read access for tests and the owner's logs.
  int32_t staticCount() const { return fStaticCount; }
  int32_t frozenCount() const { return fFrozenCount; }
  int32_t drivingCount() const { return fDrivingCount; }
  int32_t exitCarConfidence() const { return fExitCarConfidence; }
  int32_t unclearCount() const { return fUnclearCount; }
  int32_t walkingCount() const { return fWalkingCount; }
  int32_t mountCount() const { return fMountCount; }
  float referenceTilt() const { return fReferenceTilt; }
  QuilletTime gpsSpeedTime() const { return fGpsSpeedTime; }
  int32_t previousType() const { return fPreviousType; }
  size_t historySize() const { return fHistory.size(); }
  QuilletTime historyStaticDuration() const { return fHistoryStaticDuration; }
  QuilletTime historyDrivingDuration() const { return fHistoryDrivingDuration; }
  int32_t classifierResult() const { return fClassifierResult; }
  QuilletTime bluetoothConnectTime() const { return fBluetoothConnectTime; }
  QuilletTime bluetoothDisconnectTime() const { return fBluetoothDisconnectTime; }
  bool bluetoothConnected() const { return fBluetoothConnected; }
  bool bluetoothRecentlyDisconnected() const { return fBluetoothRecentlyDisconnected; }
  MVTieredClassifier& tieredClassifier() { return fTieredClassifier; }

  // Test seams: the evidence a scenario starts from.
  void setDrivingCount(int32_t n) { fDrivingCount = n; }
  void setExitCarConfidence(int32_t n) { fExitCarConfidence = n; }
  void setVehicular(bool vehicular, QuilletTime since) {
    fMotionState.isVehicular = vehicular;
    fVehicularSince = since;
  }

 private:
  QuilletTime now() const;
  QuilletTime since(QuilletTime then) const;
  void noteTime();
  bool statisticsFinite() const;
  void startMoving();
  bool hasFreshGpsSpeed() const;
  float speedMargin() const { return fGpsSpeed - fGpsSpeedUncertainty; }
  bool gpsAidedMotionState(MVMotionContext::MotionState& record);
  void updateStaticCounters();
  int32_t computeConfidence() const;
  int32_t computeMountedConfidence() const;
  void resetMotionTypeDetermination();
  void resetAverageTilt();
  void captureFrozenGravity();
  void endVehicular();
  void clearVehicular();
  static void applyVehicularType(MVMotionContext::MotionState& record);
  static int32_t classifierLabelFor(int32_t type);
  static int32_t motionTypeFromClassifierResult(int32_t label);
  bool carMountTilt() const;

  void determineTypeOfMotion();
  void determineIfMounted();
  void applyBluetoothOverride();
  void applyGpsSpeedOverride(bool undecided);
  void adhocOverrides(bool previouslyMounted, int32_t topType, int32_t previousType);
  void updateActivityCounters();
  void manageVehicularState();
  void manageCarExitDetection();
  void pushHistory();
  void inHand();
  void override(int32_t label, float weight);

  MVMotionContext::MotionState fMotionState{};
  int32_t fStaticCount = 0;
  int32_t fFrozenCount = 0;
  int32_t fPedestrianOverrideCount = 0;
  int32_t fMovingOverrideCount = 0;
  int32_t fCyclingOverrideCount = 0;
  int32_t fStaticMovingTransitions = 0;
  int32_t fUnclearCount = 0;
  int32_t fWalkingCount = 0;
  int32_t fWalkingSlowCount = 0;
  int32_t fRunningCount = 0;
  int32_t fDrivingCount = 0;
  int32_t fSemiStationaryCount = 0;
  int32_t fMountedIntervals = 0;
  int32_t fCyclingCount = 0;
  float fMaxAxisVariance = 0;
  bool fBatteryConnected = false;
  int32_t fUnmountedIntervals = 0;
  int32_t fMountCount = 0;
  float fReferenceTilt = -1;
  float fPreviousMeanTilt = -1;
  float fTiltVariance = 0;
  float fDeltaMeanTilt = -1;
  int32_t fStableTiltCount = 0;
  float fStableTiltStart = 0;
  MVTieredClassifier fTieredClassifier;
  float fFrozenGravity[3] = {};
  QuilletTime fLastClassificationTime = 0;
  int32_t fPreviousType = 0;
  int32_t fClassifierResult = 0;
  MVAccelerometerProcessor* fProcessor;
  float fGpsSpeed = 0;
  float fGpsSpeedUncertainty = 0;
  QuilletTime fGpsSpeedTime = 0;
  QuilletTime fBluetoothConnectTime = 0;
  QuilletTime fBluetoothDisconnectTime = 0;
  bool fBluetoothConnected = false;
  bool fBluetoothRecentlyDisconnected = false;
  MVMotionFeaturesInterface* fFeatures = nullptr;
  QuilletTime fLastHistoryTime = 0;
  MVQueue<int32_t, 12> fHistory;
  QuilletTime fHistoryStaticDuration = 0;
  QuilletTime fHistoryDrivingDuration = 0;
  QuilletTime fVehicularSince = 0;
  int32_t fExitCarConfidence = 0;
  int64_t fEstExitTime = -1;
  QuilletTime fLatestTime = 0;
  bool fTimeWentBack = false;
};
