/*
 * Turns a query vector into class probabilities and feeds them back as the priors of the next
 * query. classify ages the priors, projects the query through the transform, and multiplies each
 * class likelihood by its prior before normalising by the sum. updatePriors then reads those
 * stored probabilities, so it belongs after classify. The bias methods shift the priors directly,
 * and like updatePriors they set the time from which the decay is measured.
 */
#include "geofixd/Quillet/MVBayesianClassifier.h"

#include <cmath>

#include "geofixd/Quillet/MVLibraryCheck.h"

namespace {

int32_t clampDim(int32_t v, int32_t max) { return v < 0 ? 0 : (v > max ? max : v); }

}  // namespace

MVBayesianClassifier::MVBayesianClassifier(const FilterParams* params) : fParams(params) {
  filterInit(fState, fStorage);
  const int32_t declared = params->dims[0];
  fTransformedDim = clampDim(params->dims[1], kMaxTransformedDim);
  fQueryDim = clampDim(params->dims[2], kMaxQueryDim);
  const int32_t numClasses = clampDim(declared, kMaxClasses);
  // The message reports the declared count before clamping, which tells a negative count from
  // zero.
  MV_CHECK_AS((kNormalQueryInterval >= 0) && (kDecayTimeConstant >= 0) && (numClasses >= 1),
              "(kNormalQueryInterval >= 0) && (kDecayTimeConstant >= 0) && (numClasses >= 1)",
              "kNormalQueryInterval,%llu,kDecayTimeConstant,%d,numClasses,%d.",
              static_cast<unsigned long long>(kNormalQueryInterval), kDecayTimeConstant, declared);
  if (numClasses >= 1) {
    for (int32_t i = 0; i < numClasses; ++i) {
      const bool ret = filterAddClass(fState, params->labels[i]);
      MV_CHECK(ret, "index,%d.", i);
    }
    for (int32_t i = 0; i < numClasses; ++i) {
      const float p = params->defaultPriors[i];
      // Decided entry by entry: with four classes a prior of 0 becomes 0.25, while a non-zero one
      // is kept as given.
      fDefaultPriors[i] = p == 0.0f ? 1.0f / static_cast<float>(numClasses) : p;
      filterSetProbability(fState, i, 0.0f);
    }
  }
  // Has to follow the loop above, because it copies the defaults into the working priors.
  resetPriors();
  for (int32_t i = 0; i < fTransformedDim * fQueryDim; ++i) fTransform[i] = params->transform[i];
}

void MVBayesianClassifier::resetPriors() {
  for (int32_t i = 0; i < kMaxClasses; ++i) fPriors[i] = fDefaultPriors[i];
  fState.sorted = false;
  fEvidence = 0;
  // Zero stands for "no update yet" and makes decayPriors return at once.
  fLastQueryTime = 0;
}

void MVBayesianClassifier::decayPriors(QuilletTime now) {
  if (fLastQueryTime == 0) return;
  constexpr QuilletTime kLimit = 5 * kNormalQueryInterval / 2;  // 12.8 s
  float w = 0;  // a clock that went back: as after a long gap
  if (now >= fLastQueryTime) {
    const QuilletTime dt = now - fLastQueryTime;
    if (dt <= kLimit) return;
    // The shift divides by 128, so e * 1e-6 counts units of 128 s. At 128 s past the limit e is
    // 1000000 and w is exp(-1), about 0.37, leaving 63% of the weight to the defaults.
    const QuilletTime e = (dt - kLimit) >> kDecayTimeConstant;
    w = std::exp(-static_cast<float>(e) * 1e-6f);
  }
  for (int32_t i = 0; i < numClasses(); ++i) fPriors[i] = w * fPriors[i] + (1 - w) * fDefaultPriors[i];
}

// Means and inverse covariances start at strides of the maximum dimension, but the rows inside one
// class's matrix are packed at the actual dimension. Changing either stride reads the wrong model
// values.
float MVBayesianClassifier::likelihood(int32_t c, const float* y) const {
  const int32_t dim = fTransformedDim;
  const float* mean = fParams->means + c * kMaxTransformedDim;
  const float* inv = fParams->invCovs + c * kMaxTransformedDim * kMaxTransformedDim;
  float d[kMaxTransformedDim];
  for (int32_t i = 0; i < dim; ++i) d[i] = (y[i] - mean[i]) * 0.25f;  // scaled against overflow
  float q = 0;
  for (int32_t i = 0; i < dim; ++i) {
    float row = 0;
    for (int32_t j = 0; j < dim; ++j) row += d[j] * inv[i * dim + j];
    q += d[i] * row;
  }
  // The differences were scaled by 1/4, so q is 1/16 of the true quadratic form and -8 restores
  // the usual -1/2. A difference of 4 with inverse 1 gives q = 1 and exp(-8), the same as exp(-16
  // / 2).
  return fParams->denominators[c] * std::exp(-8.0f * q);
}

