/*
 * Checks a Bayes filter in two groups of tests. The first writes small model files to scratch
 * paths, loads them and compares the logged text, the class list and probabilities worked out by
 * hand. The second builds a four-class filter from arrays and follows its priors through classify,
 * updatePriors, calcNewPriors and the bias calls. A GXLogCapture has to exist before the call
 * whose text it collects. Priors and the last query time carry over from call to call, so the
 * order of calls inside a test is part of what it checks.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXBayesianFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/TempPattern.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The stream is a temporary, so it is flushed and closed at the end of its statement, and the
// filter finds the whole text when it opens the returned path.
std::string modelFile(const std::string& text) {
  const std::string path = plat::testing::scratchFileRemovedAtExit("gx_bayes_XXXXXX");
  std::ofstream(path) << text;
  return path;
}

// Three classes, transformed dimension 2, query length 3.
const char* kThreeClasses =
    "3,2,3,written by a tool 1.0\n"
    "A,B,C\n"
    "0,0\n"
    "4,0\n"
    "0,4,\n"
    "1,0,0,1\n"
    "1,0,0,1\n"
    "1,0,0,1\n"
    "0.159,0.159,0.159\n"
    "1,0,0,0,1,0\n";

// This model has free text after the third header number and a trailing comma after the third
// mean, so the missing ERROR also shows that the reader accepts both.
TEST(GXBayesianFilterModel, ThreeClassModelLoadsSilently) {
  GXLogCapture log;
  GXBayesianFilter f(modelFile(kThreeClasses), 5.12, 128, nullptr, 0, nullptr, 0);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Reading in filter file: "));
  EXPECT_THAT(text, Not(HasSubstr("ERROR")));
  ASSERT_EQ(f.numClasses(), 3);
  EXPECT_EQ(f.classNames(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(f.priors(), std::vector<double>(3, 1.0 / 3));
  EXPECT_EQ(f.lastQueryTime(), -1);
  std::vector<double> posteriors;
  double evidence = -1;
  // The 2 by 3 matrix keeps the first two query values and drops the third, so {4, 0, 9} becomes
  // (4, 0). Squared distances to the three means are 16, 0 and 32, and half of each goes into the
  // exponent: e^-8, 1 and e^-16.
  ASSERT_TRUE(f.classify({4, 0, 9}, posteriors, evidence, 10));
  ASSERT_EQ(posteriors.size(), 3u);
  EXPECT_EQ(f.sortedPosteriors()[0].second, 1);
  EXPECT_NEAR(evidence, 0.159 / 3 * (std::exp(-8.0) + 1 + std::exp(-16.0)), 1e-12);
  EXPECT_NEAR(posteriors[0] + posteriors[1] + posteriors[2], 1.0, 1e-12);
}

TEST(GXBayesianFilterModel, BrokenModelsLoadNoClasses) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::string base = kThreeClasses;
  std::string sevenMeans = base;
  // The first match is the second class mean. The other lines stay valid, so this model has one
  // mismatch alone.
  sevenMeans.replace(sevenMeans.find("4,0\n"), 4, "4,0,1,2,3,4,5\n");
  std::string shortCov = base;
  shortCov.replace(shortCov.find("1,0,0,1\n"), 8, "1,0,0\n");
  // Model text and the message expected for it. An x in the header is reported like a zero
  // dimension, the word zero in a mean like a wrong count, and the model that stops after two
  // means is reported at the mean it lacks.
  const std::string cases[][2] = {
      {sevenMeans, "Dimension of Class Mean doesn't match."},
      {shortCov, "Dimension of Class InvCov doesn't match."},
      {"3,0,3\n", "Zero or negative dimention input.\n"},
      {"x,2,3\n", "Zero or negative dimention input.\n"},
      {"3,2,3\nA,B\n0,0\n4,0\n0,4\n1,0,0,1\n1,0,0,1\n1,0,0,1\n1,1,1\n1,0,0,0,1,0\n", "Number of class names don't match."},
      {"3,2,3\nA,B,C\n0,0\n4,0\n0,4\n1,0,0,1\n1,0,0,1\n1,0,0,1\n1,1\n1,0,0,0,1,0\n",
       "Dimension of Class Denomenators doesn't match."},
      {"3,2,3\nA,B,C\n0,0\n4,0\n0,4\n1,0,0,1\n1,0,0,1\n1,0,0,1\n1,1,1\n1,0,0,0,1\n",
       "Dimension of transformation matrix doesn't match."},
      {"3,2,3\nA,B,C\n0,0\n4,0\n", "Dimension of Class Mean doesn't match."},
      {"3,2,3\nA,B,C\n0,0\n4,zero\n0,4\n1,0,0,1\n1,0,0,1\n1,0,0,1\n1,1,1\n1,0,0,0,1,0\n",
       "Dimension of Class Mean doesn't match."},
  };
  for (const auto& c : cases) {
    GXLogCapture log;
    GXBayesianFilter f(modelFile(c[0]), 5.12, 128, nullptr, 0, nullptr, 0);
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr(c[1])) << c[0];
    EXPECT_EQ(f.numClasses(), 0) << c[0];
    std::vector<double> posteriors;
    // Starts at 1 so that the 0 expected below has to come from classify.
    double evidence = 1;
    f.classify({1, 2, 3}, posteriors, evidence, 1);  // no classes: nothing to read past
    EXPECT_EQ(evidence, 0);
    EXPECT_TRUE(posteriors.empty());
  }
  // Reading goes on after a mismatch: the later line is reported too.
  std::string two = sevenMeans;
  two.replace(two.find("0.159,0.159,0.159"), 17, "1,1");
  GXLogCapture log;
  GXBayesianFilter f(modelFile(two), 5.12, 128, nullptr, 0, nullptr, 0);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Dimension of Class Mean doesn't match."));
  EXPECT_THAT(text, HasSubstr("Dimension of Class Denomenators doesn't match."));
}

TEST(GXBayesianFilterModel, MissingFileIsReported) {
  GXLogCapture log;
  GXBayesianFilter f("/nonexistent/FilterTier1.csv", 5.12, 128, nullptr, 0, nullptr, 0);
  EXPECT_THAT(log.text(), HasSubstr("Can't open BayesianFilter model file\n"));
  EXPECT_EQ(f.numClasses(), 0);
}

// A four-class filter over a one-value query, built from arrays.
struct Four {
  // Unit inverse covariances and denominators leave exp(-(q - mean)² / 2) as the likelihood of a
  // class, which keeps expected values easy to work out. A test that wants other means changes
  // them before it calls make.
  double means[4][1] = {{0}, {2}, {4}, {6}};
  double inv[4][1] = {{1}, {1}, {1}, {1}};
  double denominators[4] = {1, 1, 1, 1};
  double transform[1] = {1};
  GXBayesianFilter make(double* priors = nullptr, int numPriors = 0, double* transitions = nullptr, int numTransitions = 0) {
    return GXBayesianFilter(4, 1, 1, {"A", "B", "C", "D"}, {means[0], means[1], means[2], means[3]},
                            {inv[0], inv[1], inv[2], inv[3]}, denominators, 4, transform, 1, 5.12, 128, priors,
                            numPriors, transitions, numTransitions);
  }
};

TEST(GXBayesianFilterState, DefaultPriorsAndTheirSetters) {
  Four m;
  GXBayesianFilter f = m.make();
  EXPECT_EQ(f.priors(), std::vector<double>(4, 0.25));
  double three[3] = {0.5, 0.25, 0.25};
  {
    GXLogCapture log;
    f.setDefaultPriors(three, 3);
    EXPECT_THAT(log.text(), HasSubstr("Input default priors has wrong size.\n"));
  }
  EXPECT_EQ(f.defaultPriors(), std::vector<double>(4, 0.25));
  double nine[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  {
    GXLogCapture log;
    f.setClassTransitionMtx(nine, 9);
    EXPECT_THAT(log.text(), HasSubstr("Input classTransitionMatrix has wrong size.\n"));
  }
  // Unchanged: without a matrix the posteriors become the priors.
  std::vector<double> post;
  double evidence = 0;
  f.classify({2}, post, evidence, 1);
  f.updatePriors(true, 1);
  EXPECT_EQ(f.priors(), post);
}

TEST(GXBayesianFilterState, DecayStartsAfterTwoAndAHalfIntervals) {
  Four m;
  GXBayesianFilter f = m.make();
  f.biasClass(0, 100, 1.0);  // priors 1, 0, 0, 0 at t = 100
  std::vector<double> post;
  double evidence = 0;
  // 2.5 intervals of 5.12 s are 12.8 s. At exactly that age the priors are still untouched.
  f.classify({0}, post, evidence, 100 + 2.5 * 5.12);
  EXPECT_EQ(f.priors()[0], 1.0);
  // Biasing again puts the priors and the last query time back to t = 100. The next query comes
  // 12.8 + 128 s later, so the priors have decayed for one time constant of 128 s, to about 0.526
  // and 0.158.
  f.biasClass(0, 100, 1.0);
  f.classify({0}, post, evidence, 100 + 2.5 * 5.12 + 128);
  const double w = std::exp(-1.0);
  EXPECT_NEAR(f.priors()[0], w + (1 - w) * 0.25, 1e-12);  // 1 − e⁻¹ of the way to 0.25
  EXPECT_NEAR(f.priors()[1], (1 - w) * 0.25, 1e-12);
}

TEST(GXBayesianFilterState, NewPriorsCapCertaintyAndCheckTheMatrix) {
  Four m;
  // Far apart, so the top posterior rounds above 0.9999999999.
  m.means[1][0] = 60;
  m.means[2][0] = 80;
  m.means[3][0] = 100;
  GXBayesianFilter f = m.make();
  std::vector<double> post;
  double evidence = 0;
  // The nearest other mean is 60 away and exp(-1800) underflows to 0, so post[0] is 1 and post[3]
  // is 0. The cap still leaves D a prior of 2.5e-11; a prior of exactly 0 could not grow again by
  // Bayes' rule.
  f.classify({0}, post, evidence, 1);
  ASSERT_GT(post[0], 0.9999999999);
  EXPECT_TRUE(f.calcNewPriors());
  EXPECT_DOUBLE_EQ(f.priors()[0], 0.9999999999 * post[0] + 1e-10 * 0.25);
  EXPECT_DOUBLE_EQ(f.priors()[3], 0.9999999999 * post[3] + 1e-10 * 0.25);

  Four n;
  // The first row keeps half of class A and hands the other half to no class, so the new priors
  // sum to less than 1.
  double leaking[16] = {0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GXBayesianFilter g = n.make(nullptr, 0, leaking, 16);
  g.classify({0}, post, evidence, 1);
  GXLogCapture log;
  EXPECT_FALSE(g.calcNewPriors());
  EXPECT_THAT(log.text(), HasSubstr("Applying classTransitionMtx resulted in non-unit total prior probabilities.\n"));
  // The priors are written even though the call returned false.
  EXPECT_DOUBLE_EQ(g.priors()[0], 0.5 * post[0]);
}

TEST(GXBayesianFilterState, BiasClassByName) {
  Four m;
  GXBayesianFilter f = m.make();
  const std::vector<double> before = f.priors();
  // An unknown name, and then a negative time, must leave the priors and the query time alone.
  f.biasClassByName("E", 5, 0.5);
  EXPECT_EQ(f.priors(), before);
  f.biasClassByName("B", -1, 0.5);
  EXPECT_EQ(f.priors(), before);
  EXPECT_EQ(f.lastQueryTime(), -1);
  // Weight 0.5 moves the priors halfway to certainty: B gets 0.25 * 0.5 + 0.5 = 0.625 and the
  // others 0.25 * 0.5 = 0.125.
  f.biasClassByName("B", 5, 0.5);
  EXPECT_DOUBLE_EQ(f.priors()[1], 0.625);
  EXPECT_DOUBLE_EQ(f.priors()[0], 0.125);
  EXPECT_EQ(f.lastQueryTime(), 5);
  f.biasClassByName("C", 6, 1.0);
  EXPECT_EQ(f.priors(), (std::vector<double>{0, 0, 1, 0}));
  EXPECT_EQ(f.getClassIndex("D"), 3);
  EXPECT_EQ(f.getClassIndex("d"), -1);
}

TEST(GXBayesianFilterState, WrongQueryLengthHasNoEvidence) {
  Four m;
  GXBayesianFilter f = m.make();
  GXLogCapture log;
  std::vector<double> post;
  double evidence = 1;
  f.classify({1, 2}, post, evidence, 1);
  EXPECT_EQ(evidence, 0);
  EXPECT_THAT(log.text(), HasSubstr("Query vector has the wrong size.\n"));
  EXPECT_EQ(f.calcClassLikelihood(0, {1, 2}), 0);
}

}  // namespace
