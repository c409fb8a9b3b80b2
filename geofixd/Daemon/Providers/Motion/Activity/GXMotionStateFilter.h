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
// Types are the coprocessor's bit-coded ones (MVMotionContext::MotionType).
// No lock: the owner (the coprocessor motion state) uses it in its silo.
//
//   GXMotionStateFilter filter(true);
//   for (const auto& s : filter.insert(state)) record(s);
//   MotionState next;
//   if (filter.getNextPending(next)) armTimer(next.startTime + 75);
//   for (const auto& s : filter.flush(now)) record(s);
#pragma once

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

  // A run of edges [first, last) of one list; last is the edge that ends it.
  class Segment {
   public:
    Segment(Edges& edges, size_t first, size_t last);
    // The one-edge segments before first and from last on.
    Segment previous() const;
    Segment next() const;
    // Widens while the neighbouring edges' types satisfy `predicate`.
    Segment expanded(Predicate predicate) const;
    void erase();

    bool hasPrevious() const { return fFirst > 0; }
    bool hasNext() const { return fLast + 1 < fEdges->size(); }
    double start() const { return (*fEdges)[fFirst].state.startTime; }
    double duration() const { return (*fEdges)[fLast].state.startTime - start(); }
    uint32_t type() const { return (*fEdges)[fFirst].state.type; }
    uint32_t endType() const { return (*fEdges)[fLast].state.type; }
    int32_t lowestConfidence() const;
    size_t first() const { return fFirst; }
    size_t last() const { return fLast; }

   private:
    Edges* fEdges;
    size_t fFirst;
    size_t fLast;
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

  bool fEnabled;
  Edges fEdges;
};
