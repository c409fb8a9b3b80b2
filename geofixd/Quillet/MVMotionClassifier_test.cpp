/*
 * Drives the motion classifier with made-up sensor statistics and checks the published type,
 * confidence, mount, exit and history after each step. Rig writes numbers straight into the
 * processor, moves its own clock, then calls either the short detection step or the longer
 * classification window; its one-hot model makes the tiered result predictable. Most window tests
 * call detect(moving()) first, because window_ runs classify alone and builds on the state that
 * detection left. Stream instead pushes generated samples through the real processor and feature
 * extractor, in the order the classifier needs.
 */
#include "geofixd/Quillet/MVMotionClassifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVMotionContext.h"
#include "geofixd/Quillet/MVMotionFeaturesCompanion.h"
#include "geofixd/Quillet/testing/MVAllocationCountTestSupport.h"
#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

// Fabricated statistics: the classifier reads only what the processor keeps.
struct MVAccelerometerProcessorTestAccess {
  // The defaults describe a device at rest, so a test copies them and changes just the field it is
  // about.
  struct Stats {
    float recentMean[3] = {0, 0, 0};
    float recentVariance[3] = {1e-6f, 1e-6f, 1e-6f};
    float windowVariance[3] = {1e-6f, 1e-6f, 1e-6f};
    float tiltMean = 1.0f;
    float tiltVariance = 0.01f;
    float tiltAngle = 1.0f;
  };
  // The window variance goes into both the plain and the rotated statistics, so a test need not
  // care which of the two a rule reads. The slow tilt mean is not touched here; window_ sets it
  // separately.
  static void set(MVAccelerometerProcessor& p, const Stats& s, QuilletTime now) {
    for (int a = 0; a < 3; ++a) {
      p.fRecent[a].mean = s.recentMean[a];
      p.fRecent[a].variance = s.recentVariance[a];
      p.fStats[a].variance = s.windowVariance[a];
      p.fRotatedStats[a].variance = s.windowVariance[a];
    }
    p.fTiltStats.mean = s.tiltMean;
    p.fTiltStats.variance = s.tiltVariance;
    p.fTiltAngle = s.tiltAngle;
    p.fProcessTimestamp = now;
  }
  static void setSlowTilt(MVAccelerometerProcessor& p, float v) { p.fSlowTiltMean = v; }
};

