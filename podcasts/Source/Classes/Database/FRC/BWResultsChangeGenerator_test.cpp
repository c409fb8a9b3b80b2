#include "podcasts/Source/Classes/Database/FRC/BWResultsChangeGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "podcasts/Source/Classes/Database/FRC/BWResultsTestSupport.h"

namespace {

using namespace bw_testing;
using List = BWResultsChangeGenerator::List;

struct Case {
  const char* name;
  List existing, updated;
  std::vector<std::string> changes;  // in any order: inserts have none
};

List list(std::initializer_list<const char*> texts) { return strings(texts); }

TEST(BWResultsChangeGeneratorTest, ChangesBetweenTwoSnapshots) {
  const Case cases[] = {
      {"absent old list", std::nullopt, list({"A", "B"}), {}},
      {"absent new list", list({"A"}), std::nullopt, {}},
      {"both empty", list({}), list({}), {}},
      {"unchanged", list({"A", "B", "C"}), list({"A", "B", "C"}),
       {"update A (4,0) (4,0)", "update B (4,1) (4,1)", "update C (4,2) (4,2)"}},
      {"rotation", list({"A", "B", "C"}), list({"B", "C", "A"}),
       {"move B (4,1) (4,0)", "move C (4,2) (4,1)", "move A (4,0) (4,2)"}},
      {"insert in between", list({"A", "B"}), list({"A", "C", "B"}),
       {"insert C - (4,1)", "update A (4,0) (4,0)", "move B (4,1) (4,2)"}},
      {"duplicate leaves", list({"A", "A"}), list({"A"}), {"delete A (4,1) -", "update A (4,0) (4,0)"}},
      {"duplicate comes", list({"A"}), list({"A", "A"}), {"insert A - (4,1)", "update A (4,0) (4,0)"}},
      {"all go", list({"A", "B"}), list({}), {"delete A (4,0) -", "delete B (4,1) -"}},
      {"all new", list({}), list({"A", "B"}), {"insert A - (4,0)", "insert B - (4,1)"}},
  };
  for (const auto& c : cases) {
    RecordingDelegate d;
    BWResultsChangeGenerator g(&d);
    g.generateChangesForExistingObjects(c.existing, c.updated, 4);
    auto got = d.lines, want = c.changes;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.name;
    // Deletes first, then inserts, then moves and updates in new-row order.
    if (c.name == std::string("insert in between")) {
      EXPECT_EQ(d.lines, c.changes);
    }
  }
}

TEST(BWResultsChangeGeneratorTest, EqualButDistinctObjectsAreOneRowAndLibraryObjectsGoByIdentity) {
  RecordingDelegate d;
  BWResultsChangeGenerator g(&d);
  // Two distinct values, equal: an update, not a delete and an insert.
  g.generateChangesForExistingObjects(std::vector<BWResultsObject>{plat::Value::string("A")},
                                      std::vector<BWResultsObject>{plat::Value::string("A")}, 0);
  EXPECT_EQ(d.lines, (std::vector<std::string>{"update A (0,0) (0,0)"}));
  // Placeholders are never equal to one another.
  d.lines.clear();
  g.generateChangesForExistingObjects(std::vector<BWResultsObject>{BWResultsObject::placeholder()},
                                      std::vector<BWResultsObject>{BWResultsObject::placeholder()}, 0);
  std::sort(d.lines.begin(), d.lines.end());
  EXPECT_EQ(d.lines, (std::vector<std::string>{"delete added-row (0,0) -", "insert added-row - (0,0)"}));
}

// Applied to the old rows, a batch gives the new ones: every old row is
// deleted, moved or updated exactly once, every new row inserted, moved to or
// updated exactly once, and each holds the object that belongs there. Every
// pair of lists of up to four rows over two objects, duplicates included.
TEST(BWResultsChangeGeneratorTest, EveryBatchTurnsTheOldRowsIntoTheNewOnes) {
  struct Recorder : BWResultsChangeGeneratorDelegate {
    void generatorDidChangeObject(BWResultsChangeGenerator&, const BWResultsObject& o, std::optional<BWIndexPath> at,
                                  BWResultsChangeType t, std::optional<BWIndexPath> to) override {
      changes.push_back({o, at, t, to});
    }
    struct Change {
      BWResultsObject object;
      std::optional<BWIndexPath> at;
      BWResultsChangeType type;
      std::optional<BWIndexPath> to;
    };
    std::vector<Change> changes;
  };
  std::vector<std::vector<BWResultsObject>> lists;
  for (size_t length = 0; length <= 4; ++length)
    for (unsigned bits = 0; bits < (1u << length); ++bits) {
      std::vector<BWResultsObject> l;
      for (size_t i = 0; i < length; ++i) l.emplace_back(plat::Value::string((bits >> i) & 1 ? "B" : "A"));
      lists.push_back(std::move(l));
    }
  auto print = [](const std::vector<BWResultsObject>& l) {
    std::string out;
    for (const auto& o : l) out += text(o);
    return "[" + out + "]";
  };
  for (const auto& e : lists)
    for (const auto& n : lists) {
      SCOPED_TRACE(print(e) + " -> " + print(n));
      Recorder r;
      BWResultsChangeGenerator(&r).generateChangesForExistingObjects(e, n, 0);
      std::vector<int> oldUses(e.size()), newUses(n.size());
      std::vector<BWResultsObject> rows(n.size());
      for (const auto& c : r.changes) {
        if (c.type != BWResultsChangeType::kInsert) {
          ASSERT_TRUE(c.at && c.at->row < e.size());
          ++oldUses[c.at->row];
        }
        if (c.type == BWResultsChangeType::kDelete) continue;
        ASSERT_TRUE(c.to && c.to->row < n.size());
        ++newUses[c.to->row];
        rows[c.to->row] = c.type == BWResultsChangeType::kInsert ? c.object : e[c.at->row];
      }
      EXPECT_EQ(oldUses, std::vector<int>(e.size(), 1));
      EXPECT_EQ(newUses, std::vector<int>(n.size(), 1));
      EXPECT_EQ(print(rows), print(n));
    }
}

TEST(BWResultsChangeGeneratorTest, NearestDuplicatePairsFirst) {
  std::vector<BWIndexPath> paths{{0, 1}, {0, 5}, {0, 9}};
  EXPECT_EQ(BWResultsChangeGenerator::closestIndexPathToRow(6, paths), 1u);
  EXPECT_EQ(BWResultsChangeGenerator::closestIndexPathToRow(3, paths), 0u);  // 1 and 5 equally near: the first
  EXPECT_EQ(BWResultsChangeGenerator::closestIndexPathToRow(100, paths), 2u);
}

TEST(BWResultsControllerTest, TheBaseAnswersEmptyAndNotFound) {
  BWResultsController base;
  EXPECT_EQ(base.indexOfObject(plat::Value::string("A")), 9223372036854775807ull);
  EXPECT_EQ(base.numberOfObjects(), 0u);
  EXPECT_FALSE(base.hasObjects());
  EXPECT_FALSE(base.allObjects());
  EXPECT_FALSE(base.objectAtIndex(0));
  base.setTitle("Shows");
  EXPECT_EQ(base.description(), "Section: Shows (0)");
}

}  // namespace
