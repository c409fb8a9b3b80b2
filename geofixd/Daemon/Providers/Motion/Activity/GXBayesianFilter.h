// GXBayesianFilter: a recursive Gaussian Bayes classifier over a fixed set of
// named classes, in double precision (times in seconds).
//
// Each query is transformed linearly (transformedDim x queryDim), scored
// against one Gaussian per class (mean, inverse covariance, normalising
// factor), combined with the current priors into posteriors; updatePriors
// then carries the posteriors forward (through the optional transition
// matrix) or restores the defaults. Queries that stop for more than 2.5 query
// intervals let the priors decay toward the defaults with the decay constant.
//
// Model file (lines split at commas, each piece one number): line 1 the class
// count, transformed dimension and query length; line 2 the class names; one
// mean line and one inverse covariance line per class; one line of
// normalising factors; one line of the transform. Every error is reported
// (error convention) and construction goes on; a dimension mismatch anywhere
// loads no classes, so the filter is never left with short rows, and a file
// that cannot be opened leaves it without classes and without state. The
// owner must not classify with a filter that has no classes: its evidence is
// 0 and its rankings empty.
//
// No locking: one owner, one thread. Per query it allocates only the
// transformed vector.
//
//   GXBayesianFilter tier(path, 5.12, 128, priors, 4, nullptr, 0);
//   tier.classify(query, posteriors, evidence, now);
//   tier.updatePriors(true, now);
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class GXBayesianFilter {
 public:
  GXBayesianFilter(const std::string& path, double normalQueryInterval, double decayTimeConstant,
                   double* defaultPriors, int numPriors, double* transitionMtx, int numTransitions);
  GXBayesianFilter(int numClasses, int transformedDim, int queryDim, const std::vector<std::string>& classNames,
                   const std::vector<double*>& classMeans, const std::vector<double*>& classInvCovs,
                   double* classDenomenators, int numDenomenators, double* transformMtx, int numTransforms,
                   double normalQueryInterval, double decayTimeConstant, double* defaultPriors, int numPriors,
                   double* transitionMtx, int numTransitions);

  void setDefaultPriors(double* priors, int count);
  void setClassTransitionMtx(double* matrix, int count);

  bool calcTransformedQuery(std::vector<double>& transformed, const std::vector<double>& query) const;
  double calcClassLikelihood(int classIndex, const std::vector<double>& query) const;
  bool calcPosteriors(const std::vector<double>& query);
  bool classify(const std::vector<double>& query, std::vector<double>& posteriors, double& evidence, double time);
  void updatePriors(bool propagate, double time);
  bool calcNewPriors();
  int32_t getClassIndex(const std::string& name) const;
  void biasClass(int classIndex, double time, double weight);
  void biasClassByName(const std::string& name, double time, double weight);
  void initializeState();

  int32_t numClasses() const { return fNumClasses; }
  int32_t queryDim() const { return fQueryDim; }
  const std::vector<std::string>& classNames() const { return fClassNames; }
  const std::vector<std::pair<double, int32_t>>& sortedPosteriors() const { return fSortedPosteriors; }
  double evidence() const { return fEvidence; }
  const std::vector<double>& priors() const { return fPriors; }
  const std::vector<double>& defaultPriors() const { return fDefaultPriors; }
  const std::vector<double>& posteriors() const { return fPosteriors; }
  double lastQueryTime() const { return fLastQueryTime; }

 private:
  bool readModel(const std::string& path);
  double likelihood(int classIndex, const std::vector<double>& transformed) const;
  void decayPriors(double time);
  void clearModel();

  int32_t fNumClasses = 0;
  int32_t fTransformedDim = 0;
  int32_t fQueryDim = 0;
  std::vector<std::string> fClassNames;
  std::vector<std::vector<double>> fClassMeans;
  std::vector<std::vector<double>> fClassInvCovs;
  std::vector<double> fClassDenomenators;
  std::vector<double> fTransformMtx;
  double fNormalQueryInterval = 0;
  double fDecayTimeConstant = 0;
  std::vector<double> fClassTransitionMtx;
  std::vector<double> fDefaultPriors;
  std::vector<double> fPriors;
  std::vector<double> fPosteriors;
  std::vector<std::pair<double, int32_t>> fSortedPosteriors;
  double fEvidence = 0;
  double fLastQueryTime = -1;
  double fMaxNormalQueryInterval = 0;
};
