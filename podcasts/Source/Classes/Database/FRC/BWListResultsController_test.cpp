#include "podcasts/Source/Classes/Database/FRC/BWListResultsController.h"

#include <gtest/gtest.h>

#include "podcasts/Source/Classes/Database/FRC/BWCompositeResultsController.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsTestSupport.h"

namespace {

using namespace bw_testing;

TEST(BWListResultsControllerTest, ReplacementsReportTheirDifferenceWhileTheOldRowsStillAnswer) {
  auto list = std::make_shared<BWListResultsController>();
  auto d = std::make_shared<RecordingDelegate>();
  list->setDelegate(d);
  list->setObjects(strings({"A", "B"}));  // the first list: the bracket only
  EXPECT_EQ(d->lines, (std::vector<std::string>{"will ", "did "}));
  d->lines.clear();
  std::vector<std::string> seen;
  d->onChange = [&](BWResultsController& c) { seen.push_back(text(c.objectAtIndex(0)) + text(c.objectAtIndex(1))); };
  list->setObjects(strings({"B"}));
  EXPECT_EQ(d->lines, (std::vector<std::string>{"will ", "delete A (0,0) -", "move B (0,1) (0,0)", "did "}));
  EXPECT_EQ(seen, (std::vector<std::string>{"AB", "AB"}));  // the old rows while the changes arrive
  EXPECT_EQ(list->numberOfObjects(), 1u);
  EXPECT_EQ(list->indexPathForObject(plat::Value::string("Z")), (BWIndexPath{0, BWResultsController::kNotFound}));
  EXPECT_EQ(list->indexOfObject(plat::Value::string("Z")), BWResultsController::kNotFound);
  EXPECT_EQ(list->numberOfObjectsInSection(7), 1u);
  d->lines.clear();
  d->onChange = nullptr;
  list->setObjects(std::nullopt);
  EXPECT_EQ(d->lines, (std::vector<std::string>{"will ", "did "}));
  EXPECT_FALSE(list->objects());
  EXPECT_FALSE(list->objectAtIndex(0));
}

class Titled : public BWListResultsController {
 public:
  explicit Titled(const char* t) { setTitle(t); }
};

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
  EXPECT_EQ(text(composite->objectAtIndex(1)), "B");
  EXPECT_EQ(text(composite->objectAtIndexPath(BWIndexPath{1, 0})), "D");
  EXPECT_FALSE(composite->objectAtIndexPath(BWIndexPath{2, 0}));
  EXPECT_FALSE(composite->objectAtIndexPath(std::nullopt));
  EXPECT_EQ(composite->indexPathForObject(plat::Value::string("A")), (BWIndexPath{0, 0}));
  auto both = composite->indexPathsForObject(plat::Value::string("A"));
  ASSERT_TRUE(both);
  EXPECT_EQ(*both, (std::vector<BWIndexPath>{{0, 0}, {1, 1}}));
  EXPECT_FALSE(composite->indexPathsForObject(plat::Value::string("Z")));
  EXPECT_FALSE(composite->indexPathForObject(plat::Value::string("Z")));
  EXPECT_EQ(composite->indexOfController(second.get()), 1u);
  EXPECT_FALSE(composite->controllerAtIndex(2));
  EXPECT_TRUE(composite->hasObjects());

  // A change of the second child reaches the delegate in section 1, named by the child.
  second->setObjects(strings({"D", "A", "E", "F", "G"}));
  auto lines = d->lines;
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines.front(), "will second");
  EXPECT_EQ(lines.back(), "did second");
  std::vector<std::string> inserts(lines.begin() + 1, lines.begin() + 4);
  std::sort(inserts.begin(), inserts.end());
  EXPECT_EQ(inserts, (std::vector<std::string>{"insert E - (1,2) by second", "insert F - (1,3) by second",
                                               "insert G - (1,4) by second"}));

  // A child that left reaches nobody; its changes no longer pass.
  composite->setControllers({first});
  EXPECT_FALSE(second->delegate());
  d->lines.clear();
  composite->controllerDidChangeObject(*second, plat::Value::string("X"), std::nullopt, BWResultsChangeType::kInsert,
                                       BWIndexPath{0, 0});
  EXPECT_TRUE(d->lines.empty());

  // A child listed twice reports in its first section.
  auto twice = BWCompositeResultsController::controllerWithControllers({second, first, second});
  auto d2 = std::make_shared<RecordingDelegate>();
  twice->setDelegate(d2);
  second->setObjects(strings({"D"}));
  EXPECT_EQ(d2->changes().back(), "update D (0,0) (0,0) by second");
}

}  // namespace
