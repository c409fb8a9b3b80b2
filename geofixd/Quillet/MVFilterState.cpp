/*
 * Keeps labels, probabilities and a cached ranking in storage the caller owns, where one index
 * names the same class in labels and probabilities. filterInit has to run first and the storage
 * must outlive the state, which only points to it. Setting a probability just clears the sorted
 * flag; the sorting waits for the next rank query.
 */
#include "geofixd/Quillet/MVFilterState.h"

#include "geofixd/Quillet/MVArrayStatistics.h"

namespace {

// True when the candidate should come before the best so far. The index settles equal
// probabilities, so 0.4, 0.4, 0.2 ranks as 0, 1, 2 whether or not the sort is stable.
bool ranksAbove(const void* best, const void* candidate) {
  const auto* b = static_cast<const FilterRank*>(best);
  const auto* c = static_cast<const FilterRank*>(candidate);
  return c->probability > b->probability || (c->probability == b->probability && c->index < b->index);
}

}  // namespace

void filterInit(FilterState& state, FilterStorage& storage) {
  state.sorted = false;
  state.storage = &storage;
  // Without the lower bound a negative capacity would become a huge size_t; the upper bound is the
  // length of the arrays.
  const int32_t capacity = storage.capacity < 0 ? 0 : (storage.capacity > kMaxClasses ? kMaxClasses : storage.capacity);
  state.labels = MVClassifierFlagList(std::span<int32_t>(storage.labels, static_cast<size_t>(capacity)));
}

bool filterAddClass(FilterState& state, int32_t label) { return state.labels.push(label); }

void filterSetProbability(FilterState& state, int32_t index, float value) {
  state.sorted = false;
  if (value == -1.0f || index < 0 || index >= state.count()) return;
  state.storage->probabilities[index] = value;
}

float filterGetProbability(const FilterState& state, int32_t index) {
  return index >= 0 && index < state.count() ? state.storage->probabilities[index] : 0.0f;
}

int32_t filterFindClassIndex(const FilterState& state, int32_t label) {
  for (int32_t i = 0; i < state.count(); ++i)
    if (state.labels[i] == label) return i;
  return -1;
}

int32_t filterGetClassAtIndex(const FilterState& state, int32_t index) {
  return index >= 0 && index < state.count() ? state.labels[index] : 0;
}

FilterRank filterGetIndexAtRank(FilterState& state, int32_t place) {
  const int32_t n = state.count();
  // With no classes the clamping below would end at place -1.
  if (n == 0) return {-1, 0.0f};
  FilterStorage& s = *state.storage;
  if (!state.sorted) {
    for (int32_t i = 0; i < n; ++i) s.ranking[i] = {i, s.probabilities[i]};
    MVSelectionSort(s.ranking, sizeof(FilterRank), static_cast<size_t>(n), ranksAbove);
    state.sorted = true;
  }
  if (place < 0) place = 0;
  if (place >= n) place = n - 1;
  return s.ranking[place];
}

bool filterHasClassInMask(const FilterState& state, int32_t mask) { return state.labels.anyBitSet(mask); }

float filterGetProbabilityOfMask(const FilterState& state, int32_t mask) {
  // A label counts once if it shares a bit with the mask: labels 1, 2, 4 at 0.5, 0.3, 0.2 give 0.7
  // for mask 5.
  float sum = 0;
  for (int32_t i = 0; i < state.count(); ++i)
    if ((state.labels[i] & mask) != 0) sum += state.storage->probabilities[i];
  return sum;
}
