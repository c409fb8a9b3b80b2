#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "platform/testing/RunMainUntil.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/FRC/BWCompositeResultsController.h"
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
  EXPECT_EQ(d->changes(), (std::vector<std::string>{"insert S1 - (0,0)", "insert added-row - (0,1)", "update S1 (0,0) (0,0)"}));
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
  EXPECT_EQ(changes.back(), "delete added-row (0,4) -");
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
  EXPECT_EQ(d->lines, (std::vector<std::string>{"will ", "delete added-row (0,0) -", "did "}));
  EXPECT_TRUE(c->allObjects()->empty());
  d->lines.clear();
  add("S2");
  save();
  EXPECT_EQ(d->lines, (std::vector<std::string>{"will ", "did "}));  // object changes are dropped
  d->lines.clear();
  deleteAll(c->fetchRequest());
  save();
  EXPECT_EQ(d->lines, (std::vector<std::string>{"will ", "insert added-row - (0,0)", "did "}));
}

// A delegate that saves again from did-change gets that batch at once, nested
// in its did-change: the rows that batch starts from are those just told,
// the extra and null rows included.
TEST_F(BWGraphstoreResultsControllerTest, ABatchNestedInDidChangeStartsFromTheRowsJustTold) {
  auto extras = controller<BWGraphstoreResultsWithExtrasController>("title BEGINSWITH 'S'");
  extras->setNumberOfExtraObjects(1);
  auto nullRows = controller<BWConditionalNullResultsController>("title BEGINSWITH 'S'");
  nullRows->setNumberOfPlaceholderObjects(1);
  for (BWResultsController* c : {static_cast<BWResultsController*>(extras.get()), static_cast<BWResultsController*>(nullRows.get())}) {
    SCOPED_TRACE(c == extras.get() ? "extras" : "null rows");
    // Added rows read as absent objects.
    auto replay = std::make_shared<SectionReplay>([](const BWResultsObject& o) { return o.managedObject() ? text(o) : kAddedRowText; });
    replay->updatesOfNewRows = true;
    c->setDelegate(replay);
    replay->onDid = [&] {
      add("S2");
      save();
    };
    add("S1");
    save();
    EXPECT_EQ(replay->batches, 2);
    // Emptied again: the extra goes from where it stands, the null row comes back.
    deleteAll(plat::objectgraph::FetchRequest("BWPodcast"));
    save();
    EXPECT_EQ(replay->batches, 3);
    EXPECT_EQ(c->numberOfObjects(), c == extras.get() ? 0u : 1u);
  }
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

// A reset of the main context takes the objects the rows were: the rows are
// the fetch's new objects, and a watched change of one is its update.
TEST_F(BWGraphstoreResultsControllerTest, AfterAResetTheRowsAreTheContextsObjects) {
  add("S1");
  add("S2");
  save();
  auto c = controller("title BEGINSWITH 'S'", std::vector<std::string>{"author"});
  c->setDelegate(d);
  main->reset();
  EXPECT_EQ(d->changes(), (std::vector<std::string>{"delete S1 (0,0) -", "delete S2 (0,1) -", "insert S1 - (0,0)",
                                                    "insert S2 - (0,1)"}));
  d->lines.clear();
  auto found = main->fetchObjects(c->fetchRequest());
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 2u);
  (*found)[1]->setValue("author", plat::Value::string("Someone"));
  save();
  EXPECT_EQ(d->changes(), (std::vector<std::string>{"update S2 (0,1) (0,1)"}));
  ASSERT_EQ(c->numberOfObjects(), 2u);
  EXPECT_EQ(c->objectAtIndex(1).managedObject(), (*found)[1]);
}

// Rows by identifier (titles repeat).
std::string label(const BWResultsObject& o) { return o.managedObject() ? o.managedObject()->stringValue("uuid") : text(o); }

// Replays every section's batch on the rows it had before the batch, the way
// a table applies it, and checks that the rows after the batch come out.
class ReplayingDelegate : public BWResultsControllerDelegate {
 public:
  explicit ReplayingDelegate(std::shared_ptr<BWCompositeResultsController> c) : composite(std::move(c)) {}
  void controllerWillChangeContent(BWResultsController& c) override {
    uint64_t s = composite->indexOfController(&c);
    before[s] = rows(s);
    changes[s].clear();
    ++open[s];
  }
  void controllerDidChangeObject(BWResultsController& c, const BWResultsObject& o, std::optional<BWIndexPath> at,
                                 BWResultsChangeType t, std::optional<BWIndexPath> to) override {
    uint64_t s = composite->indexOfController(&c);
    EXPECT_EQ(open[s], 1) << "a change outside its batch";
    for (const auto& p : {at, to})
      EXPECT_TRUE(!p || p->section == s);
    changes[s].push_back({label(o), at, t, to});
    if (onChange) onChange(s, o, t);
  }
  void controllerDidChangeContent(BWResultsController& c) override {
    uint64_t s = composite->indexOfController(&c);
    --open[s];
    std::vector<std::string> replayed = applyBatch(before[s], changes[s], describe(s));
    EXPECT_EQ(replayed, rows(s)) << describe(s);
    // An update names the object where it stood and where it stands now.
    // (Extras that appear update the fetched rows that came in beside them.)
    for (const auto& ch : changes[s]) {
      if (ch.type != BWResultsChangeType::kUpdate) continue;
      if (ch.at->row < before[s].size()) {
        EXPECT_EQ(before[s][ch.at->row], ch.object) << describe(s);
      }
      ASSERT_LT(ch.to->row, replayed.size()) << describe(s);
      EXPECT_EQ(replayed[ch.to->row], ch.object) << describe(s);
    }
    ++batches[s];
  }
  std::vector<std::string> rows(uint64_t s) const {
    std::vector<std::string> out;
    auto all = composite->controllerAtIndex(s)->allObjects();
    for (const auto& o : *all) out.push_back(label(o));
    return out;
  }
  std::string describe(uint64_t s) const {
    std::string out = join({"section ", std::to_string(s), ":"});
    for (const auto& r : before.at(s)) out = join({out, " ", r});
    for (const auto& ch : changes.at(s)) out = join({out, "; ", change(ch.object, ch.type, ch.at, ch.to)});
    return out;
  }
  using Change = LabelledChange;
  std::shared_ptr<BWCompositeResultsController> composite;
  std::map<uint64_t, std::vector<std::string>> before;
  std::map<uint64_t, std::vector<Change>> changes;
  std::map<uint64_t, int> open, batches;
  std::function<void(uint64_t, const BWResultsObject&, BWResultsChangeType)> onChange;
};

