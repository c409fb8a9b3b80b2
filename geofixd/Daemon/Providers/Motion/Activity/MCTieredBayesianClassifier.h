// MCTieredBayesianClassifier: several GXBayesianFilter tiers in a chain, in
// double precision (times in seconds). A tier decides for one of its own
// classes or hands the query down through its last class, which stands for
// the tiers below.
//
// Leaf classes are every class of each tier but its last, and all classes of
// the last tier; a label is a leaf's position in classNames, and the label
// numClasses ("Nothing", the extra last name) means no decision. After each
// classification classProbabilities holds one value per leaf (the tier
// posteriors chained by the weight carried through each last class), or -1
// for each while unclear (first-tier evidence below 1e-20, or not a number)
// or after a reset. Errors follow the error convention and change nothing.
//
// The tiers are borrowed: the owner creates them, keeps them alive and never
// shares them. One owner, one thread; each classification allocates a few
// short lists.
//
//   GXBayesianFilter* tiers[] = {&tier1, &tier2};
//   MCTieredBayesianClassifier c(2, tiers);
//   c.setPosteriorThresholds(thresholds, 7);
//   int label = c.classify(features, now);
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/Activity/GXBayesianFilter.h"

class MCTieredBayesianClassifier {
 public:
  MCTieredBayesianClassifier(int numTiers, GXBayesianFilter** tiers);

  // A count other than numClasses is reported and the thresholds stay.
  void setPosteriorThresholds(double* thresholds, int count);
  int classify(const std::vector<double>& features, double time);
  void reset();
  void setClassificationBias(int classLabel, double time, double weight);
  double getMarginScaledProbForClass(int label) const;
  int getClassLabel(const std::string& name) const;
  void getSortedProbabilities(std::vector<std::pair<double, int>>& out) const;

  int32_t numClasses() const { return fNumClasses; }
  const std::vector<std::string>& classNames() const { return fClassNames; }
  bool unclear() const { return fUnclear; }
  double margin() const { return fMargin; }
  const std::vector<double>& classProbabilities() const { return fClassProbabilities; }

 private:
  int classifyTier(int d, const std::vector<double>& features, double time,
                   std::vector<std::vector<double>>& recorded);

  int32_t fNumTiers = 0;
  std::vector<GXBayesianFilter*> fTiers;
  int32_t fNumClasses = 0;
  std::vector<std::string> fClassNames;
  std::map<std::string, int32_t> fClassIndex;
  std::vector<double> fClassProbabilities;
  std::vector<double> fPosteriorThresholds;
  bool fUnclear = true;
  double fMargin = 0;
};
