// MVFilterState: the class list, probabilities and lazy ranking shared by the
// library's Bayesian and tiered classifiers, over a FilterStorage of at most
// kMaxClasses classes; and FilterParams, a compiled-in model.
//
// Contract:
//  - filterAddClass appends a label while the storage has room (false when
//    full); labels are motion-context codes, held in an MVClassifierFlagList.
//  - filterSetProbability marks the ranking out of date and stores the value,
//    except that -1 stores nothing.
//  - filterGetIndexAtRank rebuilds the ranking (descending, the lower index
//    first among equals) only when it is out of date; a negative place gives
//    place 0, one past the end the last place. With no classes it answers
//    (-1, 0).
//  - filterGetClassAtIndex answers 0 outside 0..count-1.
//  - Plain records; no allocation, no locking.
//
//   FilterStorage storage;
//   FilterState state;
//   filterInit(state, storage);
//   filterAddClass(state, MVMotionContext::kTypeWalking);
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVClassifierFlagList.h"

constexpr int kMaxClasses = 9;
constexpr int kMaxTransformedDim = 8;
constexpr int kMaxQueryDim = 25;

struct FilterRank {
  int32_t index;
  float probability;
};

struct FilterStorage {
  int32_t capacity = kMaxClasses;
  int32_t labels[kMaxClasses] = {};
  float probabilities[kMaxClasses] = {};
  FilterRank ranking[kMaxClasses] = {};
};

struct FilterState {
  bool sorted = false;
  MVClassifierFlagList labels{std::span<int32_t>()};
  FilterStorage* storage = nullptr;
  int32_t count() const { return labels.count(); }
};

// A compiled-in model: dims are the class count, the transformed dimension
// and the query length; the rows of invCovs are `dims[1]` long.
struct FilterParams {
  int32_t dims[3];
  float defaultPriors[kMaxClasses];
  int32_t labels[kMaxClasses];
  float means[kMaxClasses * kMaxTransformedDim];
  float invCovs[kMaxClasses * kMaxTransformedDim * kMaxTransformedDim];
  float denominators[kMaxClasses];
  float transform[kMaxTransformedDim * kMaxQueryDim];
  const float* transitionMtx;  // dims[0] x dims[0], row-major, or null
};

void filterInit(FilterState& state, FilterStorage& storage);
bool filterAddClass(FilterState& state, int32_t label);
void filterSetProbability(FilterState& state, int32_t index, float value);
float filterGetProbability(const FilterState& state, int32_t index);
int32_t filterFindClassIndex(const FilterState& state, int32_t label);
int32_t filterGetClassAtIndex(const FilterState& state, int32_t index);
FilterRank filterGetIndexAtRank(FilterState& state, int32_t place);
bool filterHasClassInMask(const FilterState& state, int32_t mask);
float filterGetProbabilityOfMask(const FilterState& state, int32_t mask);