namespace {

using ::testing::HasSubstr;
namespace M = MVMotionContext;
using Stats = MVAccelerometerProcessorTestAccess::Stats;

// The position in this table is the class index in decidingModel, so its length must stay equal to
// dims[0] there.
constexpr int32_t kLabels[9] = {M::kTypeCyclingChassis, M::kTypeCyclingLeg,    M::kTypeCyclingTorso,
                                M::kTypeDrivingArm,     M::kTypeDrivingStowed, M::kTypeRunning,
                                M::kTypeWalking,        M::kTypeWalkingSlow,   M::kTypeSemiStationary};

// A nine-class model on which every class scores alike, so the tiered
// classifier decides the class whose prior dominates.
FilterParams decidingModel(int32_t label) {
  // The favoured prior and the eight others add up to 0.92 + 8 * 0.01 = 1. All else is equal
  // between classes: one unit entry at the start of each 64-entry covariance block and the same
  // denominator. With the all-zero features of FixedFeatures, only the prior can separate them.
  // dims[2] matches the 25 feature values.
  FilterParams p{};
  p.dims[0] = 9;
  p.dims[1] = 1;
  p.dims[2] = 25;
  for (int i = 0; i < 9; ++i) {
    p.labels[i] = kLabels[i];
    p.defaultPriors[i] = kLabels[i] == label ? 0.92f : 0.01f;
    p.invCovs[i * 64] = 1;
    p.denominators[i] = 0.4f;
  }
  p.transform[0] = 1;
  return p;
}

// Always has features and ignores samples, so classify is never held back for lack of input; a
// test may overwrite single values, as the NaN case does.
struct FixedFeatures : MVMotionFeaturesInterface {
  float values[25] = {};
  bool supportsRate(int) override { return true; }
  bool wantsWindowedSpectrum(int) override { return false; }
  void processSamples(const MVAccelWindow&, const FrequencyData&, const FrequencyData&, const FrequencyData&,
                      const FrequencyData&) override {}
  const float* getFeatures() override { return values; }
  bool hasFeatures() const override { return true; }
};

const Stats kStill{};  // very still, gravity on the rotated y axis

// Variances of 0.01 are ten thousand times those of kStill, and the 0.3 mean on x also differs
// from its zero mean.
Stats moving() {
  Stats s;
  for (float& v : s.recentVariance) v = 0.01f;
  for (float& v : s.windowVariance) v = 0.01f;
  s.recentMean[0] = 0.3f;
  return s;
}

// One classifier over fabricated statistics, the clock in 0.32 s steps.
struct Rig {
  // Declaration order matters: the processor keeps the window's address, and the classifier is
  // built from the processor and the model, so those must be constructed first.
  MVAccelWindow window;
  MVAccelerometerProcessor processor{&window};
  FixedFeatures features;
  FilterParams model;
  MVMotionClassifier classifier;
  // Starting at 100 s lets a test take 20 s off the unsigned clock without wrapping it round.
  QuilletTime now = 100000000;
  explicit Rig(int32_t label = M::kTypeWalking) : model(decidingModel(label)), classifier(&processor, &model) {
    classifier.setFeatures(&features);
  }
  // The clock advances before the statistics are stamped, so successive calls show the classifier
  // increasing times. The result is true while the device counts as moving, which is what Stream
  // uses to decide whether to classify.
  bool detect(const Stats& s) {
    now += 320000;
    MVAccelerometerProcessorTestAccess::set(processor, s, now);
    return classifier.detectMovingOrStatic();
  }
  // A classification window `step` after the last one.
  void window_(const Stats& s, QuilletTime step = 2560000) {
    // The default step is 128 samples at 50 per second, 2.56 s, which is also the smallest spacing
    // that earns a history entry.
    now += step;
    MVAccelerometerProcessorTestAccess::set(processor, s, now);
    MVAccelerometerProcessorTestAccess::setSlowTilt(processor, s.tiltMean);
    classifier.classify();
  }
  // Makes the tiered classifier decide `label` on the next window.
  void steer(int32_t label) { classifier.tieredClassifier().overrideClassProbability(label, now, 1.0f); }
  // The sample is stamped with the current time, so a following window_ sees it exactly one step
  // old.
  void gps(float speed, float uncertainty) { classifier.feedGpsSpeed({speed, uncertainty, now}); }
  const M::MotionState& state() const { return classifier.motionState(); }
  // Calm, then still: static after the frame is captured.
  void rest() {
    // Static cannot be reached straight from moving: the calm step has low variance but a mean off
    // the axis, and it only captures the rotation frame. The still step after it is the one that
    // publishes static.
    Stats calm = kStill;
    calm.recentMean[0] = 0.2f;  // gravity not yet on the rotated axis
    detect(moving());
    detect(calm);
    detect(kStill);
  }
};

TEST(MVMotionClassifierDetection, CalmStepsToStaticThenTenStillStepsToFrozen) {
  Rig r;
  EXPECT_TRUE(r.detect(moving()));
  EXPECT_EQ(r.state().type, M::kTypeMoving);
  Stats calm = kStill;
  calm.recentMean[0] = 0.2f;
  EXPECT_TRUE(r.detect(calm));  // only captures the frame
  EXPECT_TRUE(r.processor.rotationEnabled());
  EXPECT_EQ(r.state().type, M::kTypeMoving);
  EXPECT_FALSE(r.detect(kStill));
  EXPECT_EQ(r.state().type, M::kTypeStatic);
  EXPECT_EQ(r.state().confidence, M::kConfidenceMedium);
  // The still step above already published static; nine more leave it there, and the tenth after
  // it publishes frozen.
  for (int i = 1; i <= 9; ++i) {
    r.detect(kStill);
    EXPECT_EQ(r.state().type, M::kTypeStatic) << i;
  }
  r.detect(kStill);
  EXPECT_EQ(r.state().type, M::kTypeFrozen);
  EXPECT_EQ(r.state().confidence, M::kConfidenceHigh);
  r.detect(kStill);
  EXPECT_EQ(r.state().type, M::kTypeFrozen);
  // A mean that moves by more than 0.009 g ends the rest at once.
  Stats nudged = kStill;
  // The earlier mean on this axis was 0, so the change is 0.0095 g, just over the limit, while the
  // variances stay at rest level.
  nudged.recentMean[2] = 0.0095f;
  EXPECT_TRUE(r.detect(nudged));
  EXPECT_EQ(r.state().type, M::kTypeMoving);
}

TEST(MVMotionClassifierDetection, GpsSpeedMovesAStillDevice) {
  struct Case {
    bool frozen;
    float speed, uncertainty;
    bool moves;
  };
  // What counts is speed minus uncertainty. From static, 1.3 - 1.0 = 0.3 moves the device and 1.2
  // - 1.0 = 0.2 does not; from frozen the bar is far higher, and 6.6 - 1.0 = 5.6 clears it.
  const Case cases[] = {
      {false, 1.3f, 1.0f, true},   {false, 1.2f, 1.0f, false},
      {true, 6.556f, 1.0f, false},  // 5.556 is not above 5.5559998
      {true, 6.6f, 1.0f, true},
  };
  for (const Case& c : cases) {
    Rig r;
    r.rest();
    // rest() ends in static, and ten further still steps are what it takes to reach frozen.
    if (c.frozen)
      for (int i = 0; i < 10; ++i) r.detect(kStill);
    ASSERT_EQ(r.state().type, c.frozen ? M::kTypeFrozen : M::kTypeStatic);
    r.gps(c.speed, c.uncertainty);
    EXPECT_EQ(r.detect(kStill), c.moves) << c.speed;
    EXPECT_EQ(r.state().type == M::kTypeMoving, c.moves) << c.speed;
    if (!c.moves) {
      EXPECT_EQ(r.classifier.gpsSpeedTime(), 0u);  // used up
    }
  }
}

TEST(MVMotionClassifierDetection, GpsSamplesAreChecked) {
  Rig r;
  struct Case {
    float speed, uncertainty;
    bool stored;
  };
  for (const Case c : {Case{3, 3.99f, true}, Case{3, 4.0f, false}, Case{-1, 1, false}, Case{NAN, 1, false},
                       Case{INFINITY, 1, false}, Case{3, NAN, false}}) {
    // A good sample goes in first, so a rejected one has to clear the stored time to 0; merely
    // ignoring it would leave 77 and fail.
    r.classifier.feedGpsSpeed({5, 1, 77});
    r.classifier.feedGpsSpeed({c.speed, c.uncertainty, 99});
    EXPECT_EQ(r.classifier.gpsSpeedTime(), c.stored ? 99u : 0u) << c.speed << " " << c.uncertainty;
  }
}

TEST(MVMotionClassifierDetection, BluetoothAndTheConservativeState) {
  Rig r;
  r.rest();
  M::MotionState copy = r.state();
  Stats busy = kStill;
  busy.windowVariance[1] = 0.001f;
  // The statistics are changed without a detection step, so only the copy handed to
  // conservativeMotionState can react to the busy window.
  MVAccelerometerProcessorTestAccess::set(r.processor, busy, r.now);
  r.classifier.conservativeMotionState(copy);
  EXPECT_EQ(copy.type, M::kTypeMoving);
  EXPECT_EQ(copy.confidence, M::kConfidenceMedium);
  EXPECT_EQ(r.state().type, M::kTypeStatic);  // the published state is unchanged

  r.classifier.feedBluetoothState(true, false, r.now, 0);
  r.detect(kStill);
  EXPECT_EQ(r.state().type, M::kTypeInVehicleStatic);
  EXPECT_EQ(r.state().confidence, M::kConfidenceVehicleConnected);
}

TEST(MVMotionClassifierDetection, NonFiniteStatisticsDecideNothing) {
  Rig r;
  r.rest();
  Stats broken = kStill;
  // One NaN variance makes the step answer false and keeps the static type, but the run of still
  // steps is dropped, so the count towards frozen starts again from 0.
  broken.recentVariance[1] = NAN;
  EXPECT_FALSE(r.detect(broken));
  EXPECT_EQ(r.state().type, M::kTypeStatic);
  EXPECT_EQ(r.classifier.staticCount(), 0);
}

TEST(MVMotionClassifierBluetooth, FeedChecksAndFallsBack) {
  Rig r;
  // The third argument is the time of the event. On a disconnect the fourth supplies the connect
  // time; on a connect, as in the call with 6000 below, it is not used and the disconnect time is
  // cleared.
  r.classifier.feedBluetoothState(false, true, 5000, 1234);
  EXPECT_EQ(r.classifier.bluetoothConnectTime(), 1234u);
  EXPECT_EQ(r.classifier.bluetoothDisconnectTime(), 5000u);
  EXPECT_TRUE(r.classifier.bluetoothRecentlyDisconnected());
  r.classifier.feedBluetoothState(true, false, 6000, 1);
  EXPECT_EQ(r.classifier.bluetoothConnectTime(), 6000u);
  EXPECT_EQ(r.classifier.bluetoothDisconnectTime(), 0u);
  EXPECT_FALSE(r.classifier.bluetoothRecentlyDisconnected());
  GXLogCapture log;
  r.classifier.feedBluetoothState(true, true, 7000, 1);
  EXPECT_THAT(log.text(), HasSubstr("Assertion failed: connected != disconnected, Quillet/MVMotionClassifier.cpp, "));
  EXPECT_FALSE(r.classifier.bluetoothConnected());  // processing went on: connected, then disconnected
}

TEST(MVMotionClassifierWindow, HistoryGapsAndTheFortyFiveSecondRule) {
  Rig r;
  r.detect(moving());
  r.window_(moving());
  EXPECT_EQ(r.state().type, M::kTypeWalking);
  EXPECT_EQ(r.classifier.historySize(), 1u);
  r.window_(moving(), 2000000);  // closer than 2.56 s: no entry
  EXPECT_EQ(r.classifier.historySize(), 1u);
  // One entry plus fourteen would make fifteen, but the history holds at most twelve.
  for (int i = 0; i < 14; ++i) r.window_(moving());
  EXPECT_EQ(r.classifier.historySize(), 12u);  // the oldest dropped
  r.window_(moving(), 10000000);               // a gap of exactly 10 s empties it first
  EXPECT_EQ(r.classifier.historySize(), 1u);

  // Walking after driving passes through moving (T6) ...
  Rig d(M::kTypeDrivingArm);
  d.detect(moving());
  d.window_(moving());
  EXPECT_EQ(d.state().type, M::kTypeDriving);
  // The override replaces the driving prior of this rig for the next decision; the tiered result
  // is then walking at once, while the published type lags one window behind in moving.
  d.steer(M::kTypeWalking);
  d.window_(moving());
  EXPECT_EQ(d.classifier.classifierResult(), M::kTypeWalking);
  EXPECT_EQ(d.state().type, M::kTypeMoving);
  // ... and so does driving after walking; but not after 45 s without a window.
  d.window_(moving());
  EXPECT_EQ(d.state().type, M::kTypeWalking);
  d.steer(M::kTypeDrivingArm);
  d.window_(moving());
  EXPECT_EQ(d.state().type, M::kTypeMoving);
  // Two more windows settle the state on driving again, so the jump to walking after the long gap
  // really skips the moving step that was needed above.
  d.window_(moving());
  d.window_(moving());
  d.steer(M::kTypeWalking);
  d.window_(moving(), 45000001);
  EXPECT_EQ(d.state().type, M::kTypeWalking);
}

TEST(MVMotionClassifierWindow, MountAcceptance) {
  struct Case {
    bool plugged, vehicular;
    float tilt;
    int mountedAt;  // window at which the mount is accepted; 0: never in 8
  };
  // Battery power halves the wait from six windows to three and also lifts the tilt demand.
  // Without it a tilt of 0.2 is never accepted, unless the device is known to be vehicular.
  const Case cases[] = {{true, false, 1.0f, 3}, {false, false, 1.0f, 6}, {false, false, 0.2f, 0},
                        {false, true, 0.2f, 6}, {true, false, 0.2f, 3}};
  for (const Case& c : cases) {
    Rig r(M::kTypeCyclingTorso);
    r.classifier.setBatteryConnected(c.plugged);
    r.detect(moving());
    int mountedAt = 0;
    for (int w = 1; w <= 8 && mountedAt == 0; ++w) {
      // The vehicular flag is renewed before each window with the current time, so it cannot lapse
      // or be replaced by the classifier's own verdict during the run.
      if (c.vehicular) r.classifier.setVehicular(true, r.now);
      Stats s = moving();
      s.tiltMean = c.tilt;
      s.tiltVariance = 0.06f;  // within the plugged-in bound only ...
      if (!c.plugged) s.tiltVariance = 0.05f;  // ... and within the plain one
      r.window_(s);
      if (r.state().mounted == M::kMounted) mountedAt = w;
    }
    EXPECT_EQ(mountedAt, c.mountedAt) << c.plugged << c.vehicular << c.tilt;
  }
}

TEST(MVMotionClassifierWindow, BluetoothOverrideNeedsASteepTilt) {
  struct Case {
    float tilt;
    int32_t type;
  };
  // The tilts are radians: about 70 and 125 degrees keep the in-hand type, and 1.5, about 86
  // degrees, turns it into driving. The connected vehicle raises the confidence in all three
  // cases.
  for (const Case c : {Case{1.22173f, M::kTypeVehicularInHand}, Case{1.5f, M::kTypeDriving},
                       Case{2.18166f, M::kTypeVehicularInHand}}) {
    Rig r(M::kTypeSemiStationary);
    r.classifier.feedBluetoothState(true, false, r.now, 0);
    r.detect(moving());
    Stats s = moving();
    s.tiltMean = c.tilt;
    r.window_(s);
    EXPECT_EQ(r.state().type, c.type) << c.tilt;
    EXPECT_EQ(r.state().confidence, M::kConfidenceVehicleConnected);
  }
}

TEST(MVMotionClassifierWindow, DrivingEvidenceCounts) {
  // A fresh GPS margin above 6.6667 m/s: +20 and the exit evidence cleared.
  Rig g(M::kTypeDrivingArm);
  g.detect(moving());
  g.classifier.setExitCarConfidence(2);
  // The margin is 9 - 1 = 8 m/s, and the window comes 1 s later, so the sample is still fresh.
  g.gps(9, 1);
  g.window_(moving(), 1000000);
  EXPECT_EQ(g.state().type, M::kTypeDriving);
  EXPECT_EQ(g.classifier.drivingCount(), 20);
  EXPECT_EQ(g.classifier.exitCarConfidence(), 0);
  // The window that brings the exit evidence to 0 adds 31.
  Rig e(M::kTypeDrivingArm);
  e.detect(moving());
  e.classifier.setExitCarConfidence(1);
  e.window_(moving());  // not vehicular, no tilt change yet (-1): the window counts
  EXPECT_EQ(e.classifier.exitCarConfidence(), 0);
  EXPECT_EQ(e.classifier.drivingCount(), 31);
  EXPECT_TRUE(e.state().isVehicular);
}

TEST(MVMotionClassifierWindow, FastGpsRules) {
  struct Case {
    int32_t label;
    int32_t previous;  // the label of the window before; 0: none
    int32_t type;
  };
  // With the 14 m/s fed below, the margin is 13, above both the 6.6667 and the 12.5 limit. The
  // third case has a walking window before it, so driving must first pass through moving.
  const Case cases[] = {
      {M::kTypeWalking, 0, M::kTypeDriving},
      {M::kTypeSemiStationary, 0, M::kTypeVehicularInHand},
      {M::kTypeWalking, M::kTypeWalking, M::kTypeMoving},  // T6 still applies
      {M::kTypeRunning, 0, M::kTypeDriving},                // above 12.5 m/s even running
  };
  for (const Case& c : cases) {
    // The model can favour only one label; the case with a previous window works because both of
    // its labels are walking.
    Rig r(c.previous != 0 ? c.previous : c.label);
    r.detect(moving());
    if (c.previous != 0) r.window_(moving());
    r.gps(14, 1);
    r.window_(moving(), 1000000);
    EXPECT_EQ(r.state().type, c.type) << c.label << " after " << c.previous;
  }
  // 6.6667 < margin <= 12.5 leaves running alone.
  Rig run(M::kTypeRunning);
  run.detect(moving());
  run.gps(10, 1);
  run.window_(moving(), 1000000);
  EXPECT_EQ(run.state().type, M::kTypeRunning);
}

TEST(MVMotionClassifierWindow, DetectedExitLastsOneWindow) {
  Rig r(M::kTypeWalking);
  r.detect(moving());
  // The evidence drains over the windows: two report preheat, the third reports the exit, and by
  // the fourth the state is back to no detection with nothing left.
  r.classifier.setExitCarConfidence(12);
  std::vector<int32_t> states;
  for (int w = 0; w < 5; ++w) {
    r.window_(moving());
    states.push_back(r.state().exitState);
  }
  EXPECT_EQ(states, (std::vector<int32_t>{M::kExitPreheat, M::kExitPreheat, M::kExitDetected, M::kNoDetection,
                                          M::kNoDetection}));
  EXPECT_EQ(r.classifier.exitCarConfidence(), 0);
  // A stored GPS speed above 2.2222 m/s, however old, holds the preheat.
  Rig g(M::kTypeWalking);
  g.detect(moving());
  // The speed itself is compared here and not the margin: 2.3 is above 2.2222, while 2.3 - 0.5 =
  // 1.8 would not be. By the fifth window the sample is 12.8 s old.
  g.gps(2.3f, 0.5f);
  g.classifier.setExitCarConfidence(12);
  for (int w = 0; w < 5; ++w) {
    g.window_(moving());
    EXPECT_EQ(g.state().exitState, M::kExitPreheat) << w;
  }
}

TEST(MVMotionClassifierWindow, NonFiniteFeaturesDecideNothingAndTimeGoingBackIsAGap) {
  Rig r;
  r.detect(moving());
  r.window_(moving());
  ASSERT_EQ(r.state().type, M::kTypeWalking);
  r.features.values[4] = NAN;
  // Running would win this window if it were decided, so an unchanged walking type shows that the
  // NaN stopped the decision, and the unchanged history size that no entry was made.
  r.steer(M::kTypeRunning);
  r.window_(moving());
  EXPECT_EQ(r.state().type, M::kTypeWalking);
  EXPECT_EQ(r.classifier.historySize(), 1u);
  r.features.values[4] = 0;
  GXLogCapture log;
  // After the 2.56 s step the next window lies 17.44 s before the last one. The history is
  // emptied, and the two windows that follow give the expected size of 2.
  r.now -= 20000000;
  r.window_(moving());
  r.window_(moving());
  EXPECT_THAT(log.text(), HasSubstr("time went back"));
  EXPECT_EQ(r.classifier.historySize(), 2u);
}

// The emulation's calling order over generated streams: a processing step
// every 32 samples, a window every 128 at 50 per second.
struct Stream {
  MVAccelWindow window;
  MVAccelerometerProcessor processor{&window};
  MVMotionFeaturesCompanion features;
  MVMotionClassifier classifier{&processor};
  std::vector<int32_t> types;  // after each batch
  Stream() {
    // Both registrations are needed: the processor fills the extractor, and the classifier reads
    // the same object.
    processor.addConsumer(&features);
    classifier.setFeatures(&features);
  }
  void run(const std::vector<mvtest::AccelSample>& samples, float gpsSpeed = -1) {
    for (size_t i = 0; i < samples.size(); ++i) {
      window.x.push(samples[i].x);
      window.y.push(samples[i].y);
      window.z.push(samples[i].z);
      // Seconds become microseconds, and the added second keeps the first stamp away from 0, the
      // value gpsSpeedTime gives when no sample is held.
      window.timestamp = static_cast<uint64_t>(std::llround(samples[i].t * 1e6)) + 1000000;
      // A negative speed means no GPS at all; otherwise one sample comes every 100 accelerometer
      // samples, which is 2 s.
      if (gpsSpeed >= 0 && i % 100 == 99) classifier.feedGpsSpeed({gpsSpeed, 0.5f, window.timestamp});
      if ((i + 1) % 32 != 0) continue;
      processor.computeAccelerationStatistics();
      // Detection runs on every 32-sample step, before the window work, because its answer decides
      // whether the window is classified.
      const bool moving = classifier.detectMovingOrStatic();
      if (processor.isReady(128)) {
        processor.computeRotationStatistics();
        processor.computeFrequencyFeatures();
        if (moving && features.hasFeatures()) classifier.classify();
      }
      // The counter is cleared only after the 128-sample check, which would otherwise see it
      // already reset.
      if (processor.isReady(256)) processor.clearSampleCounter();
      types.push_back(classifier.motionState().type);
    }
  }
};

TEST(MVMotionClassifierStreams, RestWalkAndDrive) {
  {
    Stream s;
    s.run(mvtest::generatedAccelerometer("rest", 20, 3));
    const auto firstStatic = std::find(s.types.begin(), s.types.end(), M::kTypeStatic);
    ASSERT_NE(firstStatic, s.types.end());
    // The search begins at the first static entry, so frozen must come after static and not merely
    // appear somewhere.
    EXPECT_NE(std::find(firstStatic, s.types.end(), M::kTypeFrozen), s.types.end());
    EXPECT_EQ(s.types.back(), M::kTypeFrozen);
  }
  // Walking has to come out both without GPS and with a plausible walking speed.
  for (float gps : {-1.0f, 1.4f}) {
    Stream s;
    s.run(mvtest::generatedAccelerometer("walking", 60, 4), gps);
    EXPECT_EQ(s.types.back(), M::kTypeWalking) << gps;
    EXPECT_GE(s.classifier.motionState().confidence, M::kConfidenceMedium);
  }
  Stream d;
  d.run(mvtest::generatedAccelerometer("driving", 90, 5), 15);
  EXPECT_EQ(d.types.back(), M::kTypeDriving);
  EXPECT_TRUE(d.classifier.motionState().isVehicular);
}

TEST(MVMotionClassifierStreams, NothingIsAllocatedAfterConstruction) {
  const auto walk = mvtest::generatedAccelerometer("walking", 120, 6);
  Stream s;
  // The recording vector and the samples are set up before the count is read, since a growing
  // vector in the harness would otherwise show up as an allocation.
  s.types.reserve(walk.size());
  const long before = gMVAllocationCount.load();
  s.run(walk, 1.4f);
  EXPECT_EQ(gMVAllocationCount.load(), before);
}

}  // namespace
