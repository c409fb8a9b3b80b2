// GXMotionStateFilter: cleans the coprocessor's motion states before they are
// recorded.
//
// The states are held as a time-ordered list of edges. Each insert walks the
// held edges and removes, by fixed rules, what cannot be real: a repeat of
// the previous type at the same lowest confidence; under 5 s of walking or
// running between more than 10 s of something else on each side; under 20 s
// of vehicle between more than 25 s of something else; under 15 s without a
// vehicle inside a drive; under 8 s of walking inside a run (all strict). An
// edge is released for recording once it starts more than 75 s before the
// newest edge, or before an end marker that flush() places at a time; the
// last released edge stays as the anchor of the next one. A disabled filter
// hands every state straight back. A state older than the newest held one
// clears the filter and is dropped.
//
// The walk keeps, per edge, the span of edges its rules read the last time
// they found nothing; only edges whose span a change reaches (an append, a
// removal, the end marker, the release at the front) are tried again, in the
// same order the full walk tries them.
//
// Types are the coprocessor's bit-coded ones (MVMotionContext::MotionType).
// No lock: the owner (the coprocessor motion state) uses it in its silo.
//
//   GXMotionStateFilter filter(true);
//   for (const auto& s : filter.insert(state)) record(s);
//   MotionState next;
//   if (filter.getNextPending(next)) armTimer(next.startTime + 75);
//   for (const auto& s : filter.flush(now)) record(s);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"

class GXMotionStateFilter {
 public:
  using MotionState = GXMotionCoprocessorInterface::MotionState;
  static constexpr double kReleaseAge = 75.0;
  static constexpr size_t kExcessiveSize = 300;

  struct Edge {
    MotionState state;
    bool released = false;    // handed out; now only the next segment's anchor
    bool isTerminal = false;  // the end marker of a flush; never handed out
  };
  using Edges = std::vector<Edge>;
  using Predicate = bool (*)(uint32_t type);

  // The edges one filter() call read, and what it erased; lo is -1 when the
  // call depended on reaching the front.
  struct Reach {
    std::ptrdiff_t lo = 0;
    size_t hi = 0;
    bool erased = false;
    size_t erasedFirst = 0;
    size_t erasedLast = 0;
    void note(std::ptrdiff_t index) {
      lo = std::min(lo, index);
      if (index >= 0) hi = std::max(hi, static_cast<size_t>(index));
    }
  };

  // A run of edges [first, last) of one list; last is the edge that ends it.
  class Segment {
   public:
    Segment(Edges& edges, size_t first, size_t last);
    // The same, noting every edge it and the segments made from it read.
    Segment(Edges& edges, size_t first, size_t last, Reach* reach);
    // The one-edge segments before first and from last on.
    Segment previous() const;
    Segment next() const;
    // Widens while the neighbouring edges' types satisfy `predicate`.
    Segment expanded(Predicate predicate) const;
    void erase();

    bool hasPrevious() const {
      note(static_cast<std::ptrdiff_t>(fFirst) - 1);
      return fFirst > 0;
    }
    bool hasNext() const {
      note(static_cast<std::ptrdiff_t>(fLast) + 1);
      return fLast + 1 < fEdges->size();
    }
    double start() const { return (*fEdges)[fFirst].state.startTime; }
    double duration() const { return (*fEdges)[fLast].state.startTime - start(); }
    uint32_t type() const { return (*fEdges)[fFirst].state.type; }
    uint32_t endType() const { return (*fEdges)[fLast].state.type; }
    int32_t lowestConfidence() const;
    size_t first() const { return fFirst; }
    size_t last() const { return fLast; }

   private:
    void note(std::ptrdiff_t index) const {
      if (fReach) fReach->note(index);
    }

    Edges* fEdges;
    size_t fFirst;
    size_t fLast;
    Reach* fReach = nullptr;
  };

  explicit GXMotionStateFilter(bool enabled);
  virtual ~GXMotionStateFilter();
  GXMotionStateFilter(const GXMotionStateFilter&) = delete;
  GXMotionStateFilter& operator=(const GXMotionStateFilter&) = delete;

  // The states released now, oldest first.
  std::vector<MotionState> insert(const MotionState& state);
  std::vector<MotionState> flush(double time);
  // The oldest edge neither released nor an end marker.
  bool getNextPending(MotionState& state) const;

  // True when it removed edges.
  virtual bool filter(Segment& segment);

  bool enabled() const { return fEnabled; }
  const Edges& edges() const { return fEdges; }
  // Tries every edge again on every change, as a check on the kept spans.
  void setFullWalkForTesting(bool full) { fFullWalk = full; }

  static bool hasPedestrianBits(uint32_t type) { return (type & 0x70u) != 0; }
  static bool hasVehicleBits(uint32_t type) { return (type & 0x7300u) != 0; }
  static bool isPedestrian(uint32_t type) { return type == 16 || type == 32 || type == 64; }
  static bool isVehicle(uint32_t type) {
    return type == 256 || type == 512 || type == 4096 || type == 8192 || type == 12288;
  }
  static bool isMovingOrWalking(uint32_t type) { return type == 4 || type == 16; }

 private:
  std::vector<MotionState> process();
  void filterAll();
  std::vector<MotionState> release();
  // Bookkeeping of the kept spans, beside every change of fEdges.
  void touchedFrom(size_t index);
  void erasedFront(size_t count);
  void erasedRange(size_t first, size_t last);
  void appended();

  bool fEnabled;
  bool fFullWalk = false;
  Edges fEdges;
  // Parallel to fEdges: the span each edge's last fruitless filter() read,
  // and whether it must be tried again.
  struct Span {
    std::ptrdiff_t lo = 0;
    size_t hi = 0;
  };
  std::vector<Span> fReach;
  std::vector<uint8_t> fDirty;
};
