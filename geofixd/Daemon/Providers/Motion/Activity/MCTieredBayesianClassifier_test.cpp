#include "geofixd/Daemon/Providers/Motion/Activity/MCTieredBayesianClassifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

using ::testing::HasSubstr;

// A four-class tier whose classes all score the same on the query {0}: its
// posteriors are its priors, and its evidence the normalising factor.
std::unique_ptr<GXBayesianFilter> tier(const std::vector<std::string>& names, std::vector<double> priors,
                                       double factor = 0.4) {
  static double zero[1] = {0}, one[1] = {1};
  double factors[4] = {factor, factor, factor, factor};
  return std::make_unique<GXBayesianFilter>(4, 1, 1, names, std::vector<double*>{zero, zero, zero, zero},
                                            std::vector<double*>{one, one, one, one}, factors, 4, one, 1, 5.12, 128,
                                            priors.data(), 4, nullptr, 0);
}

struct Tiers {
  std::unique_ptr<GXBayesianFilter> first, second;
  std::unique_ptr<MCTieredBayesianClassifier> classifier;
  Tiers(std::vector<double> p1, std::vector<double> p2, double factor = 0.4) {
    first = tier({"SemiStationary", "Walking", "DrivingMounted", "Other"}, p1, factor);
    second = tier({"WalkingSlow", "WalkingBrisk", "DrivingOther", "Running"}, p2);
    GXBayesianFilter* both[] = {first.get(), second.get()};
    classifier = std::make_unique<MCTieredBayesianClassifier>(2, both);
    double thresholds[7] = {0.25, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    classifier->setPosteriorThresholds(thresholds, 7);
  }
  int classify() { return classifier->classify({0}, 10); }
};

TEST(MCTieredBayesianClassifier, LeafLabels) {
  Tiers t({0.25, 0.25, 0.25, 0.25}, {0.25, 0.25, 0.25, 0.25});
  const std::vector<std::string> names = {"SemiStationary", "Walking",      "DrivingMounted", "WalkingSlow",
                                          "WalkingBrisk",   "DrivingOther", "Running",        "Nothing"};
  EXPECT_EQ(t.classifier->classNames(), names);
  EXPECT_EQ(t.classifier->numClasses(), 7);
  EXPECT_EQ(t.classifier->getClassLabel("Running"), 6);
  EXPECT_EQ(t.classifier->getClassLabel("Other"), -1);
}

TEST(MCTieredBayesianClassifier, UndecidedFirstTierYieldsNothingAndResetsBothTiers) {
  // A first-tier top at or below its threshold that is neither "Walking" nor
  // "DrivingMounted": no decision, no descent (label 0's threshold is 0.25).
  Tiers t({0.25, 0.25, 0.25, 0.25}, {0.1, 0.1, 0.4, 0.4});
  t.second->biasClass(0, 5, 0.5);
  ASSERT_NE(t.second->priors(), t.second->defaultPriors());
  EXPECT_EQ(t.classify(), 7);
  EXPECT_EQ(t.first->priors(), t.first->defaultPriors());
  EXPECT_EQ(t.second->priors(), t.second->defaultPriors());
  EXPECT_FALSE(t.classifier->unclear());
  // "DrivingMounted" below its threshold descends; the second tier then has
  // no decision (0.4 + 0.4 across two prefixes).
  Tiers u({0.2, 0.15, 0.45, 0.2}, {0.1, 0.1, 0.4, 0.4});
  EXPECT_EQ(u.classify(), 7);
}

TEST(MCTieredBayesianClassifier, WalkingDescendsToTheSecondTier) {
  Tiers t({0.2, 0.45, 0.15, 0.2}, {0.6, 0.2, 0.1, 0.1});
  EXPECT_EQ(t.classify(), 3);  // "WalkingSlow" of the second tier
  // Both tiers recorded: both carry their posteriors forward.
  EXPECT_EQ(t.second->lastQueryTime(), 10);
  EXPECT_NEAR(t.second->priors()[0], 0.6, 1e-12);
}

TEST(MCTieredBayesianClassifier, LastTierPrefixAcceptance) {
  struct Case {
    std::vector<double> priors;
    int label;
  };
  const Case cases[] = {
      {{0.45, 0.35, 0.1, 0.1}, 3},    // both "Walking", 0.8
      {{0.45, 0.30, 0.125, 0.125}, 7},  // 0.75 is not more than 0.75
      {{0.35, 0.1, 0.45, 0.1}, 7},    // "DrivingOther" over "WalkingSlow": prefixes differ
  };
  for (const Case& c : cases) {
    Tiers t({0.1, 0.1, 0.1, 0.7}, c.priors);
    EXPECT_EQ(t.classify(), c.label);
  }
}

TEST(MCTieredBayesianClassifier, FirstTierWithoutEvidenceIsUnclear) {
  Tiers t({0.25, 0.25, 0.25, 0.25}, {0.25, 0.25, 0.25, 0.25}, 1e-21);
  EXPECT_EQ(t.classify(), 7);
  EXPECT_TRUE(t.classifier->unclear());
  EXPECT_EQ(t.classifier->classProbabilities(), std::vector<double>(7, -1.0));
  EXPECT_EQ(t.classifier->getMarginScaledProbForClass(7), -1);
}

TEST(MCTieredBayesianClassifier, FirstTierDecisionSharesTheLastClassWeight) {
  Tiers t({0.6, 0.1, 0.1, 0.2}, {0.1, 0.1, 0.4, 0.4});
  t.second->biasClass(0, 5, 0.5);
  EXPECT_EQ(t.classify(), 0);
  EXPECT_EQ(t.second->priors(), t.second->defaultPriors());
  const std::vector<double>& p = t.classifier->classProbabilities();
  ASSERT_EQ(p.size(), 7u);
  EXPECT_NEAR(p[0], 0.6, 1e-12);
  EXPECT_NEAR(p[2], 0.1, 1e-12);
  for (size_t i = 3; i < 7; ++i) EXPECT_NEAR(p[i], 0.05, 1e-12);
  // Margin 0.4: no scaling.
  EXPECT_NEAR(t.classifier->getMarginScaledProbForClass(0), 0.6, 1e-12);
}

TEST(MCTieredBayesianClassifier, MarginScalingAndBounds) {
  Tiers weak({0.6, 0.1, 0.1, 0.2}, {0.25, 0.25, 0.25, 0.25}, 1e-12);
  EXPECT_EQ(weak.classify(), 0);
  EXPECT_NEAR(weak.classifier->getMarginScaledProbForClass(0), 0.3, 1e-12);
  Tiers mid({0.6, 0.1, 0.1, 0.2}, {0.25, 0.25, 0.25, 0.25}, 1e-4);
  mid.classify();
  EXPECT_NEAR(mid.classifier->getMarginScaledProbForClass(0), 0.45, 1e-12);
  for (int label : {8, -1}) {
    GXLogCapture log;
    EXPECT_EQ(weak.classifier->getMarginScaledProbForClass(label), 0);
    EXPECT_THAT(log.text(), HasSubstr("class label out of bound.\n"));
  }
  weak.classifier->reset();
  EXPECT_TRUE(weak.classifier->unclear());
  EXPECT_EQ(weak.classifier->margin(), 0);
  EXPECT_EQ(weak.classifier->getMarginScaledProbForClass(2), -0.5);
}

TEST(MCTieredBayesianClassifier, BiasThroughTheTiers) {
  Tiers t({0.25, 0.25, 0.25, 0.25}, {0.25, 0.25, 0.25, 0.25});
  t.classifier->setClassificationBias(5, 3, 1.0);  // "DrivingOther": tier 1's last class, then itself
  EXPECT_EQ(t.first->priors(), (std::vector<double>{0, 0, 0, 1}));
  EXPECT_EQ(t.second->priors(), (std::vector<double>{0, 0, 1, 0}));
  for (int label : {7, -1}) {
    GXLogCapture log;
    t.classifier->setClassificationBias(label, 3, 0.5);
    EXPECT_THAT(log.text(), HasSubstr("class ID out of bound. Biased class "));
  }
  GXLogCapture log;
  t.classifier->setClassificationBias(1, -1, 0.5);
  EXPECT_THAT(log.text(), HasSubstr("class ID out of bound. Biased class 1, timeofBias -1.000000\n"));
  EXPECT_EQ(t.first->priors(), (std::vector<double>{0, 0, 0, 1}));
}

TEST(MCTieredBayesianClassifier, ThresholdCountIsChecked) {
  Tiers t({0.1, 0.1, 0.1, 0.7}, {0.45, 0.35, 0.1, 0.1});
  double six[6] = {1, 1, 1, 1, 1, 1};
  GXLogCapture log;
  t.classifier->setPosteriorThresholds(six, 6);
  EXPECT_THAT(log.text(), HasSubstr("Input posteriorThresholds has wrong size.\n"));
  EXPECT_EQ(t.classify(), 3);  // the seven thresholds still hold
  GXBayesianFilter* none[] = {nullptr};
  GXLogCapture nullLog;
  MCTieredBayesianClassifier empty(1, none);
  EXPECT_THAT(nullLog.text(), HasSubstr("Null pointer\n"));
  EXPECT_EQ(empty.classify({0}, 1), 0);
  EXPECT_TRUE(empty.unclear());
}

}  // namespace
