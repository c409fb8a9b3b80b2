/*
 * Turns one feature vector into an activity label. The tier works out the posteriors, this class
 * accepts or refuses the tier's top class, and the tier is then told whether there was a decision
 * so that it can set the priors of the next query. The copied probabilities, not the tier's,
 * answer getMarginScaledProbForClass.
 */
#include "geofixd/Quillet/MVTieredClassifier.h"

#include "geofixd/Quillet/MVLibraryCheck.h"
#include "geofixd/Quillet/MVMotionContext.h"

MVTieredClassifier::MVTieredClassifier() : MVTieredClassifier(&kMVTieredClassifierModel) {}

MVTieredClassifier::MVTieredClassifier(const FilterParams* model) : fTier(model) {
  filterInit(fState, fStorage);
  // The tier's order is kept, so one index names the same class in both states; the copy at the
  // end of classify needs that.
  for (int32_t i = 0; i < fTier.numClasses(); ++i) filterAddClass(fState, filterGetClassAtIndex(fTier.state(), i));
  MV_CHECK(numClasses() == kNumClassesClassifier, "numClasses,%d,kNumClassesClassifier,%d.", numClasses(),
           kNumClassesClassifier);
  for (int32_t i = 0; i < kMaxClasses; ++i) fPosteriorThresholds[i] = i == 0 ? 0.25f : 0.5f;
  for (int32_t i = 0; i < numClasses(); ++i) filterSetProbability(fState, i, 0.0f);
}

int32_t MVTieredClassifier::classify(const float* query, QuilletTime now) {
  fUnclear = false;
  fQueryTime = now;
  fTiersEvaluated = 0;
  int32_t decided = 0;
  fTier.classify(query, now);
  if (fTier.unclear()) {
    fUnclear = true;
  } else {
    fMargin = fTier.evidence();
    ++fTiersEvaluated;
    FilterState& tierState = fTier.state();
    const FilterRank top = filterGetIndexAtRank(tierState, 0);
    const int32_t topLabel = filterGetClassAtIndex(tierState, top.index);
    if (top.probability > fPosteriorThresholds[top.index]) {
      decided = topLabel;
    } else {
      const FilterRank second = filterGetIndexAtRank(tierState, 1);
      const int32_t secondLabel = filterGetClassAtIndex(tierState, second.index);
      // With a single class rank 1 can only name the top again, which must not be added to itself.
      if (second.index != top.index && (secondLabel & MVMotionContext::kVehicleMask) != 0 &&
          (topLabel & (MVMotionContext::kVehicleMask | MVMotionContext::kPedestrianMask)) != 0 &&
          top.probability + second.probability > 0.75f)
        decided = topLabel;
    }
  }
  fTier.updatePriors(decided != 0, now);
  if (fUnclear) {
    fState.sorted = false;
  } else {
    for (int32_t i = 0; i < numClasses(); ++i)
      filterSetProbability(fState, i, filterGetProbability(fTier.state(), i));
  }
  return decided;
}

void MVTieredClassifier::overrideClassProbability(int32_t label, QuilletTime time, float weight) {
  // An exact label wins over shared bits, so naming a class leaves its relatives out of the boost.
  if (filterFindClassIndex(fTier.state(), label) >= 0)
    fTier.biasClassByLabel(label, time, weight);
  else if (filterHasClassInMask(fTier.state(), label))
    fTier.biasClassesByMask(label, time, weight);
  else
    fTier.biasClass(fTier.numClasses() - 1, time, weight);
}

float MVTieredClassifier::getMarginScaledProbForClass(int32_t label) const {
  const int32_t index = filterFindClassIndex(fState, label);
  if (index < 0) return 0;
  float scale = 1;
  // An evidence of 1e-4 gives 0.75 and 5e-4 itself gives 1. After reset the margin is 0, so the
  // scale is 0.5.
  if (fMargin > 1e-10f && fMargin < 5e-4f)
    scale = 0.75f;
  else if (fMargin <= 1e-10f)
    scale = 0.5f;
  return filterGetProbability(fState, index) * scale;
}

void MVTieredClassifier::reset() {
  fTier.resetPriors();
  fState.sorted = false;
  fMargin = 0;
  fUnclear = true;
}
