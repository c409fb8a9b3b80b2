// MVQueue<T, N>: the motion library's fixed-capacity ring queue over storage
// for N elements held inline (the owner's fixed array), never allocating.
//
// Contract:
//  - push stores after the newest element; on a full queue the oldest one is
//    overwritten and the head moves on.
//  - operator[](i) is element i from the oldest. The check is i below the
//    capacity, not below the size: an index between the size and the
//    capacity reads the stale slot silently; one at or above the capacity is
//    reported (library check) and read modulo the capacity, inside the
//    storage.
//  - clear (reset) sends head and tail back to the start and the size to 0;
//    the storage keeps its old values.
//  - setCapacity(n) expects an empty queue (reported otherwise; the capacity
//    then stays); a nonzero n up to N becomes the capacity, 0 leaves it. A
//    value above N is reported and clamped to N.
//  - deepCopy clears this queue and pushes the other's elements oldest first;
//    differing capacities are reported and the newest elements that fit kept.
//  - A plain value; no locking.
//
//   MVQueue<bool, 12> votes;
//   votes.setCapacity(3);
//   votes.push(true);
#pragma once

#include <array>
#include <cstddef>

#include "geofixd/Quillet/MVLibraryCheck.h"

template <typename T, size_t N>
class MVQueue {
 public:
  static_assert(N > 0, "a queue holds at least one element");

  void push(const T& value) {
    fData[fTail] = value;
    fTail = fTail + 1 == fCapacity ? 0 : fTail + 1;
    if (fSize < fCapacity)
      ++fSize;
    else
      fHead = fTail;
  }

  const T& operator[](size_t i) const {
    MV_CHECK(i < fCapacity, "i,%zu,capacity,%zu.", i, fCapacity);
    return fData[slot(i)];
  }
  T& operator[](size_t i) {
    MV_CHECK(i < fCapacity, "i,%zu,capacity,%zu.", i, fCapacity);
    return fData[slot(i)];
  }

  // Element i from the oldest for an index the caller has checked against
  // the capacity (the transform's inner reads).
  const T& atChecked(size_t i) const { return fData[slot(i)]; }

  size_t getNumSamples() const { return fSize; }
  size_t size() const { return fSize; }
  size_t capacity() const { return fCapacity; }
  static constexpr size_t storageSize() { return N; }
  bool empty() const { return fSize == 0; }
  bool full() const { return fSize == fCapacity; }
  const T& back() const { return (*this)[fSize == 0 ? 0 : fSize - 1]; }

  void clear() {
    fHead = 0;
    fTail = 0;
    fSize = 0;
  }
  void reset() { clear(); }

  void setCapacity(size_t n) {
    MV_CHECK_AS(fSize == 0 && fHead == 0 && fHead == fTail, "fSize == 0 && fDataT == fHead && fHead == fTail",
                "size,%zu,buffer,%p,head,%p,tail,%p.", fSize,
             static_cast<const void*>(fData.data()), static_cast<const void*>(&fData[fHead]),
             static_cast<const void*>(&fData[fTail]));
    if (fSize != 0 || n == 0) return;
    MV_CHECK(n <= N, "capacity,%zu,storage,%zu.", n, N);
    fCapacity = n <= N ? n : N;
    clear();
  }

  template <size_t M>
  void deepCopy(const MVQueue<T, M>& rhs) {
    clear();
    MV_CHECK(rhs.capacity() == capacity(), "capacity,%zu,%zu.", rhs.capacity(), capacity());
    if (rhs.size() <= fCapacity) {  // all of it fits: one copy, oldest at the start
      rhs.copyOut(0, rhs.size(), fData.data());
      fSize = rhs.size();
      fTail = fSize == fCapacity ? 0 : fSize;
      return;
    }
    for (size_t i = 0; i < rhs.size(); ++i) push(rhs[i]);
  }

  // The storage itself, for owners that walk it whole.
  const T* data() const { return fData.data(); }

  // Calls f(element) for every element, oldest first, over the storage's one
  // or two contiguous runs (no per-element index arithmetic or check);
  // forEachRun calls f(first, count) for each run.
  // Copies elements start .. start + count - 1 (from the oldest) to `out`;
  // the caller keeps start + count within the size.
  void copyOut(size_t start, size_t count, T* out) const {
    size_t at = fHead + start;
    if (at >= fCapacity) at -= fCapacity;
    const size_t first = fCapacity - at < count ? fCapacity - at : count;
    for (size_t i = 0; i < first; ++i) out[i] = fData[at + i];
    for (size_t i = first; i < count; ++i) out[i] = fData[i - first];
  }

  template <typename F>
  void forEachRun(F&& f) const {
    const size_t first = fCapacity - fHead < fSize ? fCapacity - fHead : fSize;
    if (first > 0) f(&fData[fHead], first);
    if (fSize > first) f(&fData[0], fSize - first);
  }
  template <typename F>
  void forEach(F&& f) const {
    const size_t first = fCapacity - fHead < fSize ? fCapacity - fHead : fSize;
    for (size_t i = 0; i < first; ++i) f(fData[fHead + i]);
    for (size_t i = 0; i < fSize - first; ++i) f(fData[i]);
  }

 private:
  size_t slot(size_t i) const {
    const size_t k = fCapacity - fHead;  // slots from the head to the end
    if (i < k) return fHead + i;
    if (i < fCapacity) return i - k;
    return (fHead + i) % fCapacity;
  }

  std::array<T, N> fData{};
  size_t fHead = 0;  // the oldest element
  size_t fTail = 0;  // where the next one goes
  size_t fCapacity = N;
  size_t fSize = 0;
};
