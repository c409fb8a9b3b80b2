/*
 * Feeds GXMotionCalc synthetic accelerometer streams and compares the motion type, confidence,
 * tilt, mount and car-exit state it reports with worked-out expectations. Some tests go through
 * accelerometerInput, as a live stream would; others plant a window, counters or a previous type
 * through the access struct and run a single internal step. Tier files written to a temporary
 * directory fix the class probabilities, so results hang on the rules and not on trained data.
 * Stepwise tests keep one order: set the window, run the tilt step, then features, mounting or the
 * full determination. Status lines caught by GXLogCapture show which branch ran where the state
 * alone would not tell.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionCalc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kiss_fft.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/Activity/GXBayesianFilter.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Daemon/Providers/Motion/Activity/MCTieredBayesianClassifier.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

using A = GXMotionActivity;
using ::testing::HasSubstr;
using ::testing::Not;

// Reaches the classifier's steps one by one.
struct GXMotionCalcTestAccess {
  // Held by reference, so the calculator must outlive this struct. Accessors that return a
  // non-const reference write straight into the calculator, which is how tests plant counters and
  // types before a step.
  GXMotionCalc& c;

  int32_t& type() { return c.fMotionType; }
  bool& vehicular() { return c.fIsVehicular; }
  int32_t& drivingCount() { return c.fDrivingCount; }
  int32_t& walkingCount() { return c.fWalkingCount; }
  int32_t& walkingSlowCount() { return c.fWalkingSlowCount; }
  int32_t& runningCount() { return c.fRunningCount; }
  uint32_t& exitConfidence() { return c.fExitCarConfidence; }
  int32_t& exitState() { return c.fExitState; }
  double& estimatedExitTime() { return c.fEstimatedExitTime; }
  bool& doubleUp() { return c.fDoubleUp; }
  bool isMoving() const { return c.fIsMoving; }
  bool referenceValid() const { return c.fReferenceValid; }
  bool windowReady() const { return c.fWindowReady; }
  size_t windowSamples() const { return c.fRawAccSamples.size(); }
  // A view of the live window, not a snapshot: a later setWindow or prepare changes what it shows.
  const std::vector<std::vector<float>>& raw() const { return c.fRawAccSamples; }
  const std::vector<double>& features() const { return c.fFeatureVector; }
  double accMagStd() const { return c.fAccMagStd; }
  int32_t& previousType() { return c.fPreviousMotionType; }
  double& lastClassificationTime() { return c.fLastClassificationTime; }
  // Dereferenced without a check, so the tests that use it construct the calculator from a
  // ModelDir with two well-formed tiers.
  MCTieredBayesianClassifier& classifier() { return *c.fTieredClassifier; }
  // Lets tests name a class by its motion type and leave the numeric label to the calculator's own
  // mapping.
  int label(int32_t t) const { return c.motionTypeToClassificationLabel(t); }

  // A window of the given samples at 50 Hz from time t0, as the sample path
  // leaves it (samples, magnitudes, times), marked ready.
  void setWindow(const std::vector<std::array<float, 3>>& samples, double t0 = 100.0, double step = 0.02) {
    // Needed because mountWindow refills the same calculator several times: samples left over from
    // the last window would push the count past 256 and misalign the three parallel buffers, where
    // index j must mean the same sample.
    c.clearDataBuffers(false);
    for (size_t j = 0; j < samples.size(); ++j) {
      const auto& s = samples[j];
      c.fRawAccSamples.push_back({s[0], s[1], s[2]});
      // The magnitude goes in as a real value with a second component of 0. For example (0.3, 0,
      // -0.4) gives 0.5.
      c.fMagnitudes.emplace_back(std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]), 0.f);
      // Multiplying instead of adding the step keeps rounding errors from piling up over 256
      // samples.
      c.fSampleTimes.push_back(t0 + static_cast<double>(j) * step);
    }
    c.fWindowReady = true;
  }
  // Replaces the magnitudes alone; samples, times and whatever the tilt step derived from them
  // stay. Tests call it after tilt(), so that they can pick magnitudes that no longer belong to
  // the samples.
  void setMagnitudes(const std::vector<float>& m) {
    c.fMagnitudes.clear();
    for (float v : m) c.fMagnitudes.emplace_back(v, 0.f);
  }
  bool prepare() { return c.prepareWindow(); }
  bool tilt() { return c.calcTiltAndFrequencyFeatures(); }
  bool computeFeatures() { return c.computeFeatureVector(); }
  void mount() { c.determineIfMounted(); }
  void determine(double now, int& label) { c.determineTypeOfMotion(now, label); }
  // `label` is read and written: a rule that withdraws the classified type sets it to -1. The type
  // itself is changed in the calculator, so callers set type() first and read it again afterwards.
  void overrides(bool wasMounted, int32_t previous, int32_t top, double now, int& label) {
    c.adhocOverrides(wasMounted, previous, top, now, label);
  }
  bool gpsAided(bool unclear, double now) { return c.GPSAidedMotionState(unclear, now); }
  void updateConfidence(int label) { c.updateConfidence(label); }
  void carExit(double now) { c.manageCarExitDetection(now); }
  // The last 30 s of history filled with one type, and the durations counted.
  void history(int32_t t, int entries, double now) {
    // Only `entries` samples follow the reset, so the time counted depends on that number: at half
    // a second each, 4 entries make 2 s and 5 make 2.5 s.
    c.fTypeHistory.reset();
    for (int i = 0; i < entries; ++i) c.fTypeHistory.addSample(t);
    // Comes after the samples are added, since the exit rules work from the counted durations and
    // not from the raw entries.
    c.updateHistoryDurations(now);
  }
};

namespace {

constexpr double kNow = 7.0e8;  // seconds since the reference date

// A tier file in the filter's model format: one transformed dimension that
// reads nothing of the query (transform all 0), so that every class scores
// its normalising factor and the posteriors are factor × prior, normalised.
void writeTier(const std::string& path, const std::vector<std::string>& names, const std::vector<double>& factors) {
  std::ofstream out(path);
  // Header of class count, transformed dimensions and input features. The 30 has to equal the
  // length of the feature vector, or the tier is refused.
  out << names.size() << ",1,30\n";
  for (size_t i = 0; i < names.size(); ++i) out << names[i] << (i + 1 < names.size() ? "," : "\n");
  // Both of these blocks are the same for every class, so nothing but the factor row below tells
  // the classes apart.
  for (size_t i = 0; i < names.size(); ++i) out << "0\n";
  for (size_t i = 0; i < names.size(); ++i) out << "1\n";
  // Default stream formatting keeps six significant digits, enough to write 1.375, the longest
  // factor used in these tests, without loss.
  for (size_t i = 0; i < factors.size(); ++i) out << factors[i] << (i + 1 < factors.size() ? "," : "\n");
  for (int i = 0; i < 30; ++i) out << "0" << (i < 29 ? "," : "\n");
}

// A model directory with both tiers. Leaf labels: 0 Running, 1 Walking,
// 2 DrivingMounted, 3 WalkingSlow, 4 VehicularInHand, 5 DrivingOther,
// 6 SemiStationary, 7 Nothing.
class ModelDir {
 public:
  // Factors go by position with the names. Weight on "Lower" hands the query to the second tier;
  // it is not a leaf and has no label of its own, which is why the leaf numbering goes from
  // DrivingMounted straight to WalkingSlow.
  ModelDir(const std::vector<double>& tier1, const std::vector<double>& tier2) {
    // A writable array, because mkdtemp replaces the X characters in place. Each instance gets its
    // own directory, so tests running at the same time do not share files.
    char pattern[] = "/tmp/gx-motion-calc.XXXXXX";
    dir_ = mkdtemp(pattern);
    writeTier(dir_ + "/FilterTier1.csv", {"Running", "Walking", "DrivingMounted", "Lower"}, tier1);
    writeTier(dir_ + "/FilterTier2.csv", {"WalkingSlow", "VehicularInHand", "DrivingOther", "SemiStationary"}, tier2);
  }
  // Tests declare the model before the calculator, so reverse destruction removes the files only
  // after the calculator is gone.
  ~ModelDir() { std::filesystem::remove_all(dir_); }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

// Every class of the first tier but walking scores 0: each query is walking
// with probability 1.
const std::vector<double> kAlwaysWalking = {0, 1, 0, 0};
// Puts all second-tier weight on SemiStationary. It matters only when the first tier gives weight
// to "Lower", which kAlwaysWalking does not.
const std::vector<double> kSecondTier = {0, 0, 0, 1};

std::vector<std::array<float, 3>> constant(int n, float x, float y, float z) {
  return std::vector<std::array<float, 3>>(static_cast<size_t>(n), {x, y, z});
}

// A carried device: gravity mostly on -z with a tilt of about `tiltDeg`
// that sways by `swayDeg`, and a bounce of the magnitude.
std::vector<std::array<float, 3>> carried(int n, double tiltDeg, double swayDeg, double bounce, double hz = 2.0) {
  std::vector<std::array<float, 3>> out;
  for (int j = 0; j < n; ++j) {
    // The motion is laid out at 50 Hz whatever interval the samples are later fed at. Fed every
    // 0.08 s, the same array plays four times slower.
    const double t = j / 50.0;
    // The phase of 0.3 starts the sway away from its centre. With a tilt of 30 and a sway of 15
    // the first sample is at about 34.4 degrees, and the range is 15 to 45.
    const double tilt = (tiltDeg + swayDeg * std::sin(2 * M_PI * 0.7 * t + 0.3)) * M_PI / 180;
    const double g = 1 + bounce * std::sin(2 * M_PI * hz * t);
    // Because 0.8² + 0.6² = 1, the horizontal part has length g·sin(tilt). The bounce therefore
    // changes the magnitude and leaves the angle alone, so tilt and magnitude features can be set
    // independently.
    out.push_back({static_cast<float>(g * std::sin(tilt) * 0.8), static_cast<float>(g * std::sin(tilt) * 0.6),
                   static_cast<float>(-g * std::cos(tilt))});
  }
  return out;
}

// Feeds samples at the given interval; returns the time after the last one.
double feed(GXMotionCalc& calc, const std::vector<std::array<float, 3>>& samples, double t, double step = 0.02,
            double now = kNow) {
  for (const auto& s : samples) {
    // Sample time and wall-clock time advance together. A test that gives a GPS speed between two
    // feeds stamps it kNow + t, the wall time of the next sample.
    calc.accelerometerInput(s[0], s[1], s[2], t, now + t);
    t += step;
  }
  // Passing this on to the next call continues the stream one step later, with no gap that would
  // end the open window.
  return t;
}

// A still device: gravity with a tiny deterministic tremor.
std::vector<std::array<float, 3>> still(int n, float x, float y, float z, float tremor = 0.001f) {
  std::vector<std::array<float, 3>> out;
  for (int j = 0; j < n; ++j) {
    // A sine of the index instead of random noise keeps runs repeatable. The axes get +w, -w and
    // w/2; a tremor of 0 gives identical samples.
    const float w = tremor * static_cast<float>(std::sin(j * 1.7));
    out.push_back({x + w, y - w, z + 0.5f * w});
  }
  return out;
}

// ---- per sample and the moving-versus-static decision ------------------------------------------------------------

TEST(GXMotionCalc, SampleGapsEndTheOpenWindow) {
  // Each case feeds 30 regular samples and then one that differs in time or value. The count
  // afterwards tells what happened: 31 if the window went on, 1 if it was emptied and the sample
  // opened a new one, 0 if the sample itself was not kept either.
  ModelDir model(kAlwaysWalking, kSecondTier);
  struct Case {
    const char* name;
    double step;  // after 30 samples at 50 Hz
    float x;
    size_t windowAfter;
  } cases[] = {
      {"0.15 s continues", 0.15, 0.1f, 31},
      {"0.16 s starts afresh", 0.16, 0.1f, 1},
      {"backwards starts afresh", -0.01, 0.1f, 1},
      {"not a number ends the window", 0.02, NAN, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    // Samples at 0, 0.02, ... built by multiplication, so that the gap below is exact.
    const auto moving = carried(30, 20, 10, 0.3);
    for (int j = 0; j < 30; ++j)
      calc.accelerometerInput(moving[static_cast<size_t>(j)][0], moving[static_cast<size_t>(j)][1],
                              moving[static_cast<size_t>(j)][2], j * 0.02, kNow);
    ASSERT_EQ(access.windowSamples(), 30u);
    // The last regular sample was at 29 × 0.02 s, so k.step is the whole gap. The table brackets
    // the limit: 0.15 s is still accepted and 0.16 s is not.
    calc.accelerometerInput(k.x, 0.f, -1.f, 29 * 0.02 + k.step, kNow);
    EXPECT_EQ(access.windowSamples(), k.windowAfter);
  }
}

// The expected sequence over twelve decisions is moving, then static ten times, then frozen or
// static depending on how much noise is left.
TEST(GXMotionCalc, StillDeviceTakesTheReferenceThenStaticThenFrozen) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  struct Case {
    const char* name;
    float x, y, z, tremor;
    float yTremor;     // along y alone
    int32_t twelfth;   // the twelfth decision
  } cases[] = {
      {"tilted", 0.3f, -0.25f, -0.92f, 0.001f, 0, A::kTypeFrozen},
      {"upright", 0.05f, -0.99f, -0.1f, 0.001f, 0, A::kTypeFrozen},
      // Exactly flat and without noise: the rotation must still take gravity off z.
      {"exactly flat", 0.f, 0.f, -1.f, 0.f, 0, A::kTypeFrozen},
      // A y variance of about 0.0008: still enough for the reference and
      // static (below 0.001225), too much for frozen (0.000625).
      {"upright, y trembling", 0.05f, -0.99f, -0.1f, 0.001f, 0.04f, A::kTypeStatic},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    calc.reset();
    // A decision takes 20 samples, 0.4 s at 50 Hz, so 240 samples make exactly twelve.
    auto samples = still(20 * 12, k.x, k.y, k.z, k.tremor);
    // A sine of amplitude 0.04 has a variance of 0.04² / 2 = 0.0008, which lies between the frozen
    // limit and the static limit. The multiplier 2.3 differs from the one in still(), so the two
    // tremors do not cancel.
    for (size_t j = 0; j < samples.size(); ++j) samples[j][1] += k.yTremor * static_cast<float>(std::sin(j * 2.3));
    double t = 10;
    std::vector<int32_t> decisions;
    for (int d = 0; d < 12; ++d) {
      // Carrying t over keeps the batches contiguous, so that each slice of 20 samples falls on
      // one decision.
      t = feed(calc, std::vector<std::array<float, 3>>(samples.begin() + d * 20, samples.begin() + (d + 1) * 20), t);
      decisions.push_back(calc.getMotionState().type);
      if (d == 0) {
        EXPECT_TRUE(access.referenceValid());
      }
    }
    // A reset leaves a device that was moving at moving: the first decision
    // only takes the reference.
    EXPECT_EQ(decisions[0], A::kTypeMoving);
    for (int d = 1; d < 11; ++d) {
      EXPECT_EQ(decisions[static_cast<size_t>(d)], A::kTypeStatic) << "decision " << d + 1;
    }
    EXPECT_EQ(decisions[11], k.twelfth);
    EXPECT_FALSE(access.isMoving());
    EXPECT_EQ(calc.getMotionState().confidence,
              k.twelfth == A::kTypeFrozen ? A::kConfidenceHigh : A::kConfidenceMedium);
  }
}

TEST(GXMotionCalc, GpsSpeedOverridesOrIsRejectedByAStaticDecision) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  struct Case {
    double kph, uncertaintyKph;
    int32_t type;
    bool rejected;
  } cases[] = {
      {25, 2, A::kTypeMoving, false},
      {0.5, 1, A::kTypeStatic, true},
      {0, 1, A::kTypeStatic, false},  // standing still: nothing to reject
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kph);
    GXMotionCalc calc(model.path());
    calc.reset();
    // Two decisions: the first takes the reference, the second reports static, which is the state
    // the GPS speed then has to argue with.
    double t = feed(calc, still(40, 0.3f, -0.25f, -0.92f), 10);
    ASSERT_EQ(calc.getMotionState().type, A::kTypeStatic);
    GXLogCapture log;
    // Speeds are listed in km/h and handed over in m/s: 25 km/h becomes 6.94. The log capture
    // starts just before, so it sees only the one decision made by the next 20 samples.
    calc.setGpsSpeed(k.kph / 3.6, k.uncertaintyKph / 3.6, kNow + t);
    feed(calc, still(20, 0.3f, -0.25f, -0.92f), t);
    const std::string text = log.text();
    EXPECT_EQ(calc.getMotionState().type, k.type);
    if (k.type == A::kTypeMoving) {
      EXPECT_THAT(text, HasSubstr("GPS speed overrode a static detection.\n"));
    } else {
      EXPECT_THAT(text, Not(HasSubstr("GPS speed overrode")));
    }
    EXPECT_EQ(calc.consumeGpsSpeedRejected(), k.rejected);
    // Reading the flag clears it, so one rejection is reported once.
    EXPECT_FALSE(calc.consumeGpsSpeedRejected());
  }
}

TEST(GXMotionCalc, CoarseSampleIntervalsMakeMovingCoarse) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  struct Case {
    double interval;
    int32_t type;
  } cases[] = {{0.08, A::kTypeMovingCoarse}, {0.06, A::kTypeMoving}, {0.02, A::kTypeMoving}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.interval);
    GXMotionCalc calc(model.path());
    calc.reset();
    // Forty samples at 0.08 s last 3.2 s, less than the 5.12 s of a window, so the type comes from
    // the movement decision and no classification has replaced it. The switch to coarse lies
    // between intervals of 0.06 and 0.08 s.
    feed(calc, carried(40, 30, 25, 0.4), 10, k.interval);
    EXPECT_EQ(calc.getMotionState().type, k.type);
  }
}

TEST(GXMotionCalc, ClassifiesWindowsOfACarriedDevice) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  GXMotionCalc calc(model.path());
  EXPECT_TRUE(calc.isClassificationAvailable());
  std::vector<std::string> names;
  calc.getClassNames(names);
  // The position in this list is the leaf label. "Lower" is absent, and "Nothing" is added
  // although neither tier file names it.
  EXPECT_THAT(names, ::testing::ElementsAre("Running", "Walking", "DrivingMounted", "WalkingSlow", "VehicularInHand",
                                            "DrivingOther", "SemiStationary", "Nothing"));
  calc.reset();
  feed(calc, carried(50 * 30, 30, 15, 0.25), 10);
  const GXMotionCalc::State s = calc.getMotionState();
  EXPECT_EQ(s.type, A::kTypeWalking);
  EXPECT_EQ(s.confidence, A::kConfidenceHigh);
  // A window of 5.12 s holds about 3.6 sway cycles, not a whole number, so its mean tilt can miss
  // 30 by up to 15 × 2 / (2π × 0.7 × 5.12), about 1.3 degrees.
  EXPECT_NEAR(s.tilt, 30, 3);
  EXPECT_EQ(s.exitState, 0);
  EXPECT_EQ(s.estimatedExitTime, -1);
}

TEST(GXMotionCalc, UnusableTierFilesAnswerMovingWithLowConfidence) {
  const std::string missing = "/tmp/gx-motion-calc-no-such-directory";
  ModelDir empty({0, 1, 0, 0}, kSecondTier);
  // A tier whose transform does not fit the 30 features.
  {
    // Opening the stream replaces the good second tier, and the inner scope closes it so that the
    // content is on disk before a calculator reads it. The first tier stays valid: one bad file is
    // enough to make classification unavailable.
    std::ofstream out(empty.path() + "/FilterTier2.csv");
    out << "4,1,3\nWalkingSlow,VehicularInHand,DrivingOther,SemiStationary\n0\n0\n0\n0\n1\n1\n1\n1\n1,1,1,1\n0,0,0\n";
  }
  for (const std::string& dir : {missing, empty.path()}) {
    SCOPED_TRACE(dir);
    // Starts before the constructor so that a message logged while the tiers load is caught too.
    GXLogCapture log;
    GXMotionCalc calc(dir);
    EXPECT_FALSE(calc.isClassificationAvailable());
    calc.reset();
    feed(calc, carried(50 * 15, 30, 15, 0.25), 10);
    const GXMotionCalc::State s = calc.getMotionState();
    EXPECT_EQ(s.type, A::kTypeMoving);
    EXPECT_EQ(s.confidence, A::kConfidenceLow);
    EXPECT_THAT(log.text(), HasSubstr("are not usable"));
  }
}

TEST(GXMotionCalc, WalkingSlowCounterRisesFromAProbabilityOfExactlyNineTenths) {
  struct Case {
    std::vector<double> tier2;  // factors × priors 0.1, 0.1, 0.275, 0.525
    int32_t walkingBefore;
    int32_t walkingSlowAfter;
  } cases[] = {
      {{9, 1, 0, 0}, 0, 1},  // 0.9 / (0.9 + 0.1): exactly 0.9
      {{8, 2, 0, 0}, 0, 0},  // 0.8: high, but no walking yet
      {{8, 2, 0, 0}, 1, 1},  // 0.8 with walking evidence
  };
  for (const Case& k : cases) {
    // All first-tier weight goes to "Lower", which leaves the second tier to decide.
    ModelDir model({0, 0, 0, 1}, k.tier2);
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    // The query can be all zeros because the transform ignores it. This must run before
    // updateConfidence, which weighs the probabilities of the latest classification.
    const int label = access.classifier().classify(std::vector<double>(30, 0.0), kNow);
    ASSERT_EQ(label, access.label(A::kTypeWalkingSlow));
    if (k.tier2[0] == 9) {
      // Compared exactly on purpose: the rule includes its limit, and a value a hair below 0.9
      // would take the other branch and make the first case meaningless.
      ASSERT_EQ(access.classifier().getMarginScaledProbForClass(label), 0.9);
    }
    access.type() = A::kTypeWalkingSlow;
    access.walkingCount() = k.walkingBefore;
    access.updateConfidence(label);
    EXPECT_EQ(access.walkingSlowCount(), k.walkingSlowAfter);
  }
}

// The return value and the type are checked apart, because the step can report a change while
// keeping the type, as it does for walking at 5 km/h. Running becomes driving at 46 km/h but not
// at 30, while slow walking at 30 already becomes vehicular.
TEST(GXMotionCalc, GpsSpeedCorrectsTheClassifiedType) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  struct Case {
    double kph;
    int32_t type, after;
    bool changed;
  } cases[] = {
      {30, A::kTypeRunning, A::kTypeRunning, false},
      {46, A::kTypeRunning, A::kTypeDriving, true},
      {30, A::kTypeWalkingSlow, A::kTypeVehicularInHand, true},
      {5, A::kTypeWalking, A::kTypeWalking, true},  // biased toward walking, type kept
      {5, A::kTypeRunning, A::kTypeRunning, false},
      {12, A::kTypeSemiStationary, A::kTypeVehicularInHand, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kph);
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    calc.setGpsSpeed(k.kph / 3.6, 0, kNow);
    access.type() = k.type;
    EXPECT_EQ(access.gpsAided(false, kNow), k.changed);
    EXPECT_EQ(calc.getMotionState().type, k.after);
  }
}

TEST(GXMotionCalc, AfterResetThePreviousTypeIsMoving) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset);
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    // Plants a drive that was classified five seconds ago. Without a reset, certain walking
    // straight after it is reported as moving; with a reset that past is gone and walking is
    // reported at once.
    access.previousType() = A::kTypeDriving;
    access.lastClassificationTime() = kNow - 5;
    if (reset) calc.reset();
    // Filled after the reset, so that the window is intact when the tilt step and the
    // determination use it.
    access.setWindow(carried(256, 30, 10, 0.2));
    ASSERT_TRUE(access.tilt());
    int label = -1;
    access.determine(kNow, label);
    // From driving, walking is not reported at once.
    EXPECT_EQ(calc.getMotionState().type, reset ? A::kTypeWalking : A::kTypeMoving);
  }
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count as well: "aa"
  // occurs twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(GXMotionCalc, ExitEvidenceOverlapsTheWindows) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  size_t windows[2] = {};
  for (uint32_t evidence : {0u, 1u}) {
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    calc.reset();
    // Set after reset() so that the evidence is in place when the first sample arrives.
    access.exitConfidence() = evidence;
    GXLogCapture log;
    feed(calc, carried(50 * 15, 30, 15, 0.25), 10);
    const std::string text = log.text();
    windows[evidence] = occurrences(text, "MCNEW: tieredClassifier,TIME");
    EXPECT_EQ(occurrences(text, "MCNEW: using overlapped data window") > 0, evidence != 0);
  }
  // 15 s: windows at 5.12 s and 10.24 s alone, or every 2.56 s after the first.
  EXPECT_EQ(windows[0], 2u);
  // With overlap the windows end at 5.12, 7.68, 10.24 and 12.80 s; the next would need 15.36 s,
  // beyond the end of the stream.
  EXPECT_GE(windows[1], 4u);
}

// At 0.1 s a window holds about 51 samples and fails without a rate message; at 0.14 s it holds
// about 37 and logs one. Both intervals stay below the gap limit of 0.15 s, so the window does
// fill up in time and is not merely restarted.
TEST(GXMotionCalc, WindowsOfTooFewSamplesFailAndResetTheDetermination) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  struct Case {
    double interval;
    bool rateLine;
  } cases[] = {{0.1, false}, {0.14, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.interval);
    GXMotionCalc calc(model.path());
    calc.reset();
    GXLogCapture log;
    // Twenty seconds give three full windows (15.36 s), as many as the mount reset needs.
    feed(calc, carried(static_cast<int>(20 / k.interval), 30, 15, 0.25), 10, k.interval);
    const std::string text = log.text();
    EXPECT_THAT(text, Not(HasSubstr("MCNEW: tieredClassifier")));
    EXPECT_EQ(occurrences(text, "Unexpected apparent data rate") > 0, k.rateLine);
    // Reset at the second failed window; the mount at the third.
    EXPECT_THAT(text, HasSubstr("resetting motion determination"));
    EXPECT_THAT(text, HasSubstr("resetting mount state determination"));
    EXPECT_EQ(calc.getMotionState().type, A::kTypeMovingCoarse);
  }
}

TEST(GXMotionCalc, AnUndecidedDeviceDoesNotGrowTheWindowWithoutEnd) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  GXMotionCalc calc(model.path());
  GXMotionCalcTestAccess access{calc};
  calc.reset();
  double t = feed(calc, still(60, 0.3f, -0.25f, -0.92f), 10);
  ASSERT_EQ(calc.getMotionState().type, A::kTypeStatic);
  // Reset while still: undecided; then a sway too small to be movement and
  // too large to take a reference keeps it so.
  calc.reset();
  ASSERT_EQ(calc.getMotionState().type, A::kTypeUnknown);
  std::vector<std::array<float, 3>> sway;
  for (int j = 0; j < 50 * 60; ++j) {
    // The period is 20 samples, so each decision sees one whole cycle with a variance of 0.07² / 2
    // = 0.00245 per axis, twice the static limit of 0.001225.
    const float w = 0.07f * static_cast<float>(std::sin(2 * M_PI * j / 20.0));
    sway.push_back({0.3f + w, -0.25f - w, -0.92f + w});
  }
  size_t largest = 0;
  for (const auto& s : sway) {
    calc.accelerometerInput(s[0], s[1], s[2], t, kNow + t);
    t += 0.02;
    // Taken after each sample, since the buffer may shrink again at a decision and its final size
    // would hide a peak. Without a bound, this minute of undecided input would pile up 3000
    // samples.
    largest = std::max(largest, access.windowSamples());
  }
  EXPECT_EQ(calc.getMotionState().type, A::kTypeUnknown);
  EXPECT_LE(largest, GXMotionCalc::kMaxWaitingSamples);
}

TEST(GXMotionCalc, HostileStreamsLeaveAValidState) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  // Each case aims at a different arithmetic limit. Scaling by 1e30 makes the squares overflow a
  // float, by 1e-30 makes them vanish to 0, and at a time of 1e300 adding 0.02 changes nothing, so
  // the clock stands still.
  struct Case {
    const char* name;
    float scale;       // of the carried stream
    double t0, step;   // sample times
    int badEvery;      // every n-th sample not finite (0: none)
  } cases[] = {
      {"huge accelerations", 1e30f, 10, 0.02, 0},
      {"huge times", 1, 1e300, 0.02, 0},
      {"a NaN in every window", 1, 10, 0.02, 97},
      {"infinities often", 1, 10, 0.02, 3},
      {"tiny accelerations", 1e-30f, 10, 0.02, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GXMotionCalc calc(model.path());
    calc.reset();
    calc.setGpsSpeed(1e300, 1, kNow);
    const auto samples = carried(50 * 12, 30, 15, 0.25);
    GXLogCapture log;
    double t = k.t0;
    for (size_t j = 0; j < samples.size(); ++j, t += k.step) {
      // Index 0 is included, so each disturbed stream also begins with a bad sample.
      const bool bad = k.badEvery > 0 && j % static_cast<size_t>(k.badEvery) == 0;
      // Bad samples alternate between NaN at even and infinity at odd indices. Since 3 and 97 are
      // odd, their multiples reach both kinds. Only x is spoilt; y and z stay finite.
      const float x = bad ? (j % 2 ? INFINITY : NAN) : samples[j][0] * k.scale;
      // The wall clock runs on evenly from kNow even where the sample time is huge or stuck.
      calc.accelerometerInput(x, samples[j][1] * k.scale, samples[j][2] * k.scale, t, kNow + j * k.step);
    }
    const std::string text = log.text();
    // No query with a value that is not finite reaches the filters.
    EXPECT_THAT(text, Not(::testing::ContainsRegex("tieredClassifier,TIME,[^\n]*(nan|inf)")));
    if (k.scale > 1) {
      EXPECT_THAT(text, HasSubstr("Feature vector is not finite."));
    }
    const GXMotionCalc::State s = calc.getMotionState();
    // An index of -1 marks a value that is no known activity type, so this holds the result to the
    // defined set.
    EXPECT_NE(A::activityTypeToIndex(s.type), -1) << s.type;
    EXPECT_TRUE(s.confidence >= A::kConfidenceLow && s.confidence <= A::kConfidenceHigh);
    EXPECT_FALSE(std::isnan(s.tilt));
  }
}

// ---- the window and its features -------------------------------------------------------------------------------

TEST(GXMotionCalcWindow, PreparationBringsTheWindowToTheGrid) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  // The counts sit on both sides of each limit. Up to 25 surplus samples are trimmed; more than
  // that, or a shortage down to 166, is interpolated; 165 and fewer are refused. The logged rate
  // is the count over 5.12 s: 165 gives 32.2 Hz. A count of 51 is refused without a rate line.
  struct Case {
    int samples;
    bool used;
    const char* line;  // expected status line, or nullptr for none of these
  } cases[] = {
      {256, true, nullptr},
      {257, true, "Just a few too many samples"},
      {281, true, "Just a few too many samples"},
      {282, true, "Interpolating fRawAccSamples"},
      {255, true, "Interpolating fRawAccSamples"},
      {166, true, "Interpolating fRawAccSamples"},
      {165, false, "Unexpected apparent data rate (Hz) of, 32.2"},
      {62, false, "Unexpected apparent data rate (Hz) of, 12.1"},
      {51, false, nullptr},
      {40, false, "Unexpected apparent data rate (Hz) of, 7.8"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.samples);
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    const auto samples = carried(k.samples, 40, 10, 0.2);
    // The samples span one window whatever their count.
    access.setWindow(samples, 100.0, 5.12 / (k.samples - 1));
    GXLogCapture log;
    EXPECT_EQ(access.prepare(), k.used);
    const std::string text = log.text();
    if (k.line != nullptr) {
      EXPECT_THAT(text, HasSubstr(k.line));
    }
    for (const char* other : {"Just a few", "Interpolating", "Unexpected apparent"}) {
      // rfind at position 0 is a prefix test. It exempts the expected line and requires the other
      // two to be absent, so exactly one branch can have run.
      if (k.line == nullptr || std::string(k.line).rfind(other, 0) != 0) {
        EXPECT_THAT(text, Not(HasSubstr(other)));
      }
    }
    if (!k.used) continue;
    ASSERT_EQ(access.windowSamples(), 256u);
    if (k.samples == 256) {
      EXPECT_EQ(access.raw()[0], std::vector<float>(samples[0].begin(), samples[0].end()));
    }
    if (k.samples > 256 && k.samples <= 281) {
      // The oldest surplus went.
      const auto& first = samples[static_cast<size_t>(k.samples - 256)];
      EXPECT_EQ(access.raw()[0], std::vector<float>(first.begin(), first.end()));
    }
  }
}

TEST(GXMotionCalcWindow, InterpolationRepeatsAtMostTwoTrailingTargets) {
  // Values linear in time: interpolation must give the line back.
  auto at = [](double t) { return std::vector<float>{static_cast<float>(t), static_cast<float>(2 * t), -1.f}; };
  std::vector<double> targets;
  for (int k = 0; k < 256; ++k) targets.push_back(k / 50.0);
  struct Case {
    // The targets are 0 to 255. Covering 254 of them leaves 254 and 255 to repeat the last value;
    // covering 253 leaves three, and the call fails at index 253, the first one past the samples.
    int covered;  // samples at the first `covered` target times
    bool ok;
  } cases[] = {{256, true}, {255, true}, {254, true}, {253, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.covered);
    std::vector<double> times;
    std::vector<std::vector<float>> samples;
    // Half a step off the grid, so that each target lies between two samples.
    for (int j = 0; j < k.covered; ++j) {
      const double t = j == 0 ? 0.0 : (j - 0.5) / 50.0;
      times.push_back(t);
      samples.push_back(at(t));
    }
    // The final sample lies exactly on the last covered target, so that this target is still
    // interpolated and the next one is the first beyond the data.
    times.push_back((k.covered - 1) / 50.0);
    samples.push_back(at(times.back()));
    std::vector<std::vector<float>> out;
    GXLogCapture log;
    ASSERT_EQ(GXMotionCalc::InterpolateSamples(times, samples, targets, out), k.ok);
    if (!k.ok) {
      EXPECT_THAT(log.text(), HasSubstr("Can't extrapolate. Interpolation failed at index = 253"));
      continue;
    }
    ASSERT_EQ(out.size(), 256u);
    for (int j = 0; j < k.covered; ++j) {
      EXPECT_NEAR(out[static_cast<size_t>(j)][0], targets[static_cast<size_t>(j)], 1e-5) << j;
      EXPECT_NEAR(out[static_cast<size_t>(j)][1], 2 * targets[static_cast<size_t>(j)], 1e-5) << j;
    }
    for (int j = k.covered; j < 256; ++j) {
      EXPECT_EQ(out[static_cast<size_t>(j)], out[static_cast<size_t>(k.covered - 1)]);
    }
  }
  std::vector<std::vector<float>> out;
  GXLogCapture log;
  // Two times but one sample: the lists must pair up, and the call refuses them before
  // interpolating.
  EXPECT_FALSE(GXMotionCalc::InterpolateSamples({0.0, 0.02}, {at(0)}, targets, out));
  EXPECT_THAT(log.text(), HasSubstr("Original samples don't have matching timeline"));
}

TEST(GXMotionCalcWindow, TiltOfAxisAlignedDevices) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  // Tilt is the angle between the measured vector and -z, from 0 to 180 degrees. For (0.5, 0,
  // -0.5) the horizontal length equals the part along -z, which gives 45; the length of the vector
  // plays no part.
  struct Case {
    float x, y, z;
    double tilt;
  } cases[] = {{0, 0, -1, 0}, {1, 0, 0, 90}, {0, -1, 0, 90}, {0, 0, 1, 180}, {0.5f, 0, -0.5f, 45}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tilt);
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    access.setWindow(constant(256, k.x, k.y, k.z));
    ASSERT_TRUE(access.tilt());
    EXPECT_NEAR(calc.fMountedInfo.meanTiltAngle, k.tilt, 1e-9);
    EXPECT_EQ(calc.fMountedInfo.stdTiltAngle, 0);
    EXPECT_EQ(calc.fMountedInfo.deltaTiltAngle, -1);  // the first window after a mount reset
    EXPECT_NEAR(calc.fMountedInfo.maxTiltAngle - calc.fMountedInfo.minTiltAngle, 0, 1e-9);
  }
}

TEST(GXMotionCalcWindow, MalformedWindowsFail) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  GXMotionCalc calc(model.path());
  GXMotionCalcTestAccess access{calc};
  access.setWindow(constant(255, 0, 0, -1));
  GXLogCapture log;
  EXPECT_FALSE(access.tilt());
  access.setWindow(constant(256, 0, 0, -1));
  // A marker value: if the failing step wrote even a partial mean, 33 would be gone.
  calc.fMountedInfo.meanTiltAngle = 33;
  // The accessor is read-only, so the cast is what lets the test cut row 17 to two components
  // while the window still has 256 rows.
  const_cast<std::vector<std::vector<float>>&>(access.raw())[17] = {0.f, -1.f};
  EXPECT_FALSE(access.tilt());
  EXPECT_EQ(calc.fMountedInfo.meanTiltAngle, 33);  // nothing changed
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("fRawAccSamples did not have the right size: 255"));
  EXPECT_THAT(text, HasSubstr("fRawAccSamples[17] is not of size 3, instead it was: 2"));
}

TEST(GXMotionCalcWindow, CrossingsOfTheMagnitudeAboutItsMean) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  // Builds runs of `count` magnitudes at 1 + 0.25·d. These values are exact in binary and each
  // case is balanced, so the mean is exactly 1 and a d of 0 lies right on it, not a rounding error
  // to one side.
  auto blocks = [](std::vector<std::pair<int, float>> parts) {
    std::vector<float> out;
    for (auto [count, d] : parts) out.insert(out.end(), static_cast<size_t>(count), 1.f + 0.25f * d);
    return out;
  };
  // A sample on the mean has no side of its own. Going from below through the mean to above counts
  // as one crossing, not two or none.
  struct Case {
    const char* name;
    std::vector<float> magnitudes;
    double crossings;
  } cases[] = {
      {"negative, zero, positive", blocks({{1, 0}, {127, -1}, {1, 0}, {127, 1}}), 1},
      {"positive, zero, negative", blocks({{1, 0}, {127, 1}, {1, 0}, {127, -1}}), 1},
      {"negative, positive, negative", blocks({{64, -1}, {128, 1}, {64, -1}}), 2},
      {"all equal", blocks({{256, 0}}), 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    // The tilt step needs real samples, so a normal window goes in first and its magnitudes are
    // exchanged afterwards.
    access.setWindow(carried(256, 20, 5, 0));
    ASSERT_TRUE(access.tilt());
    access.setMagnitudes(k.magnitudes);
    ASSERT_TRUE(access.computeFeatures());
    EXPECT_EQ(access.features()[2], k.crossings);
    if (k.crossings == 0) {
      EXPECT_EQ(access.accMagStd(), 0);
      EXPECT_EQ(access.features()[1], 0);
      // Features 5 to 19 are the magnitude bands, which vanish when the magnitude is constant. The
      // tilt bands from 20 on are left out because the device still sways.
      for (int f = 5; f <= 19; ++f) {
        EXPECT_NEAR(access.features()[static_cast<size_t>(f)], 0, 1e-9) << f;
      }
    }
  }
}

// The features from the stated formulas, with a transform of the test's own.
std::vector<double> expectedFeatures(const std::vector<std::array<float, 3>>& s) {
  // A null buffer makes kiss_fft allocate the configuration itself, hence the kiss_fft_free below.
  // The 0 selects the forward transform.
  kiss_fft_cfg cfg = kiss_fft_alloc(256, 0, nullptr, nullptr);
  kiss_fft_cpx mag[256], tilt[256], magOut[256], tiltOut[256];
  double mean = 0, tiltMean = 0;
  for (int j = 0; j < 256; ++j) {
    const auto& v = s[static_cast<size_t>(j)];
    mag[j] = {std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.f};
    const double x = v[0], y = v[1], z = v[2];
    tilt[j] = {static_cast<float>(std::atan2(std::hypot(x, y), -z) * 180 / M_PI), 0.f};
    mean += mag[j].r / 256.0;
    tiltMean += tilt[j].r / 256.0;
  }
  double var = 0, tiltVar = 0, lo = 1e9, hi = -1e9, tlo = 1e9, thi = -1e9;
  for (int j = 0; j < 256; ++j) {
    // Dividing by 255, one less than the count, gives the sample variance; the mean above divides
    // by 256.
    var += (mag[j].r - mean) * (mag[j].r - mean) / 255.0;
    tiltVar += (tilt[j].r - tiltMean) * (tilt[j].r - tiltMean) / 255.0;
    lo = std::min<double>(lo, mag[j].r);
    hi = std::max<double>(hi, mag[j].r);
    tlo = std::min<double>(tlo, tilt[j].r);
    thi = std::max<double>(thi, tilt[j].r);
  }
  kiss_fft(cfg, mag, magOut);
  kiss_fft(cfg, tilt, tiltOut);
  kiss_fft_free(cfg);
  // Turns a spectrum into 127 trapezoid areas: area i lies between bins i and i + 1, and a bin is
  // 50 / 256, about 0.195 Hz, wide.
  auto areas = [](const kiss_fft_cpx* x) {
    std::vector<double> p(128, 0.0), b(127);
    // Starts at bin 1, leaving the power of bin 0 at 0, so the mean level (about 1 for the
    // magnitude, the average angle for the tilt) does not swamp the lowest band.
    for (size_t k = 1; k < 128; ++k) p[k] = std::norm(std::complex<double>(x[k].r, x[k].i) / 256.0);
    for (size_t i = 0; i < 127; ++i) b[i] = 50.0 / 256 * (p[i] + p[i + 1]) / 2;
    return b;
  };
  // Both ends are included.
  auto sum = [](const std::vector<double>& b, int from, int to) {
    double out = 0;
    for (int i = from; i <= to; ++i) out += b[static_cast<size_t>(i)];
    return out;
  };
  const std::vector<double> bm = areas(magOut), bt = areas(tiltOut);
  std::vector<double> f(30);
  f[0] = std::sqrt(var);
  f[1] = hi - lo;
  f[3] = std::sqrt(tiltVar);
  f[4] = thi - tlo;
  // Each of these eleven features takes three areas, j = 0 areas 0 to 2 and j = 10 areas 30 to 32.
  // The wider bands after them share their edges: areas 32, 45, 60 and 76 each count in two
  // features. Keep that overlap when changing a range.
  for (int j = 0; j <= 10; ++j) f[static_cast<size_t>(5 + j)] = 1e4 * sum(bm, 3 * j, 3 * j + 2);
  f[16] = 1e4 * sum(bm, 32, 45);
  f[17] = 1e4 * sum(bm, 45, 60);
  f[18] = 1e4 * sum(bm, 60, 76);
  f[19] = 1e4 * sum(bm, 76, 126);
  // The tilt bands take four areas each and carry no factor of 1e4. Here only area 45 is counted
  // twice, in features 28 and 29. Feature 2 stays 0, and callers skip it.
  for (int j = 0; j <= 7; ++j) f[static_cast<size_t>(20 + j)] = sum(bt, 4 * j, 4 * j + 3);
  f[28] = sum(bt, 32, 45);
  f[29] = sum(bt, 45, 126);
  return f;
}

TEST(GXMotionCalcWindow, FeaturesAgreeWithTheirFormulas) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  // The last case sways from 150 past 180 degrees, where the angle folds back: 190 is measured as
  // 170.
  struct Case {
    double tilt, sway, bounce, hz;
  } cases[] = {{30, 15, 0.25, 2.0}, {85, 3, 0.05, 7.3}, {150, 40, 0.6, 0.9}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tilt);
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    const auto samples = carried(256, k.tilt, k.sway, k.bounce, k.hz);
    access.setWindow(samples);
    ASSERT_TRUE(access.tilt());
    ASSERT_TRUE(access.computeFeatures());
    const std::vector<double> expected = expectedFeatures(samples);
    ASSERT_EQ(access.features().size(), 30u);
    for (size_t f = 0; f < 30; ++f) {
      if (f == 2) continue;  // crossings: above
      // Relative for large values and absolute for small ones: 500 may be off by 0.05, while
      // anything up to 1 may be off by 0.0001.
      EXPECT_NEAR(access.features()[f], expected[f], 1e-4 * std::max(1.0, std::fabs(expected[f]))) << "feature " << f;
    }
  }
}

TEST(GXMotionCalcWindow, WindowFeaturesForTheTrainerAreTheWindowsOwn) {
  const auto samples = carried(256, 40, 12, 0.3, 2.2);
  std::vector<std::vector<float>> window;
  for (const auto& s : samples) window.push_back({s[0], s[1], s[2]});
  std::vector<double> features;
  ASSERT_TRUE(GXMotionCalc::computeWindowFeatures(window, features));
  const std::vector<double> expected = expectedFeatures(samples);
  ASSERT_EQ(features.size(), 30u);
  for (size_t f = 0; f < 30; ++f) {
    if (f != 2) {
      EXPECT_NEAR(features[f], expected[f], 1e-4 * std::max(1.0, std::fabs(expected[f]))) << f;
    }
  }
  // One sample short: the call must fail and also empty the output that the successful call
  // filled.
  window.pop_back();
  EXPECT_FALSE(GXMotionCalc::computeWindowFeatures(window, features));
  EXPECT_TRUE(features.empty());
}

TEST(GXMotionCalcWindow, OneHertzBouncePutsItsBandAreaIntoFeatureSix) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  GXMotionCalc calc(model.path());
  GXMotionCalcTestAccess access{calc};
  access.setWindow(carried(256, 20, 0, 0));
  ASSERT_TRUE(access.tilt());
  std::vector<float> m;
  // One hertz falls at bin 1 / (50 / 256) = 5.12, so most power lands in bins 5 and 6. Feature 6
  // sums areas 3 to 5, which span bins 3 to 6; the limit of 80 percent leaves room for leakage.
  for (int j = 0; j < 256; ++j) m.push_back(static_cast<float>(1 + 0.1 * std::sin(2 * M_PI * j / 50.0)));
  access.setMagnitudes(m);
  ASSERT_TRUE(access.computeFeatures());
  double total = 0;
  for (int f = 5; f <= 15; ++f) total += access.features()[static_cast<size_t>(f)];
  EXPECT_GT(access.features()[6], 0.8 * total);
}

TEST(GXMotionCalcWindow, TransformMatchesKissFftAndRejectsNull) {
  std::vector<std::complex<float>> data(256);
  kiss_fft_cpx in[256], out[256];
  for (int j = 0; j < 256; ++j) {
    data[static_cast<size_t>(j)] = {static_cast<float>(std::cos(j * 0.3) + 0.1 * j), 0.f};
    in[j] = {data[static_cast<size_t>(j)].real(), 0.f};
  }
  kiss_fft_cfg cfg = kiss_fft_alloc(256, 0, nullptr, nullptr);
  kiss_fft(cfg, in, out);
  kiss_fft_free(cfg);
  ASSERT_TRUE(GXMotionCalc::_static_fft_inplace_common(data.data(), 256, false));
  for (int k = 0; k < 256; ++k) {
    // Exact equality is meant: both sides transform the same float input, so even the last bit has
    // to agree.
    EXPECT_EQ(data[static_cast<size_t>(k)].real(), out[k].r) << k;
    EXPECT_EQ(data[static_cast<size_t>(k)].imag(), out[k].i) << k;
  }
  GXLogCapture log;
  EXPECT_FALSE(GXMotionCalc::_static_fft_inplace_common(nullptr, 256, false));
  EXPECT_THAT(log.text(), HasSubstr("NULL array unexpected."));
}

// ---- mount, ad hoc and car-exit rules --------------------------------------------------------------------------

// One window of a device at `tilt` degrees, through the tilt step and the mount rules.
void mountWindow(GXMotionCalcTestAccess& access, double tilt, double sway = 4) {
  access.setWindow(carried(256, tilt, sway, 0.1));
  // A fatal assertion returns from this helper alone, which is why it is void; the calling test
  // carries on. The mount rules read the tilt values that this step stores, so the order matters.
  ASSERT_TRUE(access.tilt());
  access.mount();
}

TEST(GXMotionCalcRules, ReferenceTiltBelowTwentyFiveIsDroppedOutsideAVehicle) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  struct Case {
    double reference;
    bool vehicular;
    double after;
  } cases[] = {{20, false, -1}, {20, true, 20}, {30, false, 30}};
  for (const Case& k : cases) {
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    access.vehicular() = k.vehicular;
    // Planted directly instead of through a still phase. A value of -1 stands for no reference.
    calc.fMountedInfo.staticReferenceTiltAngle = k.reference;
    mountWindow(access, 80);
    EXPECT_EQ(calc.fMountedInfo.staticReferenceTiltAngle, k.after) << k.reference << " " << k.vehicular;
  }
}

TEST(GXMotionCalcRules, MountedAfterThreeMatchingWindowsOrOneWhenPluggedIn) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  // Being plugged in both shortens the wait and widens the tolerance: 10 degrees off mounts at the
  // third window without power and at the first with it, while 18 degrees off mounts only with it.
  struct Case {
    bool plugged;
    double offset;  // of the window tilt from the reference
    int mountedAt;  // 0: never within five windows
  } cases[] = {{false, 10, 3}, {true, 10, 1}, {true, 18, 1}, {false, 18, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.plugged);
    SCOPED_TRACE(k.offset);
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    calc.fMountedInfo.isPluggedIn = k.plugged;
    calc.fMountedInfo.staticReferenceTiltAngle = 60;
    int mountedAt = 0;
    for (int w = 1; w <= 5 && mountedAt == 0; ++w) {
      mountWindow(access, 60 + k.offset);
      if (calc.fMountedInfo.isMounted) mountedAt = w;
    }
    EXPECT_EQ(mountedAt, k.mountedAt);
  }
}

TEST(GXMotionCalcRules, TiltJumpOfTwentyOneDegreesDismounts) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  for (double jump : {19.0, 21.0}) {
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    calc.fMountedInfo.staticReferenceTiltAngle = 60;
    // Plugged in, the device mounts at its first window, so the second window alone tests the
    // jump.
    calc.fMountedInfo.isPluggedIn = true;
    mountWindow(access, 60);
    ASSERT_TRUE(calc.fMountedInfo.isMounted);
    GXLogCapture log;
    // Both windows sway alike, so their mean tilts differ by exactly the jump. The sway shifts
    // each mean by about 0.3 degrees, which is why the log pattern accepts 81 with any decimal but
    // asks for a change of 21.0.
    mountWindow(access, 60 + jump);
    EXPECT_EQ(calc.fMountedInfo.isMounted, jump < 20) << jump;
    if (jump > 20) {
      EXPECT_THAT(log.text(),
                  ::testing::ContainsRegex("dismounting,meanTiltAngle,81\\.[0-9], deltaTiltAngle,21\\.0,"));
    }
  }
}

TEST(GXMotionCalcRules, DrivingHeldThroughFiveLowProbabilityWalkingWindows) {
  // Walking scores about half of the first tier.
  ModelDir model({0, 1, 1.375, 0}, kSecondTier);
  GXMotionCalc calc(model.path());
  GXMotionCalcTestAccess access{calc};
  access.vehicular() = true;
  // Together with the mount values below this plants an established drive: steady tilt, a small
  // change between windows and several driving counts. Walking at about 0.5 then has to outlast
  // that evidence.
  access.drivingCount() = 8;
  calc.fMountedInfo.isMounted = true;
  calc.fMountedInfo.mountCandidateIntervals = 6;
  calc.fMountedInfo.meanTiltAngle = 90;
  calc.fMountedInfo.stdTiltAngle = 5;
  calc.fMountedInfo.deltaTiltAngle = 2;
  int32_t previous = A::kTypeDriving;
  std::vector<int32_t> reported;
  for (int w = 0; w < 6; ++w) {
    // Classified anew for each window, one window length later, so that the overrides judge a
    // current probability.
    access.classifier().classify(std::vector<double>(30, 0.0), kNow + w * 5.12);
    const int walking = access.label(A::kTypeWalking);
    ASSERT_NEAR(access.classifier().getMarginScaledProbForClass(walking), 0.5, 0.01);
    access.type() = A::kTypeWalking;
    int label = walking;
    access.overrides(true, previous, A::kTypeWalking, kNow + w * 5.12, label);
    reported.push_back(access.type());
    // The reported type, not the classified one, becomes the next previous type. That is what lets
    // the hold carry from window to window.
    previous = access.type();
  }
  // Five windows are held at driving. The sixth gives way, but to moving, because walking does not
  // directly follow driving; the vehicular flag falls with it.
  EXPECT_EQ(reported, (std::vector<int32_t>{A::kTypeDriving, A::kTypeDriving, A::kTypeDriving, A::kTypeDriving,
                                            A::kTypeDriving, A::kTypeMoving}));
  EXPECT_FALSE(access.vehicular());
}

TEST(GXMotionCalcRules, DirectChangesBetweenDrivingAndWalkingAreReportedAsMoving) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  // The new activity gains 2 on its counter in each case. Changing from driving to walking also
  // clears the driving counter, whereas from VehicularInHand to slow walking it stays at 5.
  struct Case {
    int32_t previous, type;
    int32_t driving, walking;  // counters after, from 5 and 0
  } cases[] = {
      {A::kTypeWalking, A::kTypeDriving, 7, 0},
      {A::kTypeRunning, A::kTypeDrivingOther, 7, 0},
      {A::kTypeDriving, A::kTypeWalking, 0, 2},
      {A::kTypeVehicularInHand, A::kTypeWalkingSlow, 5, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    access.drivingCount() = 5;
    access.type() = k.type;
    int label = access.label(k.type);
    access.overrides(false, k.previous, k.type, kNow, label);
    EXPECT_EQ(access.type(), A::kTypeMoving);
    // The label is withdrawn along with the type, so later steps find no class to credit.
    EXPECT_EQ(label, -1);
    EXPECT_EQ(access.drivingCount(), k.driving);
    EXPECT_EQ(access.walkingCount(), k.walking);
  }
}

TEST(GXMotionCalcRules, CarExitSuspectedAndConfirmed) {
  ModelDir model(kAlwaysWalking, kSecondTier);
  // Suspicion needs a confidence of 4, or 3 with more than 2 s of stillness; four static entries
  // are exactly 2 s and do not suffice. Confirmation at 6 needs foot evidence too: walking and
  // running add up to 4, or 3 walking with 2 slow walking.
  struct Case {
    const char* name;
    uint32_t confidence;
    int32_t stillEntries;  // half-second static entries in the history
    int32_t walking, running, walkingSlow;
    int32_t state;
  } cases[] = {
      {"4 suspects", 4, 0, 0, 0, 0, 1},
      {"3 without stillness", 3, 4, 0, 0, 0, 0},
      {"3 with over 2 s still", 3, 5, 0, 0, 0, 1},
      {"6 with 4 walking", 6, 0, 3, 1, 0, 2},
      {"6 with 3 walking", 6, 0, 3, 0, 0, 1},
      {"6 with 3 walking and slow walking", 6, 0, 3, 0, 2, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    access.history(A::kTypeStatic, k.stillEntries, kNow);
    access.exitConfidence() = k.confidence;
    access.walkingCount() = k.walking;
    access.runningCount() = k.running;
    access.walkingSlowCount() = k.walkingSlow;
    access.type() = A::kTypeWalking;
    access.carExit(kNow);
    EXPECT_EQ(access.exitState(), k.state);
    // Holds in every case, including the one that stays at state 0: gathering evidence is enough
    // to request overlapping windows.
    EXPECT_TRUE(access.doubleUp());
    const GXMotionCalc::State s = calc.getMotionState();
    EXPECT_EQ(s.exitState, k.state);
    // The expectation passes through a float, whose steps are 64 s wide at this size. kNow is 64 ×
    // 10937500 and so survives unchanged; a time a few seconds later would not.
    EXPECT_EQ(s.estimatedExitTime, k.state >= 1 ? static_cast<double>(static_cast<float>(kNow)) : -1.0);
    if (k.state == 2) {
      // The next counter update clears the evidence and the overlapping windows.
      access.classifier().classify(std::vector<double>(30, 0.0), kNow);
      access.updateConfidence(access.label(A::kTypeWalking));
      EXPECT_EQ(access.exitConfidence(), 0u);
      EXPECT_FALSE(access.doubleUp());
    }
  }
}

TEST(GXMotionCalcRules, FastGpsResetsTheExitConfidence) {
  ModelDir model({0, 0, 1, 0}, kSecondTier);
  // One speed on each side of the limit, with driving certain in both. At 25 km/h the exit
  // confidence of 3 drops to 0 and the driving counter jumps from 4 to 24; at 20 km/h the
  // confidence stays and the counter rises by 1 to 5.
  for (double kph : {25.0, 20.0}) {
    GXMotionCalc calc(model.path());
    GXMotionCalcTestAccess access{calc};
    access.exitConfidence() = 3;
    access.drivingCount() = 4;
    calc.setGpsSpeed(kph / 3.6, 0, kNow);
    access.type() = A::kTypeDriving;
    access.classifier().classify(std::vector<double>(30, 0.0), kNow);
    access.updateConfidence(access.label(A::kTypeDriving));
    EXPECT_EQ(access.exitConfidence(), kph > 24 ? 0u : 3u) << kph;
    EXPECT_EQ(access.drivingCount(), kph > 24 ? 24 : 5) << kph;
  }
}

}  // namespace
