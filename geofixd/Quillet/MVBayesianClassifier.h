// MVBayesianClassifier: the motion library's single-precision Gaussian Bayes
// filter over a compiled-in model (FilterParams) and its filter state, times
// in QuilletTime microseconds.
//
// Contract:
//  - classify decays the priors toward the defaults once the last update is
//    more than 12.8 s old (time constant 128 s; a time before the last update
//    counts as a long gap), then stores likelihood x prior / evidence per
//    class. An evidence below 1e-40, or one that is not a finite number, sets
//    unclear (the evidence becomes 1e-40 and the probabilities 0).
//  - updatePriors carries the posteriors into the priors (capped below
//    certainty) or restores the defaults; biasClass, biasClassByLabel and
//    biasClassesByMask push the priors toward one class or a family.
//  - A model with no classes is reported ("Assertion failed: ...") and leaves
//    a classifier that is always unclear. Zero default priors become 1 / the
//    class count.
//  - Fixed arrays only: no allocation; not copyable (the state points into
//    the object's own storage). One owner, one thread.
//
//   MVBayesianClassifier tier(&kModel);
//   tier.classify(features, now);
//   tier.updatePriors(true, now);
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVFilterState.h"
#include "geofixd/Quillet/MVMotionContext.h"

class MVBayesianClassifier {
 public:
  static constexpr QuilletTime kNormalQueryInterval = 5120000;
  static constexpr int kDecayTimeConstant = 7;  // 2^7 = 128 s

  explicit MVBayesianClassifier(const FilterParams* params);
  MVBayesianClassifier(const MVBayesianClassifier&) = delete;
  MVBayesianClassifier& operator=(const MVBayesianClassifier&) = delete;

  void classify(const float* query, QuilletTime now);
  void updatePriors(bool propagate, QuilletTime now);
  bool calcNewPriors();
  void resetPriors();
  void biasClass(int32_t index, QuilletTime time, float weight);
  void biasClassByLabel(int32_t label, QuilletTime time, float weight);
  void biasClassesByMask(int32_t mask, QuilletTime time, float weight);

  int32_t numClasses() const { return fState.count(); }
  FilterState& state() { return fState; }
  const FilterState& state() const { return fState; }
  float evidence() const { return fEvidence; }
  bool unclear() const { return fUnclear; }
  QuilletTime lastQueryTime() const { return fLastQueryTime; }
  float prior(int32_t index) const { return index >= 0 && index < numClasses() ? fPriors[index] : 0.0f; }
  float defaultPrior(int32_t index) const {
    return index >= 0 && index < numClasses() ? fDefaultPriors[index] : 0.0f;
  }

 private:
  void decayPriors(QuilletTime now);
  float likelihood(int32_t c, const float* y) const;

  FilterStorage fStorage;
  FilterState fState;
  const FilterParams* fParams;
  int32_t fTransformedDim = 0;
  int32_t fQueryDim = 0;
  float fEvidence = 0;
  QuilletTime fLastQueryTime = 0;
  float fPriors[kMaxClasses] = {};
  float fDefaultPriors[kMaxClasses] = {};
  bool fUnclear = true;
  float fTransform[kMaxTransformedDim * kMaxQueryDim] = {};
};
