/*
 * Checks the ranked class state on its own, then the decision rules on a flat model whose
 * posteriors can be read straight from its priors, and last the compiled-in model on generated
 * streams. The flat model makes each expected number a short sum: the priors choose the label and
 * the factor sets the evidence. Tests that look at priors go through tier(), since the
 * classifier's own state holds only copied probabilities.
 */
#include "geofixd/Quillet/MVTieredClassifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVMotionContext.h"
#include "geofixd/Quillet/MVMotionFeaturesCompanion.h"
#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

using ::testing::HasSubstr;
namespace M = MVMotionContext;

// The tests use positions in this list as class indexes: 3 and 4 are the driving classes, 6 is
// walking and 8 the last class.
constexpr int32_t kLabels[9] = {M::kTypeCyclingChassis, M::kTypeCyclingLeg,  M::kTypeCyclingTorso,
                                M::kTypeDrivingArm,     M::kTypeDrivingStowed, M::kTypeRunning,
                                M::kTypeWalking,        M::kTypeWalkingSlow,   M::kTypeSemiStationary};

// A nine-class model on which every class scores the same (all means 0 in a
// one-dimensional space): the posteriors are the priors, the evidence the
// normalising factor.
FilterParams flatModel(const float (&priors)[9], float factor = 0.4f) {
  FilterParams p{};
  p.dims[0] = 9;
  p.dims[1] = 1;
  p.dims[2] = 25;
  for (int i = 0; i < 9; ++i) {
    p.defaultPriors[i] = priors[i];
    p.labels[i] = kLabels[i];
    // Each class has a block of 64 floats for its matrix, so i * 64 is the first element of class
    // i, the only one a one-dimensional model needs.
    p.invCovs[i * 64] = 1;
    p.denominators[i] = factor;
  }
  p.transform[0] = 1;
  p.transitionMtx = nullptr;
  return p;
}

// A zero query lies exactly on the zero means, so distance favours no class.
const float kQuery[25] = {};

TEST(MVFilterState, RankingAndProbabilities) {
  FilterStorage storage;
  FilterState state;
  filterInit(state, storage);
  for (int32_t label : {0x10, 0x20, 0x40}) EXPECT_TRUE(filterAddClass(state, label));
  filterSetProbability(state, 0, 0.2f);
  filterSetProbability(state, 1, 0.5f);
  filterSetProbability(state, 2, 0.5f);
  filterSetProbability(state, 1, -1.0f);  // stores nothing
  EXPECT_EQ(filterGetProbability(state, 1), 0.5f);
  // A negative rank answers as rank 0.
  const FilterRank top = filterGetIndexAtRank(state, -3);
  EXPECT_EQ(top.index, 1);  // equal to index 2: the lower index first
  EXPECT_EQ(filterGetIndexAtRank(state, 1).index, 2);
  EXPECT_EQ(filterGetIndexAtRank(state, 7).index, 0);
  EXPECT_EQ(filterGetClassAtIndex(state, 2), 0x40);
  EXPECT_EQ(filterGetClassAtIndex(state, 3), 0);
  EXPECT_EQ(filterGetClassAtIndex(state, -1), 0);
  EXPECT_EQ(filterFindClassIndex(state, 0x20), 1);
  EXPECT_EQ(filterFindClassIndex(state, 0x80), -1);
  EXPECT_TRUE(filterHasClassInMask(state, 0x70));
  EXPECT_FALSE(filterHasClassInMask(state, 0x80));
  // The mask 0x30 covers labels 0x10 and 0x20, so the sum is 0.2 + 0.5.
  EXPECT_FLOAT_EQ(filterGetProbabilityOfMask(state, 0x30), 0.7f);
  // The limit is set before filterInit, and the fourth class is then refused. The first state
  // shares this storage and is not read again.
  storage.capacity = 3;
  FilterState full;
  filterInit(full, storage);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(filterAddClass(full, i));
  EXPECT_FALSE(filterAddClass(full, 9));
}

