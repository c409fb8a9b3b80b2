/*
 * Runs a table of change batches, each through a fresh shifter, and compares the final path,
 * section included.
 */
#include "podcasts/Source/Classes/Utility/BWIndexPathShifter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using T = BWResultsChangeType;
constexpr uint64_t kNone = BWIndexPathShifter::kNone;

// Holds the arguments of one processChangeAtIndexPath call, in the same order.
struct Change {
  std::optional<BWIndexPath> at;
  T type;
  std::optional<BWIndexPath> to;
};

// Takes the row first, the reverse of BWIndexPath's own order, so that cases in section 0 can
// leave the section out.
BWIndexPath path(size_t row, size_t section = 0) { return {section, row}; }

TEST(BWIndexPathShifterTest, FollowsTheRowThroughABatch) {
  struct Case {
    const char* name;
    BWIndexPath initial;
    std::vector<Change> changes;
    BWIndexPath expected;
  };
  // In "other move" the delete at 5 is past row 3 and the insert at 1 raises it to 4; in "other
  // move across" the delete at 1 lowers it to 2 and the insert at 5 is past it. The last inserts
  // in "delete the row" and "move of the row settles" must change nothing, as the result is
  // settled by then.
  const Case cases[] = {
      {"nothing", path(3), {}, path(3)},
      {"update", path(3), {{path(3), T::kUpdate, path(3)}}, path(3)},
      {"delete before", path(3), {{path(1), T::kDelete, std::nullopt}}, path(2)},
      {"delete after", path(3), {{path(5), T::kDelete, std::nullopt}}, path(3)},
      {"insert at", path(3), {{std::nullopt, T::kInsert, path(3)}}, path(4)},
      {"insert after", path(3), {{std::nullopt, T::kInsert, path(4)}}, path(3)},
      {"delete the row", path(3), {{path(3), T::kDelete, std::nullopt}, {std::nullopt, T::kInsert, path(0)}},
       path(kNone)},
      {"move of the row settles",
       path(3),
       {{path(0), T::kDelete, std::nullopt}, {path(3), T::kMove, path(7)}, {std::nullopt, T::kInsert, path(0)}},
       path(7)},
      {"other move", path(3), {{path(5), T::kMove, path(1)}}, path(4)},
      {"other move across", path(3), {{path(1), T::kMove, path(5)}}, path(2)},
      {"another section", path(3), {{path(0, 1), T::kDelete, std::nullopt}, {std::nullopt, T::kInsert, path(0, 1)}},
       path(3)},
      // An insert counts in the section of its new index path.
      {"insert in the followed section", path(2, 1), {{std::nullopt, T::kInsert, path(0, 1)}}, path(3, 1)},
      {"insert in section 0 only", path(2, 1), {{std::nullopt, T::kInsert, path(0, 0)}}, path(2, 1)},
  };
  for (const auto& c : cases) {
    BWIndexPathShifter shifter;
    shifter.setInitialIndexPath(c.initial);
    for (const auto& ch : c.changes) shifter.processChangeAtIndexPath(ch.at, ch.type, ch.to);
    EXPECT_EQ(shifter.shiftedIndexPath(), c.expected) << c.name;
  }
}

}  // namespace
