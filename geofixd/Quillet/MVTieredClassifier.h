// MVTieredClassifier: the motion library's nine-class activity classifier:
// one MVBayesianClassifier tier over the compiled-in model
// (MVTieredClassifierModel.cpp, written by tools/gx-motion-model from
// generated streams), its own copy of the class probabilities, per-class
// thresholds and the acceptance rule of the vehicle family.
//
// Contract:
//  - classify answers the label (a motion-context code) of the class it
//    decides, or 0: the top class above its threshold (0.25 for class 0,
//    0.5 for the others), or a top of the vehicle or pedestrian family whose
//    runner-up is a vehicle class and the two together exceed 0.75. With a
//    decision the tier carries its posteriors forward; without one its
//    priors go back to the defaults. While the tier is unclear the
//    classifier's probabilities keep their values.
//  - unclear: set by reset and by a classification whose tier had no
//    evidence; cleared at the start of classify.
//  - getMarginScaledProbForClass scales a class probability by 0.75 or 0.5
//    when the last evidence was weak; 0 for a label that is not a class.
//  - A model of other than nine classes is reported and used as it is.
//  - Fixed arrays only; not copyable. One owner, one thread.
//
//   MVTieredClassifier classifier;
//   int32_t label = classifier.classify(features, now);
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVBayesianClassifier.h"
#include "geofixd/Quillet/MVFilterState.h"

// The compiled-in model.
extern const FilterParams kMVTieredClassifierModel;

class MVTieredClassifier {
 public:
  static constexpr int32_t kNumClassesClassifier = 9;

  MVTieredClassifier();
  explicit MVTieredClassifier(const FilterParams* model);
  MVTieredClassifier(const MVTieredClassifier&) = delete;
  MVTieredClassifier& operator=(const MVTieredClassifier&) = delete;

  int32_t classify(const float* query, QuilletTime now);
  void overrideClassProbability(int32_t label, QuilletTime time, float weight);
  float getMarginScaledProbForClass(int32_t label) const;
  void reset();

  int32_t numClasses() const { return fState.count(); }
  FilterState& state() { return fState; }
  const FilterState& state() const { return fState; }
  bool unclear() const { return fUnclear; }
  float margin() const { return fMargin; }
  int32_t tiersEvaluated() const { return fTiersEvaluated; }
  MVBayesianClassifier& tier() { return fTier; }

 private:
  FilterStorage fStorage;
  FilterState fState;
  MVBayesianClassifier fTier;
  int32_t fTiersEvaluated = 0;
  float fMargin = 0;
  QuilletTime fQueryTime = 0;
  float fPosteriorThresholds[kMaxClasses] = {};
  bool fUnclear = true;
};
