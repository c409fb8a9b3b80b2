/*
 * Feeds the motion state filter hand-written sequences and seeded random streams, and checks which
 * states come out and which stay held. States enter through insert, which may hand back older
 * states that are now ready; flush hands back more for a later time without adding a state. The
 * sequence tests collect both outputs in one list, so removal and release are judged together. The
 * last test drives two filters in step, one of them forced to the full walk, and stops at the
 * first difference in what they return or hold.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

using ::testing::HasSubstr;
using MotionState = GXMotionStateFilter::MotionState;

constexpr uint32_t kStatic = 2, kMoving = 4, kWalking = 16, kRunning = 64, kCycling = 128, kDriving = 4096;

// Fields not set here are zero. The default confidence of 1 matters: a later state of the same
// type at 1 counts as a repeat, at 2 it does not.
MotionState state(uint32_t type, double start, int32_t confidence = 1) {
  MotionState s{};
  s.type = type;
  s.startTime = start;
  s.confidence = confidence;
  return s;
}

// (type, start) of what was released.
std::vector<std::pair<uint32_t, double>> released(const std::vector<MotionState>& states) {
  std::vector<std::pair<uint32_t, double>> out;
  for (const auto& s : states) out.emplace_back(s.type, s.startTime);
  return out;
}

// An enabled filter plus everything it has released so far, in release order, whether an insert or
// a flush released it.
struct Filtered {
  GXMotionStateFilter filter{true};
  std::vector<MotionState> out;
  void insert(const MotionState& s) {
    for (const auto& r : filter.insert(s)) out.push_back(r);
  }
  void flush(double t) {
    for (const auto& r : filter.flush(t)) out.push_back(r);
  }
};

TEST(GXMotionStateFilter, DisabledHandsEveryStateStraightBack) {
  GXLogCapture log;
  GXMotionStateFilter filter(false);
  EXPECT_THAT(log.text(), HasSubstr("Enabled, 0"));
  // The times step back and then repeat, which an enabled filter would not simply pass through.
  // Disabled, it returns each state at once and holds no edge, so the later flush has nothing to
  // give.
  for (double t : {10.0, 5.0, 5.0}) {
    const auto out = filter.insert(state(kWalking, t));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].startTime, t);
  }
  EXPECT_TRUE(filter.edges().empty());
  EXPECT_TRUE(filter.flush(100).empty());
}

// Each sequence ends with a flush far enough ahead to release everything.
TEST(GXMotionStateFilter, ImplausibleSegmentsAreRemovedBeforeRelease) {
  struct Case {
    const char* name;
    std::vector<MotionState> states;
    std::vector<std::pair<uint32_t, double>> kept;
  };
  // A state lasts until the next one starts. In the first case walking lasts 63 - 60 = 3 s and is
  // removed; the static at 63 then repeats the static at 0 with confidence 1 and goes too. Cases
  // that close with confidence 2 keep their last state, because a higher confidence is not a
  // repeat. The pairs around a limit, such as 7 s and 8 s of walking in a run, pin the comparison
  // as strict.
  const Case cases[] = {
      {"walking blip in a stationary spell",
       {state(kStatic, 0), state(kWalking, 60), state(kStatic, 63)},
       {{kStatic, 0}}},
      {"the stretch before lasts only 8 s",
       {state(kStatic, 0), state(kWalking, 8), state(kStatic, 11)},
       {{kStatic, 0}, {kWalking, 8}, {kStatic, 11}}},
      {"a 5 s blip stays",
       {state(kStatic, 0), state(kWalking, 60), state(kStatic, 65)},
       {{kStatic, 0}, {kWalking, 60}, {kStatic, 65}}},
      {"a stop inside a drive",
       {state(kDriving, 0), state(kStatic, 30), state(kDriving, 40, 2)},
       {{kDriving, 0}, {kDriving, 40}}},
      {"a 15 s stop stays",
       {state(kDriving, 0), state(kStatic, 30), state(kDriving, 45, 2)},
       {{kDriving, 0}, {kStatic, 30}, {kDriving, 45}}},
      {"a vehicle blip between cycling",
       {state(kCycling, 0), state(kDriving, 30), state(kCycling, 45, 2)},
       {{kCycling, 0}, {kCycling, 45}}},
      {"7 s of walking inside a run",
       {state(kRunning, 0), state(kWalking, 60), state(kRunning, 67, 2)},
       {{kRunning, 0}, {kRunning, 67}}},
      {"8 s of walking inside a run stays",
       {state(kRunning, 0), state(kWalking, 60), state(kRunning, 68, 2)},
       {{kRunning, 0}, {kWalking, 60}, {kRunning, 68}}},
      {"moving counts as walking inside a run",
       {state(kRunning, 0), state(kMoving, 60), state(kWalking, 62), state(kRunning, 65, 2)},
       {{kRunning, 0}, {kRunning, 65}}},
      {"a repeat at the same lowest confidence",
       {state(kWalking, 0), state(kWalking, 20), state(kWalking, 40, 2)},
       {{kWalking, 0}, {kWalking, 40}}},
      {"equal start times are both accepted",
       {state(kStatic, 0), state(kCycling, 0), state(kWalking, 30)},
       {{kStatic, 0}, {kCycling, 0}, {kWalking, 30}}},
  };
  for (const Case& c : cases) {
    Filtered r;
    for (const auto& s : c.states) r.insert(s);
    // 1000 s past the last start is far beyond the 75 s holding time, so the last state comes out
    // as well.
    r.flush(c.states.back().startTime + 1000);
    EXPECT_EQ(released(r.out), c.kept) << c.name;
  }
}

// Age is counted from a state's start to the newest start or the flush time, and must exceed 75 s.
// At 75 the static from 0 still waits; at 75.5 it leaves, while walking from 60 is 15.5 s old and
// becomes the next pending state.
TEST(GXMotionStateFilter, ReleasesOnlyWhatIsMoreThanSeventyFiveSecondsOld) {
  Filtered r;
  r.insert(state(kStatic, 0));
  r.insert(state(kWalking, 60));
  EXPECT_TRUE(r.out.empty());
  MotionState pending{};
  ASSERT_TRUE(r.filter.getNextPending(pending));
  EXPECT_EQ(pending.startTime, 0);
  r.insert(state(kRunning, 75));  // exactly 75 s: not yet
  EXPECT_TRUE(r.out.empty());
  r.insert(state(kCycling, 75.5));
  EXPECT_EQ(released(r.out), (std::vector<std::pair<uint32_t, double>>{{kStatic, 0}}));
  ASSERT_TRUE(r.filter.getNextPending(pending));
  EXPECT_EQ(pending.type, kWalking);
  // The flush releases the last real state once it is old enough, never the marker.
  r.flush(100);
  // At 100 the walking state is 40 s old, so the count stays at 1.
  EXPECT_EQ(r.out.size(), 1u);
  r.flush(10000);
  EXPECT_EQ(released(r.out).back(), std::make_pair(kCycling, 75.5));
  EXPECT_EQ(r.out.size(), 4u);
  EXPECT_FALSE(r.filter.getNextPending(pending));
  // Released edges may stay in the list with their flag set, so a second flush must not hand them
  // out again.
  r.flush(20000);
  EXPECT_EQ(r.out.size(), 4u);
  ASSERT_FALSE(r.filter.edges().empty());
  EXPECT_TRUE(r.filter.edges().back().isTerminal);
  EXPECT_TRUE(r.filter.edges().front().released);
  // The next insert replaces the marker.
  r.insert(state(kStatic, 20001));
  EXPECT_FALSE(r.filter.edges().back().isTerminal);
}

// The comparison is with the newest held state: 120 lies after 100 but before 150, so it still
// counts as backwards. The two held states are lost unreleased, and 120 does not start a new
// history.
TEST(GXMotionStateFilter, AStateFromThePastClearsTheFilterAndIsDropped) {
  GXLogCapture log;
  Filtered r;
  r.insert(state(kStatic, 100));
  r.insert(state(kWalking, 150));
  r.insert(state(kRunning, 120));
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.filter.edges().empty());
  EXPECT_THAT(log.text(), HasSubstr("Time went backwards: Before - 150.000000, Current - 120.000000."));
  EXPECT_TRUE(r.filter.flush(1000).empty());
}

TEST(GXMotionStateFilter, ExcessiveSizeIsReportedAndProcessingGoesOn) {
  GXLogCapture log;
  Filtered r;
  // 302 states 0.1 s apart span 30.1 s, so none is old enough to leave and the list keeps growing.
  // Alternating two types keeps neighbours from being repeats.
  for (int i = 0; i < 302; ++i) r.insert(state(i % 2 ? kCycling : kStatic, i * 0.1));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Excessive size detected, Begin Filter, Entries, 301"));
  EXPECT_THAT(text, HasSubstr("Excessive size detected, End Filter, Entries,"));
}

// The kept spans against the full walk: the same releases and the same held
// edges after every insert and flush, over seeded random streams that mix
// every type group, threshold durations, bursts of short edges (over 300
// held), flushes and the occasional step back in time.
TEST(GXMotionStateFilter, TryingOnlyWhatAChangeReachesMatchesTheFullWalk) {
  const uint32_t types[] = {0,    1,    2,     4,     12,    16,    32,    64,     128,    256,    512,   4096,
                            4128, 8192, 12288, 16384, 65664, 196608, 397312, 589888, 720912, 786448, 851980};
  // Values on and beside the limits, such as 5, 8, 10 and 15, with 74.9, 75 and 76 around the
  // release age.
  const double spans[] = {0, 0.5, 3, 5, 7, 8, 10, 15, 20, 25, 30, 60, 74.9, 75, 76};
  using Held = std::tuple<uint32_t, double, int32_t, bool, bool>;
  // Held edges are compared with their flags, since two filters could release the same states for
  // a while after their lists had drifted apart.
  const auto held = [](const GXMotionStateFilter& f) {
    std::vector<Held> out;
    for (const auto& e : f.edges())
      out.emplace_back(e.state.type, e.state.startTime, e.state.confidence, e.released, e.isTerminal);
    return out;
  };
  const auto states = [](const std::vector<MotionState>& v) {
    std::vector<std::tuple<uint32_t, double, int32_t>> out;
    for (const auto& s : v) out.emplace_back(s.type, s.startTime, s.confidence);
    return out;
  };
  GXLogCapture log;
  size_t largest = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    // Some streams keep to a few types so that runs and blips form often.
    const size_t palette = seed % 3 == 0 ? 4 : std::size(types);
    std::vector<uint32_t> chosen(types, types + std::size(types));
    std::shuffle(chosen.begin(), chosen.end(), rng);
    chosen.resize(palette);
    GXMotionStateFilter fast(true), full(true);
    full.setFullWalkForTesting(true);
    double t = 0;
    const bool bursty = seed % 5 == 0;
    for (int step = 0; step < (bursty ? 700 : 400); ++step) {
      // Flushes are rarer in bursty streams, 1 pick in 100 against 8, so the list has time to
      // grow.
      const unsigned pick = rng() % 100;
      std::vector<MotionState> a, b;
      if (pick < (bursty ? 1u : 8u)) {
        // Up to 3 * 76 = 228 s ahead. The stream's own time does not move, so a later insert may
        // start before this flush time.
        const double at = t + spans[rng() % std::size(spans)] * (rng() % 4);
        a = fast.flush(at);
        b = full.flush(at);
      } else {
        if (pick == 8 && t > 10 && !bursty) {
          t -= 5;  // back in time: both clear
        } else if (bursty && step < 600) {
          // Steps of 0, 0.1 or 0.2 s average 0.1 s, so 600 of them take about 60 s, inside the
          // holding time. The last 100 steps use normal spans and let the crowded list drain.
          t += 0.1 * (rng() % 3);  // a burst of short edges
        } else {
          t += spans[rng() % std::size(spans)] + (rng() % 2 ? 0.25 : 0);
        }
        const MotionState s = state(chosen[rng() % chosen.size()], t, static_cast<int32_t>(rng() % 4));
        a = fast.insert(s);
        b = full.insert(s);
      }
      ASSERT_EQ(states(a), states(b)) << "seed " << seed << " step " << step;
      ASSERT_EQ(held(fast), held(full)) << "seed " << seed << " step " << step;
      largest = std::max(largest, fast.edges().size());
      // Zeroed so that the start times can be compared even when neither call fills them in.
      MotionState pa{}, pb{};
      ASSERT_EQ(fast.getNextPending(pa), full.getNextPending(pb));
      EXPECT_EQ(pa.startTime, pb.startTime);
    }
  }
  // The streams did reach the sizes that are reported.
  EXPECT_GT(largest, GXMotionStateFilter::kExcessiveSize);
}

}  // namespace