void MVBayesianClassifier::classify(const float* query, QuilletTime now) {
  decayPriors(now);
  float y[kMaxTransformedDim];
  for (int32_t i = 0; i < fTransformedDim; ++i) {
    float sum = 0;
    for (int32_t j = 0; j < fQueryDim; ++j) sum += fTransform[i * fQueryDim + j] * query[j];
    y[i] = sum;
  }
  float joint[kMaxClasses] = {};
  float evidence = 0;
  for (int32_t c = 0; c < numClasses(); ++c) {
    joint[c] = likelihood(c, y) * fPriors[c];
    evidence += joint[c];
  }
  // Tested before the threshold, because a NaN compares false with < 1e-40f and would pass as a
  // clear result.
  if (!std::isfinite(evidence)) {
    // Not a number or overflowed: no probability can be trusted.
    fEvidence = 1e-40f;
    fUnclear = true;
    for (int32_t c = 0; c < numClasses(); ++c) filterSetProbability(fState, c, 0.0f);
    return;
  }
  fUnclear = numClasses() == 0 || evidence < 1e-40f;
  // The floor keeps the divisor above zero, so when all joint values are 0 the probabilities are 0
  // and not NaN.
  fEvidence = fUnclear ? 1e-40f : evidence;
  for (int32_t c = 0; c < numClasses(); ++c) filterSetProbability(fState, c, joint[c] / fEvidence);
}

void MVBayesianClassifier::updatePriors(bool propagate, QuilletTime now) {
  fLastQueryTime = now;
  if (propagate) {
    calcNewPriors();
  } else {
    for (int32_t i = 0; i < numClasses(); ++i) fPriors[i] = fDefaultPriors[i];
  }
}

bool MVBayesianClassifier::calcNewPriors() {
  const int32_t n = numClasses();
  const float* p = fStorage.probabilities;
  if (fParams->transitionMtx != nullptr) {
    float total = 0;
    for (int32_t i = 0; i < n; ++i) {
      float v = 0;
      // Row j is the class left and column i the class entered, so each new prior sums over the
      // previous classes. The result only tells whether the priors add up to 1 within 1e-4; they
      // are stored either way.
      for (int32_t j = 0; j < n; ++j) v += fParams->transitionMtx[j * n + i] * p[j];
      fPriors[i] = v;
      total += v;
    }
    return std::fabs(total - 1.0f) <= 1e-4f;
  }
  const bool certain = filterGetIndexAtRank(fState, 0).probability > 0.9999999f;
  // Blending in a trace of the defaults keeps the losing classes above zero if their defaults are.
  // A prior of exactly 0 would give a joint value of 0 however well the next query fitted.
  for (int32_t i = 0; i < n; ++i) fPriors[i] = certain ? 0.9999999f * p[i] + 1e-7f * fDefaultPriors[i] : p[i];
  return true;
}

// Keeps the sum of the priors: with weight 0.5, priors of 0.2 and 0.8 become 0.6 and 0.4 when the
// first class is favoured.
void MVBayesianClassifier::biasClass(int32_t index, QuilletTime time, float weight) {
  if (index < 0 || index >= numClasses()) return;
  for (int32_t i = 0; i < numClasses(); ++i) {
    if (i == index)
      fPriors[i] += (1 - fPriors[i]) * weight;
    else
      fPriors[i] *= 1 - weight;
  }
  fLastQueryTime = time;
}

void MVBayesianClassifier::biasClassByLabel(int32_t label, QuilletTime time, float weight) {
  const int32_t index = filterFindClassIndex(fState, label);
  // A time of 0 is refused, since storing it would read as "no update yet" and switch the decay
  // off.
  if (index >= 0 && time != 0) biasClass(index, time, weight);
}

void MVBayesianClassifier::biasClassesByMask(int32_t mask, QuilletTime time, float weight) {
  int32_t matching = 0;
  float sum = 0;
  for (int32_t i = 0; i < numClasses(); ++i) {
    if ((fState.labels[i] & mask) != 0) {
      ++matching;
      sum += fPriors[i];
    }
  }
  if (matching == 0) return;
  // Needs the sum from before any change, hence the separate pass. With weight 0.5, matching
  // priors 0.1 and 0.3 each gain 0.6 * 0.5 / 2 = 0.15, the other drops from 0.6 to 0.3, and the
  // total stays 1.
  for (int32_t i = 0; i < numClasses(); ++i) {
    if ((fState.labels[i] & mask) != 0)
      fPriors[i] += (1 - sum) * weight / static_cast<float>(matching);
    else
      fPriors[i] *= 1 - weight;
  }
  fLastQueryTime = time;
}
