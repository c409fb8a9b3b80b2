#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"

#include <gtest/gtest.h>

#include "platform/testing/RunMainUntil.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/FRC/BWConditionalNullResultsController.h"
#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsWithExtrasController.h"
#include "podcasts/Source/Classes/Database/FRC/BWNullResultsController.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsTestSupport.h"

namespace {

using namespace bw_testing;
using plat::objectgraph::ObjectRef;
using plat::objectgraph::Predicate;

// Controllers over the library's main-queue context, changed through it (on
// the main thread) or through the import context.
class BWGraphstoreResultsControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BWLibrary::registerDefaults();
    main = BWLibrary::sharedInstance().mainQueueContext();
  }
  ObjectRef add(const std::string& title, const std::string& author = "") {
    ObjectRef o = insert(*main, "BWPodcast", title, title);
    if (!author.empty()) o->setValue("author", plat::Value::string(author));
    return o;
  }
  void save() { ASSERT_TRUE(main->save().ok()); }
  template <typename T = BWGraphstoreResultsController>
  std::shared_ptr<T> controller(const char* format, const std::vector<std::string>& keys = {}) {
    plat::objectgraph::FetchRequest request("BWPodcast");
    request.predicate = *Predicate::parse(format);
    request.sortDescriptors = {{"title", true}};
    if (keys.empty()) return BWGraphstoreResultsController::create<T>(request);
    return BWGraphstoreResultsController::create<T>(request, keys);
  }
  void deleteAll(const plat::objectgraph::FetchRequest& request) {
    auto found = main->fetchObjects(request);
    ASSERT_TRUE(found.ok());
    for (const auto& o : *found) main->deleteObject(o);
  }

  LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> main;
  std::shared_ptr<RecordingDelegate> d = std::make_shared<RecordingDelegate>();
};

TEST_F(BWGraphstoreResultsControllerTest, PassesTheFetchsBatchesOnAndReloadsWithoutMessages) {
  ObjectRef a = add("Alpha");
  add("Beta");
  save();
  auto c = controller("title BEGINSWITH 'A' OR title BEGINSWITH 'B'");
  c->setTitle("podcasts");
  c->setDelegate(d);
  EXPECT_EQ(c->numberOfObjects(), 2u);
  EXPECT_EQ(c->numberOfObjectsInSection(3), 2u);
  EXPECT_EQ(text(c->objectAtIndex(1)), "Beta");
  EXPECT_FALSE(c->objectAtIndexPath(BWIndexPath{0, 2}));  // logged
  EXPECT_FALSE(c->objectAtIndexPath(BWIndexPath{1, 0}));
  EXPECT_EQ(c->indexOfObject(a), 0u);
  add("Aardvark");
  a->setValue("title", plat::Value::string("Bravo"));
  save();
  EXPECT_EQ(d->lines, (std::vector<std::string>{"will podcasts", "insert Aardvark - (0,0) by podcasts",
                                                "move Bravo (0,0) (0,2) by podcasts", "did podcasts"}));
  // Another predicate, after reloadData: its rows and no messages.
  d->lines.clear();
  c->setPredicate(*Predicate::parse("title BEGINSWITH 'Be'"));
  EXPECT_EQ(c->numberOfObjects(), 3u);  // until the reload
  c->reloadData();
  EXPECT_TRUE(d->lines.empty());
  ASSERT_EQ(c->numberOfObjects(), 1u);
  EXPECT_EQ(text(c->objectAtIndex(0)), "Beta");
  // A save in the import context reaches the main thread's controller after its merge.
  auto import = BWLibrary::sharedInstance().importContext();
  import->performAndWait([&] {
    insert(*import, "BWPodcast", "Bell", "Bell");
    ASSERT_TRUE(import->save().ok());
  });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return c->numberOfObjects() == 2; }));
  EXPECT_EQ(d->lines, (std::vector<std::string>{"will podcasts", "insert Bell - (0,0) by podcasts", "did podcasts"}));
}