TEST(MVTieredClassifierRules, ThresholdsAndTheVehicleAcceptance) {
  struct Case {
    float priors[9];
    int32_t label;
  };
  // Each row sums to 1, so the posteriors are the numbers as written. In the first row 0.26 passes
  // only because of index 0's lower threshold: 0.26 + 0.24 would not reach 0.75 either.
  const Case cases[] = {
      // index 0's threshold is 0.25, the others' 0.5
      {{0.26f, 0.24f, 0.1f, 0.1f, 0.1f, 0.05f, 0.05f, 0.05f, 0.05f}, M::kTypeCyclingChassis},
      {{0.1f, 0.51f, 0.1f, 0.1f, 0.05f, 0.04f, 0.04f, 0.03f, 0.03f}, M::kTypeCyclingLeg},
      // walking 0.45 over driving-arm 0.35: a pedestrian top, a vehicle second
      {{0.02f, 0.02f, 0.02f, 0.35f, 0.02f, 0.02f, 0.45f, 0.05f, 0.05f}, M::kTypeWalking},
      // 0.45 + 0.29 is not above 0.75 (0.30 lands on 0.75 only up to float rounding)
      {{0.04f, 0.04f, 0.05f, 0.29f, 0.03f, 0.03f, 0.45f, 0.04f, 0.03f}, 0},
      // a second that is not a vehicle class
      {{0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.35f, 0.45f, 0.05f, 0.05f}, 0},
      // a top outside both families (semi-stationary)
      {{0.02f, 0.02f, 0.02f, 0.35f, 0.02f, 0.02f, 0.05f, 0.05f, 0.45f}, 0},
  };
  for (const Case& c : cases) {
    const FilterParams model = flatModel(c.priors);
    // The model is declared before the classifier and so outlives it, which matters because the
    // tier keeps reading it through the pointer.
    MVTieredClassifier t(&model);
    EXPECT_EQ(t.classify(kQuery, 1000000), c.label);
    EXPECT_FALSE(t.unclear());
    // A decision carries the posteriors forward; none restores the defaults.
    EXPECT_EQ(t.tier().lastQueryTime(), 1000000u);
  }
}

TEST(MVTieredClassifierRules, UnclearKeepsTheProbabilities) {
  const float priors[9] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.1f, 0.1f};
  FilterParams model = flatModel(priors);
  MVTieredClassifier t(&model);
  EXPECT_TRUE(t.unclear());
  t.classify(kQuery, 1000000);
  EXPECT_FLOAT_EQ(filterGetProbabilityOfMask(t.state(), M::kTypeWalking), 0.2f);
  // The change reaches the existing classifier because the model is not copied. The value is tiny
  // but not zero, so it is the evidence limit that makes the query unclear.
  for (float& d : model.denominators) d = 1e-41f;  // evidence below 1e-40
  EXPECT_EQ(t.classify(kQuery, 2000000), 0);
  EXPECT_TRUE(t.unclear());
  EXPECT_TRUE(t.tier().unclear());
  // Still the 0.2 of the first query, as the unclear one copied nothing.
  EXPECT_FLOAT_EQ(filterGetProbabilityOfMask(t.state(), M::kTypeWalking), 0.2f);
  EXPECT_EQ(t.tiersEvaluated(), 0);
  t.reset();
  EXPECT_TRUE(t.unclear());
  EXPECT_EQ(t.margin(), 0);
  EXPECT_EQ(t.tier().lastQueryTime(), 0u);
}

