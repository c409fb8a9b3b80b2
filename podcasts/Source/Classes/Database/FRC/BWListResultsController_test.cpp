/*
 * Checks the list controller alone and then as a child of a composite, where each child is one
 * section. The first two tests compare recorded delegate calls with literal lines. The last one
 * drives three lists with random rows and replays each batch onto a copy of the section's earlier
 * rows, so a wrong index path or a wrong moment of the swap shows up as a row mismatch. Delegates
 * are called inside setObjects, so results can be checked as soon as it returns.
 */
#include "podcasts/Source/Classes/Database/FRC/BWListResultsController.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "podcasts/Source/Classes/Database/FRC/BWCompositeResultsController.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsTestSupport.h"

namespace {

using namespace bw_testing;

// Going from A, B to B gives a delete of A at row 0 and a move of B from row 1 to row 0: old paths
// count in the old list, new paths in the new one.
TEST(BWListResultsControllerTest, ReplacementsReportTheirDifferenceWhileTheOldRowsStillAnswer) {
  auto list = std::make_shared<BWListResultsController>();
  auto d = std::make_shared<RecordingDelegate>();
  list->setDelegate(d);
  list->setObjects(strings({"A", "B"}));  // the first list: the bracket only
  EXPECT_EQ(d->lines, (std::vector<std::string>{"will ", "did "}));
  d->lines.clear();
  std::vector<std::string> seen;
  // Runs during a change and reads through the controller, so it records which list answers at
  // that moment.
  d->onChange = [&](BWResultsController& c) { seen.push_back(text(c.objectAtIndex(0)) + text(c.objectAtIndex(1))); };
  list->setObjects(strings({"B"}));
  EXPECT_EQ(d->lines, (std::vector<std::string>{"will ", "delete A (0,0) -", "move B (0,1) (0,0)", "did "}));
  EXPECT_EQ(seen, (std::vector<std::string>{"AB", "AB"}));  // the old rows while the changes arrive
  EXPECT_EQ(list->numberOfObjects(), 1u);
  EXPECT_EQ(list->indexPathForObject(plat::Value::string("Z")), (BWIndexPath{0, BWResultsController::kNotFound}));
  EXPECT_EQ(list->indexOfObject(plat::Value::string("Z")), BWResultsController::kNotFound);
  // The list has no sections of its own, so any section number gives the full count.
  EXPECT_EQ(list->numberOfObjectsInSection(7), 1u);
  d->lines.clear();
  d->onChange = nullptr;
  // Dropping the list sends no delete for B: a batch to an absent list names no rows.
  list->setObjects(std::nullopt);
  EXPECT_EQ(d->lines, (std::vector<std::string>{"will ", "did "}));
  EXPECT_FALSE(list->objects());
  EXPECT_FALSE(list->objectAtIndex(0));
}

// Gives a list a title at construction; the recorded lines carry it, which lets the composite test
// tell which child a call came from.
class Titled : public BWListResultsController {
 public:
  explicit Titled(const char* t) { setTitle(t); }
};

// Sections follow the order in which the children are given: first is section 0 with three rows,
// second is section 1 with two. A sits in both children, so it tells the first-match lookup from
// the one that returns every path.
TEST(BWCompositeResultsControllerTest, ChildrenAreSectionsAndTheirChangesMoveIntoThem) {
  auto first = std::make_shared<Titled>("first");
  auto second = std::make_shared<Titled>("second");
  first->setObjects(strings({"A", "B", "C"}));
  second->setObjects(strings({"D", "A"}));
  auto composite = BWCompositeResultsController::controllerWithControllers({first, second});
  auto d = std::make_shared<RecordingDelegate>();
  composite->setDelegate(d);
  EXPECT_EQ(composite->numberOfObjects(), 5u);
  EXPECT_EQ(composite->numberOfObjectsInSection(1), 2u);
  EXPECT_EQ(composite->numberOfObjectsInSection(2), 0u);  // no such child
  // A flat index runs through the first child before the second, so 1 is still a row of first.
  EXPECT_EQ(text(composite->objectAtIndex(1)), "B");
  EXPECT_EQ(text(composite->objectAtIndexPath(BWIndexPath{1, 0})), "D");
  EXPECT_FALSE(composite->objectAtIndexPath(BWIndexPath{2, 0}));
  EXPECT_FALSE(composite->objectAtIndexPath(std::nullopt));
  EXPECT_EQ(composite->indexPathForObject(plat::Value::string("A")), (BWIndexPath{0, 0}));
  auto both = composite->indexPathsForObject(plat::Value::string("A"));
  ASSERT_TRUE(both);
  EXPECT_EQ(*both, (std::vector<BWIndexPath>{{0, 0}, {1, 1}}));
  EXPECT_FALSE(composite->indexPathsForObject(plat::Value::string("Z")));
  // Unlike a single list, which answers with the row kNotFound, the composite gives no path at all
  // for an unknown object.
  EXPECT_FALSE(composite->indexPathForObject(plat::Value::string("Z")));
  EXPECT_EQ(composite->indexOfController(second.get()), 1u);
  EXPECT_FALSE(composite->controllerAtIndex(2));
  EXPECT_TRUE(composite->hasObjects());

  // A change of the second child reaches the delegate in section 1, named by the child.
  second->setObjects(strings({"D", "A", "E", "F", "G"}));
  auto lines = d->lines;
  // Two bracket lines, three inserts for E, F and G, and two more lines whose text is not compared
  // here.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines.front(), "will second");
  EXPECT_EQ(lines.back(), "did second");
  std::vector<std::string> inserts(lines.begin() + 1, lines.begin() + 4);
  // Sorted so that the check does not depend on the order in which the inserts arrive.
  std::sort(inserts.begin(), inserts.end());
  EXPECT_EQ(inserts, (std::vector<std::string>{"insert E - (1,2) by second", "insert F - (1,3) by second",
                                               "insert G - (1,4) by second"}));

  // A child that left reaches nobody; its changes no longer pass.
  composite->setControllers({first});
  EXPECT_FALSE(second->delegate());
  d->lines.clear();
  // Calls the composite directly as if second still reported to it, since second no longer has a
  // delegate to go through.
  composite->controllerDidChangeObject(*second, plat::Value::string("X"), std::nullopt, BWResultsChangeType::kInsert,
                                       BWIndexPath{0, 0});
  EXPECT_TRUE(d->lines.empty());

  // A child listed twice reports in its first section.
  auto twice = BWCompositeResultsController::controllerWithControllers({second, first, second});
  auto d2 = std::make_shared<RecordingDelegate>();
  twice->setDelegate(d2);
  second->setObjects(strings({"D"}));
  // second stands at sections 0 and 2 here, and the change carries section 0.
  EXPECT_EQ(d2->changes().back(), "update D (0,0) (0,0) by second");
}

// Random replacements of three lists, duplicates and absent lists among
// them, shown as the sections of a composite: every batch reaches the
// composite's delegate in its child's section, applied to the section's rows
// before it gives the rows after it, and the composite reads each child's
// rows at its section, from the first row to the last.
TEST(BWCompositeResultsControllerTest, RandomReplacementsReplayInTheirSections) {
  std::vector<std::shared_ptr<BWListResultsController>> lists;
  for (int i = 0; i < 3; ++i) lists.push_back(std::make_shared<BWListResultsController>());
  auto composite = BWCompositeResultsController::controllerWithControllers({lists[0], lists[1], lists[2]});
  // Checks each batch from inside the delegate calls. will-change saves the section and its old
  // rows, the changes are collected, and did-change applies them to the saved rows and compares
  // the result with what the composite now reads.
  struct Replay : BWResultsControllerDelegate {
    explicit Replay(BWCompositeResultsController& c) : composite(c) {}
    std::vector<std::string> rowsOf(uint64_t s) const {
      std::vector<std::string> out;
      for (uint64_t r = 0; r < composite.numberOfObjectsInSection(s); ++r)
        out.push_back(text(composite.objectAtIndexPath(BWIndexPath{s, r})));
      return out;
    }
    void controllerWillChangeContent(BWResultsController& c) override {
      section = composite.indexOfController(&c);
      before = rowsOf(section);
      // Must be read now: at will-change the child still holds its old list, and by did-change it
      // has been replaced.
      hadList = c.allObjects().has_value();
      changes.clear();
    }
    void controllerDidChangeObject(BWResultsController& c, const BWResultsObject& o, std::optional<BWIndexPath> at,
                                   BWResultsChangeType t, std::optional<BWIndexPath> to) override {
      EXPECT_EQ(composite.indexOfController(&c), section);
      // A path may be absent, as the old one is for an insert, but one that is given must lie in
      // the child's section.
      for (const auto& p : {at, to}) EXPECT_TRUE(!p || p->section == section);
      changes.push_back({text(o), at, t, to});
    }
    void controllerDidChangeContent(BWResultsController& c) override {
      EXPECT_EQ(composite.indexOfController(&c), section);
      std::string where = "section " + std::to_string(section);
      // Spells out the batch, so a failed check prints the changes that led to it.
      for (const auto& ch : changes) where += "; " + change(ch.object, ch.type, ch.at, ch.to);
      // To or from an absent list the batch names no row (the screen reloads).
      if (!hadList || !c.allObjects()) EXPECT_TRUE(changes.empty()) << where;
      else EXPECT_EQ(applyBatch(before, changes, where), rowsOf(section)) << where;
      ++batches;
    }
    BWCompositeResultsController& composite;
    uint64_t section = 0;
    bool hadList = false;
    std::vector<std::string> before;
    std::vector<LabelledChange> changes;
    int batches = 0;
  };
  auto replay = std::make_shared<Replay>(*composite);
  composite->setDelegate(replay);
  // The fixed seed makes each run draw the same sequence, so a failing step can be repeated.
  std::mt19937 rng(20270102);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const char* letters[] = {"A", "B", "C", "D"};
  for (int step = 0; step < 2000; ++step) {
    size_t child = pick(3);
    std::optional<std::vector<BWResultsObject>> rows;
    // About one replacement in ten leaves rows absent. That differs from a present list of no
    // rows, which the loop below makes when it draws 0.
    if (pick(10) != 0) {
      rows.emplace();
      // Up to nine rows from four letters: a list of five or more must hold a duplicate.
      for (size_t n = pick(10); n > 0; --n) rows->emplace_back(plat::Value::string(letters[pick(4)]));
    }
    lists[child]->setObjects(rows);
    // The composite's rows are its children's, section by section.
    std::vector<std::string> all;
    for (uint64_t s = 0; s < 3; ++s) {
      auto own = lists[s]->allObjects();
      // An absent list counts as a section of no rows, and the section itself stays.
      EXPECT_EQ(composite->numberOfObjectsInSection(s), own ? own->size() : 0u);
      if (own)
        for (const auto& o : *own) all.push_back(text(o));
    }
    std::vector<std::string> read;
    if (auto flat = composite->allObjects())
      for (const auto& o : *flat) read.push_back(text(o));
    EXPECT_EQ(read, all);
    EXPECT_EQ(composite->numberOfObjects(), all.size());
    EXPECT_FALSE(composite->objectAtIndexPath(BWIndexPath{3, 0}));
    // Stops at the first failing step, before later steps bury it in further failures.
    if (::testing::Test::HasFailure()) break;
  }
  // Each replacement sends exactly one batch, also when the list is absent or the same rows come
  // again.
  EXPECT_EQ(replay->batches, 2000);
}

}  // namespace