TEST_F(BWGraphstoreResultsControllerTest, ExtraRowsFollowANonEmptyFetch) {
  auto c = controller<BWGraphstoreResultsWithExtrasController>("title BEGINSWITH 'S'");
  c->setNumberOfExtraObjects(1);
  c->setDelegate(d);
  EXPECT_EQ(c->numberOfObjects(), 0u);
  EXPECT_EQ(c->allObjects()->size(), 0u);
  ObjectRef s1 = add("S1");
  save();
  EXPECT_EQ(d->changes(), (std::vector<std::string>{"insert S1 - (0,0)", "insert placeholder - (0,1)", "update S1 (0,0) (0,0)"}));
  EXPECT_EQ(c->numberOfObjects(), 2u);
  // From 1 to 4 results: only the fetch's inserts; the extra ends up last.
  d->lines.clear();
  add("S2"), add("S3"), add("S4");
  save();
  EXPECT_EQ(d->changes().size(), 3u);
  EXPECT_TRUE(c->allObjects()->back().isPlaceholder());
  EXPECT_EQ(c->numberOfObjects(), 5u);
  // All deleted in one save: the fetch's deletes and the extra's, after the old rows.
  d->lines.clear();
  deleteAll(c->fetchRequest());
  save();
  auto changes = d->changes();
  ASSERT_EQ(changes.size(), 5u);
  EXPECT_EQ(changes.back(), "delete placeholder (0,4) -");
  EXPECT_EQ(c->numberOfObjects(), 0u);
}

TEST_F(BWGraphstoreResultsControllerTest, PlaceholdersShowOnlyWhileTheFetchIsEmpty) {
  auto c = controller<BWConditionalNullResultsController>("title BEGINSWITH 'S'");
  c->setNumberOfPlaceholderObjects(1);
  c->setDelegate(d);
  EXPECT_EQ(c->numberOfObjects(), 1u);
  EXPECT_FALSE(c->objectAtIndexPath(BWIndexPath{0, 0}));
  add("S1");
  save();
  EXPECT_EQ(d->lines, (std::vector<std::string>{"will ", "delete placeholder (0,0) -", "did "}));
  EXPECT_TRUE(c->allObjects()->empty());
  d->lines.clear();
  add("S2");
  save();
  EXPECT_EQ(d->lines, (std::vector<std::string>{"will ", "did "}));  // object changes are dropped
  d->lines.clear();
  deleteAll(c->fetchRequest());
  save();
  EXPECT_EQ(d->lines, (std::vector<std::string>{"will ", "insert placeholder - (0,0)", "did "}));
}

TEST_F(BWGraphstoreResultsControllerTest, NullControllersHaveFixedEmptyRows) {
  BWNullResultsController n;
  EXPECT_EQ(n.numberOfObjectsInSection(0), 1u);
  EXPECT_EQ(n.numberOfObjectsInSection(9), 1u);
  EXPECT_FALSE(n.title());
  EXPECT_TRUE(n.allObjects()->empty());
  EXPECT_TRUE(n.hasObjects());
  EXPECT_EQ(n.indexOfObject(plat::Value::string("A")), BWResultsController::kNotFound);
  n.setNumberOfObjects(0);
  EXPECT_FALSE(n.hasObjects());
}

TEST_F(BWGraphstoreResultsControllerTest, WatchedPropertiesKeepUnrelatedSavesSilent) {
  ObjectRef s1 = add("S1");
  ObjectRef s2 = add("S2");
  save();
  auto c = controller("title BEGINSWITH 'S'", std::vector<std::string>{"author"});
  c->setDelegate(d);
  s1->setValue("updateAvg", plat::Value::float64(4));  // not watched
  save();
  EXPECT_TRUE(d->lines.empty());
  s1->setValue("author", plat::Value::string("Someone"));
  save();
  EXPECT_EQ(d->changes(), (std::vector<std::string>{"update S1 (0,0) (0,0)"}));
  d->lines.clear();
  s2->setValue("title", plat::Value::string("Q2"));  // leaves: reported although not watched
  save();
  EXPECT_EQ(d->changes(), (std::vector<std::string>{"delete Q2 (0,1) -"}));
  d->lines.clear();
  s1->setValue("title", plat::Value::string("Sz"));  // a sort key: the row keeps the fetch's order
  add("S0");
  save();
  EXPECT_EQ(text(c->objectAtIndex(0)), "S0");
  EXPECT_EQ(text(c->objectAtIndex(1)), "Sz");
}

}  // namespace