TEST(MVTieredClassifierRules, MarginScaledProbabilities) {
  const float priors[9] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.1f, 0.1f};
  struct Case {
    float factor;
    float scale;
  };
  // The priors sum to 1, so the margin equals the factor. 1e-4 lies between 1e-10 and 5e-4 and
  // gives 0.2 * 0.75 = 0.15; 1e-12 is below both but still far above the unclear limit, and gives
  // 0.1.
  for (const Case c : {Case{0.4f, 1.0f}, Case{1e-4f, 0.75f}, Case{1e-12f, 0.5f}}) {
    const FilterParams model = flatModel(priors, c.factor);
    MVTieredClassifier t(&model);
    t.classify(kQuery, 1000000);
    EXPECT_FLOAT_EQ(t.getMarginScaledProbForClass(M::kTypeWalking), 0.2f * c.scale) << c.factor;
    EXPECT_EQ(t.getMarginScaledProbForClass(M::kTypeDriving), 0.0f);  // not a class
  }
}

TEST(MVTieredClassifierRules, OverrideByLabelByMaskOrTheLastClass) {
  const float priors[9] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.1f, 0.1f};
  const FilterParams model = flatModel(priors);
  MVTieredClassifier t(&model);
  MVBayesianClassifier& tier = t.tier();
  // kTypeDriving is no class: the two classes sharing its bit move together.
  t.overrideClassProbability(M::kTypeDriving, 5000000, 0.5f);
  // The two driving classes hold 0.2 together. Half of the remaining 0.8 is moved to them and
  // split evenly, so each goes from 0.1 to 0.3.
  EXPECT_FLOAT_EQ(tier.prior(3), 0.1f + (1 - 0.2f) * 0.5f / 2);
  EXPECT_FLOAT_EQ(tier.prior(4), 0.1f + (1 - 0.2f) * 0.5f / 2);
  // Classes outside the mask are scaled by 1 - 0.5, so walking falls from 0.2 to 0.1 and the total
  // stays 1.
  EXPECT_FLOAT_EQ(tier.prior(6), 0.1f);
  EXPECT_EQ(tier.lastQueryTime(), 5000000u);
  // Back to the default priors, so that the next bias starts from 0.2 and not from the result
  // above.
  t.reset();
  t.overrideClassProbability(M::kTypeWalking, 6000000, 0.5f);
  // 0.2 + 0.8 * 0.5 = 0.6, while the other classes are halved.
  EXPECT_FLOAT_EQ(tier.prior(6), 0.6f);
  EXPECT_FLOAT_EQ(tier.prior(0), 0.05f);
  t.reset();
  t.overrideClassProbability(M::kTypeWalking, 0, 0.5f);  // a label bias needs a time
  EXPECT_FLOAT_EQ(tier.prior(6), 0.2f);
  t.overrideClassProbability(0x100000, 7000000, 1.0f);  // no class shares a bit: the last class
  // Weight 1 moves the whole mass to one class and leaves nothing for the others.
  EXPECT_FLOAT_EQ(tier.prior(8), 1.0f);
  EXPECT_FLOAT_EQ(tier.prior(6), 0.0f);
}

TEST(MVTieredClassifierRules, PriorsDecayAfterTwelvePointEightSeconds) {
  const float priors[9] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.1f, 0.1f};
  const FilterParams model = flatModel(priors);
  MVTieredClassifier t(&model);
  MVBayesianClassifier& tier = t.tier();
  tier.biasClass(6, 1000000, 1.0f);
  // The tier is queried directly, because the outer classify would also call updatePriors and
  // replace the priors under test. Times are in microseconds, and a gap of exactly 12.8 s does not
  // decay yet.
  tier.classify(kQuery, 1000000 + 12800000);
  EXPECT_FLOAT_EQ(tier.prior(6), 1.0f);
  // Biasing again puts the last query time back to 1 s, so the next gap is measured from there.
  tier.biasClass(6, 1000000, 1.0f);
  tier.classify(kQuery, 1000000 + 12800000 + 128000000);
  // The gap exceeds 12.8 s by 128 s, one time constant, so the weight is about 0.368 and the prior
  // about 0.368 + 0.632 * 0.2 = 0.494.
  const float w = std::exp(-1.0f);
  EXPECT_NEAR(tier.prior(6), w + (1 - w) * 0.2f, 1e-6);
  tier.biasClass(6, 50000000, 1.0f);
  tier.classify(kQuery, 40000000);  // a clock that went back: the defaults
  EXPECT_FLOAT_EQ(tier.prior(6), 0.2f);
}

