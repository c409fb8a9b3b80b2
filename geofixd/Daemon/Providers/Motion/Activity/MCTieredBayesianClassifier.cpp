#include "geofixd/Daemon/Providers/Motion/Activity/MCTieredBayesianClassifier.h"

#include <algorithm>
#include <cmath>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr double kMinEvidence = 1e-20;

bool bothBeginWith(const std::string& a, const std::string& b, const char* prefix) {
  return a.rfind(prefix, 0) == 0 && b.rfind(prefix, 0) == 0;
}

}  // namespace

MCTieredBayesianClassifier::MCTieredBayesianClassifier(int numTiers, GXBayesianFilter** tiers) {
  for (int i = 0; tiers != nullptr && i < numTiers; ++i) {
    GXBayesianFilter* tier = tiers[i];
    if (tier == nullptr) {
      GXLOG_ERROR("Null pointer\n");
      continue;
    }
    fTiers.push_back(tier);
  }
  fNumTiers = static_cast<int32_t>(fTiers.size());
  for (int32_t i = 0; i < fNumTiers; ++i) {
    const std::vector<std::string>& names = fTiers[static_cast<size_t>(i)]->classNames();
    const size_t taken = i + 1 == fNumTiers ? names.size() : (names.empty() ? 0 : names.size() - 1);
    for (size_t k = 0; k < taken; ++k) {
      if (i > 0 && fClassIndex.count(names[k]) != 0)
        GXLOG_ERROR("Each filter must have distinct classes from those of the other filters.\n");
      fClassIndex.emplace(names[k], static_cast<int32_t>(fClassNames.size()));
      fClassNames.push_back(names[k]);
    }
  }
  fNumClasses = static_cast<int32_t>(fClassNames.size());
  fClassNames.push_back("Nothing");
}

void MCTieredBayesianClassifier::setPosteriorThresholds(double* thresholds, int count) {
  if (thresholds == nullptr || count != fNumClasses) {
    GXLOG_ERROR("Input posteriorThresholds has wrong size.\n");
    return;
  }
  fPosteriorThresholds.assign(thresholds, thresholds + count);
}

int MCTieredBayesianClassifier::classifyTier(int d, const std::vector<double>& features, double time,
                                             std::vector<std::vector<double>>& recorded) {
  GXBayesianFilter& tier = *fTiers[static_cast<size_t>(d)];
  std::vector<double> posteriors;
  double evidence = 0;
  tier.classify(features, posteriors, evidence, time);
  if (!(evidence >= kMinEvidence)) {
    if (d == 0) fUnclear = true;
    return fNumClasses;
  }
  if (d == 0) fMargin = evidence;
  recorded.push_back(posteriors);
  const auto& sorted = tier.sortedPosteriors();
  const bool last = d + 1 == fNumTiers;
  const std::pair<double, int32_t> top = sorted[0];
  if (!last && top.second == tier.numClasses() - 1) return classifyTier(d + 1, features, time, recorded);
  const std::string& topName = tier.classNames()[static_cast<size_t>(top.second)];
  const auto found = fClassIndex.find(topName);
  const int label = found != fClassIndex.end() ? found->second : fNumClasses;
  // A class without a threshold is never accepted on its probability alone.
  const bool accepted = label < fNumClasses && static_cast<size_t>(label) < fPosteriorThresholds.size() &&
                        top.first > fPosteriorThresholds[static_cast<size_t>(label)];
  if (accepted) return label;
  if (last) {
    if (sorted.size() < 2 || label >= fNumClasses) return fNumClasses;
    const std::string& secondName = tier.classNames()[static_cast<size_t>(sorted[1].second)];
    const bool samePrefix =
        bothBeginWith(topName, secondName, "Driving") || bothBeginWith(topName, secondName, "Walking");
    return samePrefix && top.first + sorted[1].first > 0.75 ? label : fNumClasses;
  }
  if (topName == "DrivingMounted" || topName == "Walking") return classifyTier(d + 1, features, time, recorded);
  return fNumClasses;
}

int MCTieredBayesianClassifier::classify(const std::vector<double>& features, double time) {
  fUnclear = false;
  std::vector<std::vector<double>> recorded;
  const int result = fNumTiers > 0 ? classifyTier(0, features, time, recorded) : fNumClasses;
  if (fNumTiers == 0) fUnclear = true;
  for (size_t i = 0; i < fTiers.size(); ++i) {
    const bool propagate = result < fNumClasses && i < recorded.size();
    fTiers[i]->updatePriors(propagate, time);
  }
  const size_t n = static_cast<size_t>(fNumClasses);
  if (fUnclear) {
    fClassProbabilities.assign(n, -1.0);
    return result;
  }
  fClassProbabilities.clear();
  double w = 1;
  for (size_t i = 0; i < recorded.size(); ++i) {
    const std::vector<double>& p = recorded[i];
    if (i + 1 < fTiers.size()) {
      for (size_t k = 0; k + 1 < p.size(); ++k) fClassProbabilities.push_back(w * p[k]);
      if (!p.empty()) w *= p.back();
    } else {
      for (double v : p) fClassProbabilities.push_back(w * v);
    }
  }
  // With more than two tiers the weight left over is the product of the
  // last-class posteriors of every recorded tier, shared by the classes below.
  if (fClassProbabilities.size() < n) {
    const size_t missing = n - fClassProbabilities.size();
    fClassProbabilities.resize(n, w / static_cast<double>(missing));
  }
  fClassProbabilities.resize(n);
  return result;
}

void MCTieredBayesianClassifier::reset() {
  for (GXBayesianFilter* tier : fTiers) tier->initializeState();
  fClassProbabilities.assign(static_cast<size_t>(fNumClasses), -1.0);
  fMargin = 0;
  fUnclear = true;
}

void MCTieredBayesianClassifier::setClassificationBias(int classLabel, double time, double weight) {
  if (classLabel < 0 || classLabel >= fNumClasses || time < 0) {
    GXLOG_ERROR("class ID out of bound. Biased class %d, timeofBias %f\n", classLabel, time);
    return;
  }
  const std::string& name = fClassNames[static_cast<size_t>(classLabel)];
  for (GXBayesianFilter* tier : fTiers) {
    if (tier->getClassIndex(name) >= 0) {
      tier->biasClassByName(name, time, weight);
      return;
    }
    tier->biasClass(tier->numClasses() - 1, time, weight);
  }
}

double MCTieredBayesianClassifier::getMarginScaledProbForClass(int label) const {
  if (label < 0 || label > fNumClasses) {
    GXLOG_ERROR("class label out of bound.\n");
    return 0;
  }
  if (label == fNumClasses || static_cast<size_t>(label) >= fClassProbabilities.size()) return -1;
  double scale = 1;
  if (fMargin > 1e-10 && fMargin < 5e-4)
    scale = 0.75;
  else if (fMargin <= 1e-10)
    scale = 0.5;
  return fClassProbabilities[static_cast<size_t>(label)] * scale;
}

int MCTieredBayesianClassifier::getClassLabel(const std::string& name) const {
  const auto found = fClassIndex.find(name);
  return found != fClassIndex.end() ? found->second : -1;
}

void MCTieredBayesianClassifier::getSortedProbabilities(std::vector<std::pair<double, int>>& out) const {
  out.clear();
  for (size_t i = 0; i < fClassProbabilities.size(); ++i) out.emplace_back(fClassProbabilities[i], static_cast<int>(i));
  std::sort(out.begin(), out.end(), [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
    const bool an = std::isnan(a.first), bn = std::isnan(b.first);
    if (an != bn) return bn;
    if (!an && a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  });
}