TEST_F(BWGraphstoreResultsControllerTest, RandomSavesReplayOnEverySectionOfAComposite) {
  auto extras = controller<BWGraphstoreResultsWithExtrasController>("title BEGINSWITH 'S'");
  extras->setNumberOfExtraObjects(2);
  auto watched = controller("author != nil", std::vector<std::string>{"author"});
  auto shownWhenEmpty = controller<BWConditionalNullResultsController>("title BEGINSWITH 'S'");
  shownWhenEmpty->setNumberOfPlaceholderObjects(1);
  auto plain = controller("title BEGINSWITH 'S' OR title BEGINSWITH 'Q'");
  auto composite = BWCompositeResultsController::controllerWithControllers({extras, watched, shownWhenEmpty, plain});
  auto replay = std::make_shared<ReplayingDelegate>(composite);
  composite->setDelegate(replay);
  // What the watched section's rows show of their author: it is told of every change of it.
  std::map<const plat::objectgraph::ManagedObject*, std::string> shown;
  replay->onChange = [&](uint64_t s, const BWResultsObject& o, BWResultsChangeType t) {
    if (s == 1 && t != BWResultsChangeType::kDelete) shown[o.managedObject().get()] = o.managedObject()->stringValue("author");
  };
  RandomPodcastEdits edits(20270101);
  const std::vector<const char*> titles = {"S1", "S2", "S3", "Q1", "Q2", "R1"};
  auto setAuthor = [&](const ObjectRef& o) {
    const char* a = edits.title({"", "A", "B"});
    o->setValue("author", *a ? plat::Value::string(a) : nullptr);
  };
  // Edits in the main context, or in the import context and merged into the
  // main one as the library merges (later, on the main queue).
  auto import = BWLibrary::sharedInstance().importContext();
  auto edit = [&](plat::objectgraph::ObjectContext& ctx) {
    edits.edit(ctx, titles, setAuthor, [&](const ObjectRef& o) {
      switch (edits.pick(3)) {
        case 0: o->setValue("title", plat::Value::string(edits.title(titles))); break;
        case 1: setAuthor(o); break;
        default: o->setValue("updateAvg", plat::Value::float64(static_cast<double>(edits.pick(5)))); break;
      }
    });
    // Now and then the main context only processes its edits, saving them later.
    if (&ctx == main.get() && edits.pick(3) == 0) ctx.processPendingChanges();
    else ASSERT_TRUE(ctx.save().ok());
  };
  // What each section shows by a fresh fetch of its request.
  auto fresh = [&](uint64_t s) {
    auto found = main->fetchObjects(std::static_pointer_cast<BWGraphstoreResultsController>(composite->controllerAtIndex(s))
                                        ->fetchRequest());
    std::vector<std::string> out;
    if (!found.ok()) return out;
    for (const auto& o : *found) out.push_back(o->stringValue("uuid"));
    // The extras' two rows follow a non-empty fetch; the third section shows one row only while empty.
    if (s == 0 && !out.empty()) out.insert(out.end(), 2, kAddedRowText);
    if (s == 2) out = out.empty() ? std::vector<std::string>{kAddedRowText} : std::vector<std::string>{};
    return out;
  };
  // The sections empty and fill again now and then (few objects at a time).
  int emptied = 0;
  for (int step = 0; step < 300; ++step) {
    bool had = extras->hasObjects();
    if (edits.pick(2)) {
      edit(*main);
    } else {
      std::thread([&] { import->performAndWait([&] { edit(*import); }); }).join();
      bool merged = false;
      main->perform([&] { merged = true; });  // after the merge, queued before it
      ASSERT_TRUE(plat::testing::runMainUntil([&] { return merged; }));
    }
    for (uint64_t s = 0; s < 4; ++s) {
      ASSERT_EQ(replay->open[s], 0);
      EXPECT_EQ(replay->rows(s), fresh(s)) << "section " << s << " at step " << step;
    }
    if (had && !extras->hasObjects()) ++emptied;
    for (const auto& o : watched->frc()->fetchedObjects())
      EXPECT_EQ(shown[o.get()], o->stringValue("author")) << "at step " << step;
    if (::testing::Test::HasFailure()) break;
  }
  for (uint64_t s = 0; s < 4; ++s) EXPECT_GT(replay->batches[s], 20) << s;
  EXPECT_GT(emptied, 10) << emptied;
}

}  // namespace