TEST(MVTieredClassifierRules, ZeroPriorsAndModelsOfTheWrongSize) {
  const float zero[9] = {};
  const FilterParams model = flatModel(zero);
  MVTieredClassifier even(&model);
  // Priors that are all zero cannot be normalised, so every class gets an even share.
  EXPECT_FLOAT_EQ(even.tier().defaultPrior(8), 1.0f / 9);

  FilterParams none{};
  // The capture has to start before the constructor runs, since both checks are reported there.
  GXLogCapture log;
  MVTieredClassifier t(&none);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Assertion failed: (kNormalQueryInterval >= 0) && (kDecayTimeConstant >= 0) && "
                              "(numClasses >= 1), Quillet/MVBayesianClassifier.cpp, "));
  EXPECT_THAT(text, HasSubstr("kNormalQueryInterval,5120000,kDecayTimeConstant,7,numClasses,0."));
  EXPECT_THAT(text, HasSubstr("Assertion failed: numClasses() == kNumClassesClassifier"));
  EXPECT_EQ(t.classify(kQuery, 1000000), 0);  // and it goes on
  EXPECT_TRUE(t.unclear());
  EXPECT_EQ(t.getMarginScaledProbForClass(M::kTypeWalking), 0.0f);
  // With no classes neither lookup matches and the index passed on is -1; the call only has to
  // return.
  t.overrideClassProbability(M::kTypeWalking, 1, 0.5f);
}

// The compiled-in model on held-out generated streams (seeds the tool did not
// train on): a check of the tool's fit, not a claim about real motion.
TEST(MVTieredClassifierModel, HeldOutGeneratedStreamsAreRecognised) {
  // The keys are the generator's model names, passed to it as they are.
  const std::map<std::string, int32_t> classes = {
      {"cycling-chassis", M::kTypeCyclingChassis}, {"cycling-leg", M::kTypeCyclingLeg},
      {"cycling-torso", M::kTypeCyclingTorso},     {"driving-arm", M::kTypeDrivingArm},
      {"driving-stowed", M::kTypeDrivingStowed},   {"running", M::kTypeRunning},
      {"walking", M::kTypeWalking},                {"walking-slow", M::kTypeWalkingSlow},
      {"semi-stationary", M::kTypeSemiStationary}};
  for (const auto& [model, label] : classes) {
    const auto samples = mvtest::generatedAccelerometer(model, 60, 101);
    MVAccelWindow window;
    MVAccelerometerProcessor processor(&window);
    MVMotionFeaturesCompanion features;
    processor.addConsumer(&features);
    // A new classifier for each stream, so no priors carry over from the stream before; within a
    // stream they do carry from window to window.
    MVTieredClassifier classifier;
    int windows = 0, recognised = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      window.x.push(samples[i].x);
      window.y.push(samples[i].y);
      window.z.push(samples[i].z);
      window.timestamp = static_cast<uint64_t>(std::llround(samples[i].t * 1e6));
      // Features are computed at most once per 32 samples, or 0.32 s at 100 samples per second.
      if ((i + 1) % 32 != 0) continue;
      processor.computeAccelerationStatistics();
      if (processor.isReady(128)) {
        processor.computeRotationStatistics();
        processor.computeFrequencyFeatures();
        // The first ten seconds of the stream are not scored.
        if (features.hasFeatures() && i > 1000) {
          ++windows;
          recognised += classifier.classify(features.getFeatures(), window.timestamp) == label;
        }
      }
      if (processor.isReady(256)) processor.clearSampleCounter();
    }
    // Without this a stream that gave no windows would pass the next check as 0 >= 0.
    ASSERT_GT(windows, 15) << model;
    EXPECT_GE(recognised, 0.9 * windows) << model << ": " << recognised << " of " << windows;
  }
}

}  // namespace
