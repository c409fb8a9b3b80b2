/*
 * Holds motion states as a time-ordered edge list, cuts out runs that match the rules in filter(),
 * and hands back edges once they are old enough. insert() and flush() change the tail and then go
 * through process(), which filters before it releases, because an edge already handed out can't be
 * withdrawn. A state lasts until the next edge starts, so the newest edge is not judged until
 * something follows it. fReach and fDirty run parallel to fEdges, so a change to the list needs
 * the matching bookkeeping call, or later walks skip edges whose answer has changed.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateFilter.h"

#include <algorithm>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
bool notPedestrianBits(uint32_t type) { return !GXMotionStateFilter::hasPedestrianBits(type); }
// Negates the exact list in isVehicle, not the mask in hasVehicleBits: 16384 carries a vehicle bit
// yet passes here, so a run widened with this predicate can take it in.
bool notVehicle(uint32_t type) { return !GXMotionStateFilter::isVehicle(type); }
}  // namespace

GXMotionStateFilter::Segment::Segment(Edges& edges, size_t first, size_t last)
    : fEdges(&edges), fFirst(first), fLast(last) {
  // The end edge must exist, since duration() and endType() read it; the list's last edge can
  // therefore end a segment but never lie inside one.
  GXASSERT(first < last && last < edges.size());
}

GXMotionStateFilter::Segment::Segment(Edges& edges, size_t first, size_t last, Reach* reach)
    : Segment(edges, first, last) {
  fReach = reach;
  note(static_cast<std::ptrdiff_t>(first));
  note(static_cast<std::ptrdiff_t>(last));
}

GXMotionStateFilter::Segment GXMotionStateFilter::Segment::previous() const {
  GXASSERT(fFirst > 0);
  return Segment(*fEdges, fFirst - 1, fFirst, fReach);
}

GXMotionStateFilter::Segment GXMotionStateFilter::Segment::next() const {
  GXASSERT(hasNext());
  return Segment(*fEdges, fLast, fLast + 1, fReach);
}

// Tests only the neighbours, not the types already inside. Going forward it stops at the list's
// last edge even if that matches, so the result still has an end edge.
GXMotionStateFilter::Segment GXMotionStateFilter::Segment::expanded(Predicate predicate) const {
  size_t first = fFirst;
  size_t last = fLast;
  while (first > 0 && predicate((*fEdges)[first - 1].state.type)) --first;
  while (last + 1 < fEdges->size() && predicate((*fEdges)[last].state.type)) ++last;
  // Where each side stopped: the edge that failed, or the end of the list.
  note(static_cast<std::ptrdiff_t>(first) - 1);
  // With five edges and last at 4 this notes 5, the index the next append takes, so touchedFrom(5)
  // makes the edge dirty again.
  note(static_cast<std::ptrdiff_t>(last) + 1);
  return Segment(*fEdges, first, last, fReach);
}

// Removes the run but keeps its end edge, so the state before it now lasts until that edge starts.
// The bounds are stale afterwards, which is why filter() returns right after calling this.
void GXMotionStateFilter::Segment::erase() {
  if (fReach) {
    fReach->erased = true;
    fReach->erasedFirst = fFirst;
    fReach->erasedLast = fLast;
  }
  fEdges->erase(fEdges->begin() + static_cast<std::ptrdiff_t>(fFirst),
                fEdges->begin() + static_cast<std::ptrdiff_t>(fLast));
}

int32_t GXMotionStateFilter::Segment::lowestConfidence() const {
  int32_t lowest = (*fEdges)[fFirst].state.confidence;
  for (size_t i = fFirst + 1; i < fLast; ++i) lowest = std::min(lowest, (*fEdges)[i].state.confidence);
  return lowest;
}

GXMotionStateFilter::GXMotionStateFilter(bool enabled) : fEnabled(enabled) {
  GXLOG("Generic", kGXLogStatus, "Enabled, %d\n", enabled ? 1 : 0);
}

GXMotionStateFilter::~GXMotionStateFilter() = default;

std::vector<GXMotionStateFilter::MotionState> GXMotionStateFilter::insert(const MotionState& state) {
  if (!fEnabled) return {state};
  if (!fEdges.empty() && fEdges.back().isTerminal) {
    // Must come before the pop, while the index still names the marker, so that answers which
    // relied on it are tried again.
    touchedFrom(fEdges.size() - 1);
    fEdges.pop_back();
    fReach.pop_back();
    fDirty.pop_back();
  }
  // The marker is gone by now, so only real states are compared: with a last state at 40 and a
  // marker at 100, a state at 60 is accepted. Equal times pass too.
  if (!fEdges.empty() && fEdges.back().state.startTime > state.startTime) {
    GXLOG("Generic", kGXLogWarning,
          "Time went backwards: Before - %f, Current - %f.  Clearing buffers and ignoring current entry.\n",
          fEdges.back().state.startTime, state.startTime);
    fEdges.clear();
    fReach.clear();
    fDirty.clear();
    return {};
  }
  fEdges.push_back(Edge{state, false, false});
  appended();
  return process();
}

std::vector<GXMotionStateFilter::MotionState> GXMotionStateFilter::flush(double time) {
  if (fEdges.empty()) return {};
  // Keeps the list in time order: a marker never lands before the last edge, and an existing one
  // never moves back.
  time = std::max(time, fEdges.back().state.startTime);
  if (fEdges.back().isTerminal) {
    touchedFrom(fEdges.size() - 1);
    fEdges.back().state.startTime = time;
  } else {
    // The marker copies the last state's type, so a blip still going on at the flush sees its own
    // kind at its end and is not removed as if something else had followed.
    Edge marker{fEdges.back().state, false, true};
    marker.state.startTime = time;
    fEdges.push_back(marker);
    appended();
  }
  return process();
}

bool GXMotionStateFilter::getNextPending(MotionState& state) const {
  for (const Edge& e : fEdges) {
    if (e.released || e.isTerminal) continue;
    state = e.state;
    return true;
  }
  return false;
}

std::vector<GXMotionStateFilter::MotionState> GXMotionStateFilter::process() {
  const size_t before = fEdges.size();
  const bool excessive = before > kExcessiveSize;
  double began = 0;
  if (excessive) {
    began = GXCommonGetMachContinuousTimeSeconds();
    GXLOG_ERROR("Excessive size detected, Begin Filter, Entries, %lu, Time, %lf\n", static_cast<unsigned long>(before),
                began);
  }
  filterAll();
  if (excessive) {
    const double now = GXCommonGetMachContinuousTimeSeconds();
    GXLOG_ERROR("Excessive size detected, End Filter, Entries, %lu, Time, %lf, Duration, %.6lf\n",
                static_cast<unsigned long>(fEdges.size()), now, now - began);
  }
  return release();
}

void GXMotionStateFilter::touchedFrom(size_t index) {
  // Whatever read an edge at or after index may now answer otherwise.
  for (size_t i = 0; i < fReach.size(); ++i)
    if (fReach[i].hi >= index) fDirty[i] = 1;
}

void GXMotionStateFilter::appended() {
  touchedFrom(fEdges.size() - 1);
  fReach.push_back(Span{});
  fDirty.push_back(1);
}

void GXMotionStateFilter::erasedFront(size_t count) {
  fReach.erase(fReach.begin(), fReach.begin() + static_cast<std::ptrdiff_t>(count));
  fDirty.erase(fDirty.begin(), fDirty.begin() + static_cast<std::ptrdiff_t>(count));
  const auto shift = static_cast<std::ptrdiff_t>(count);
  for (size_t i = 0; i < fReach.size(); ++i) {
    Span& r = fReach[i];
    // What read one of the removed edges, or the front itself, is stale.
    if (r.lo < shift) {
      fDirty[i] = 1;
    } else {
      r.lo -= shift;
      r.hi -= count;
    }
  }
}

// Edges before the gap keep their answer only if their span ended before it: after removing [4,
// 6), a span reaching 3 stays valid, while one reaching 4 is tried again.
void GXMotionStateFilter::erasedRange(size_t first, size_t last) {
  const auto from = static_cast<std::ptrdiff_t>(first);
  const auto to = static_cast<std::ptrdiff_t>(last);
  fReach.erase(fReach.begin() + from, fReach.begin() + to);
  fDirty.erase(fDirty.begin() + from, fDirty.begin() + to);
  // Every edge after the gap moved, so its span is stale too.
  std::fill(fDirty.begin() + from, fDirty.end(), uint8_t{1});
  touchedFrom(first);
}

void GXMotionStateFilter::filterAll() {
  if (fEdges.size() < 2) return;
  if (fFullWalk) {
    size_t i = 1;
    while (i + 1 < fEdges.size()) {
      Edge& e = fEdges[i];
      if (!e.released) {
        GXASSERT(!e.isTerminal);
        Segment g(fEdges, i, i + 1);
        if (filter(g)) {
          i = 1;
          continue;
        }
      }
      ++i;
    }
    // Leaves everything dirty, so a later walk by spans starts from no kept answers.
    fReach.assign(fEdges.size(), Span{});
    fDirty.assign(fEdges.size(), 1);
    return;
  }
  // Edges that are not dirty answered false on the list as it is, so the full
  // walk would pass them: start at the first dirty one, and after a removal at
  // the first one it made dirty.
  const auto nextDirty = [this](size_t from) {
    return static_cast<size_t>(std::find(fDirty.begin() + static_cast<std::ptrdiff_t>(from), fDirty.end(), uint8_t{1}) -
                               fDirty.begin());
  };
  size_t i = nextDirty(1);
  while (i + 1 < fEdges.size()) {
    Edge& e = fEdges[i];
    if (e.released) {
      i = nextDirty(i + 1);
      continue;
    }
    GXASSERT(!e.isTerminal);
    Reach reach{static_cast<std::ptrdiff_t>(i), i + 1};
    Segment g(fEdges, i, i + 1, &reach);
    const size_t before = fEdges.size();
    if (filter(g)) {
      // filter() is virtual, and an override may remove edges other than through one
      // Segment::erase. The spans are patched only when the recorded range accounts for the whole
      // change in size; otherwise all are reset.
      if (reach.erased && before - fEdges.size() == reach.erasedLast - reach.erasedFirst) {
        erasedRange(reach.erasedFirst, reach.erasedLast);
      } else {
        fReach.assign(fEdges.size(), Span{});
        fDirty.assign(fEdges.size(), 1);
      }
      i = nextDirty(1);
      continue;
    }
    fReach[i] = Span{reach.lo, reach.hi};
    fDirty[i] = 0;
    i = nextDirty(i + 1);
  }
}

std::vector<GXMotionStateFilter::MotionState> GXMotionStateFilter::release() {
  std::vector<MotionState> out;
  if (fEdges.empty()) return out;
  const double cutoff = fEdges.back().state.startTime - kReleaseAge;
  while (true) {
    auto it = std::find_if(fEdges.begin(), fEdges.end(), [](const Edge& e) { return !e.released; });
    // Starts 0, 30 and 120 give a cutoff of 45: 0 is released, then 30 is released and 0 erased,
    // and 120 stops the loop. The newest edge is never below the cutoff, so the list never empties
    // here.
    if (it == fEdges.end() || it->state.startTime >= cutoff) break;
    if (!it->isTerminal) out.push_back(it->state);
    // Only the newest released edge stays, as the next segment's anchor.
    const auto count = static_cast<size_t>(it - fEdges.begin());
    it = fEdges.erase(fEdges.begin(), it);
    it->released = true;
    if (count > 0) erasedFront(count);
  }
  return out;
}

bool GXMotionStateFilter::filter(Segment& g) {
  GXASSERT(g.hasPrevious());
  // 1. A repeat of the previous type.
  {
    const Segment before = g.previous();
    if (before.type() == g.type() && before.lowestConfidence() == g.lowestConfidence()) {
      g.erase();
      return true;
    }
  }
  const uint32_t type = g.type();
  // 2. A pedestrian blip.
  if (hasPedestrianBits(type)) {
    const Segment x = g.expanded(&isPedestrian);
    if (x.hasPrevious() && x.hasNext() && !hasPedestrianBits(x.previous().type()) &&
        !hasPedestrianBits(x.endType())) {
      const Segment b = x.previous().expanded(&notPedestrianBits);
      const Segment a = x.next().expanded(&notPedestrianBits);
      // Type 1 at 0, 16 at 12, 1 at 15 and an end edge at 30 give 12, 3 and 15 seconds, so the 16
      // goes. The walk then restarts, and rule 1 drops the 1 at 15 if its confidence matches.
      if (b.duration() > 10 && x.duration() < 5 && a.duration() > 10) {
        Segment(x).erase();
        return true;
      }
    }
  }
  // 3. A vehicle blip.
  if (hasVehicleBits(type)) {
    const Segment x = g.expanded(&isVehicle);
    if (x.hasPrevious() && x.hasNext() && !hasVehicleBits(x.previous().type()) && !hasVehicleBits(x.endType())) {
      const Segment b = x.previous().expanded(&notVehicle);
      const Segment a = x.next().expanded(&notVehicle);
      if (b.duration() > 25 && x.duration() < 20 && a.duration() > 25) {
        Segment(x).erase();
        return true;
      }
    }
  }
  // 4. A gap in a drive (X's end edge is what follows it).
  if (!hasVehicleBits(type)) {
    // The run can also stop at the list's last edge, so the end type is checked to be sure the
    // drive resumed. Unlike rules 2 and 3, the lengths on either side don't matter: 4096 at 0, 1
    // at 100 and 4096 at 110 is enough.
    const Segment x = g.expanded(&notVehicle);
    if (x.hasPrevious() && hasVehicleBits(x.previous().type()) && x.duration() < 15 &&
        hasVehicleBits(x.endType())) {
      Segment(x).erase();
      return true;
    }
  }
  // 5. Walking inside a run.
  if (isMovingOrWalking(type)) {
    const Segment x = g.expanded(&isMovingOrWalking);
    // Both neighbours must be exactly 64: 64 at 0, 16 at 20 and 64 at 26 makes a 6 second run,
    // which is removed.
    if (x.hasPrevious() && x.previous().type() == 64 && x.duration() < 8 && x.endType() == 64) {
      Segment(x).erase();
      return true;
    }
  }
  return false;
}
