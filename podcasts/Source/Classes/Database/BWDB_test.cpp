/*
 * Checks, on a real SQLite store, how BWDB makes its contexts, carries a save from one to the
 * others and to the change monitor, and resets, checkpoints or gives up the store. The store tests
 * share the process-wide BWDB through one fixture. They usually write in a private-queue context
 * inside performAndWait, save there, and look at the result through another context or the files.
 * A merge runs on the receiving context's own queue, so a test must run the main loop, poll, or
 * queue a block behind the merge before it reads. The URL test at the end needs no store.
 */
#include "podcasts/Source/Classes/Database/BWDB.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Source/Classes/Database/BWLibraryChangeMonitor.h"
#include "podcasts/Source/Classes/Database/BWLibraryMigrationUtil.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"

namespace {

using namespace plat::objectgraph;
using Ops = ManagedObjectContextBWAdditions;

// Counts objects, not saves: one save that inserts two podcasts adds 2 to inserts. The counters
// are atomic so that a call from a context's queue and a read on the test's thread do not race.
class CountingNotifier : public BWLibraryChangeNotifier {
 public:
  bool answersDidInsertObjects() const override { return true; }
  bool answersDidUpdateObjects() const override { return true; }
  void contextDidInsertObjects(ObjectContext&, const Objects& o) override { inserts += static_cast<int>(o.size()); }
  void contextDidUpdateObjects(ObjectContext&, const Objects& o) override { updates += static_cast<int>(o.size()); }
  std::atomic<int> inserts{0}, updates{0};
};

class BWDBTest : public ::testing::Test {
 protected:
  // Members are initialized in the order they are declared, so the library root is in place before
  // db first touches the singleton.
  bw_testing::LibraryRoot library;
  BWDB& db = BWDB::sharedInstance();
};

// Eight threads race for the first importContext() call, so a getter that checked and created
// without the lock could hand out two contexts.
TEST_F(BWDBTest, ConcurrentFirstCallsMakeOneContextEach) {
  std::vector<std::thread> threads;
  // Each thread writes its own slot only, so the vector needs no lock; the joins come before the
  // slots are read.
  std::vector<BWManagedObjectContext*> seen(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = db.importContext().get(); });
  for (auto& t : threads) t.join();
  // The set folds equal pointers together, so a size of 1 means that all eight threads got the
  // same context.
  EXPECT_EQ(std::set<BWManagedObjectContext*>(seen.begin(), seen.end()).size(), 1u);
  auto import = db.importContext();
  EXPECT_EQ(import->type(), 1);
  EXPECT_EQ(db.mainQueueContext()->type(), 0);
  import->performAndWait([&] { EXPECT_EQ(Ops::name(*import), "import context"); });
  EXPECT_NE(db.privateQueueContext(), import);
  // Separate coordinators mean that the contexts share no objects in memory, which is why a save
  // has to be merged from one to the other.
  EXPECT_NE(db.privateQueueContext()->coordinator(), import->coordinator());
  EXPECT_EQ(db.mainOrPrivateContext(), db.mainQueueContext());  // the test runs on the main thread
}

// Inserts, then changes a podcast in the import context, and follows the change into the monitor
// at once, the main context after its loop has run, and the background context on its queue.
TEST_F(BWDBTest, AnImportSaveShowsInTheMainQueueOnlyAfterItsMerge) {
  auto import = db.importContext();
  auto main = db.mainQueueContext();
  auto notifier = std::make_shared<CountingNotifier>();
  BWLibraryChangeMonitor::sharedInstance().addChangeNotifier(notifier);
  std::string uuid = "p1";
  import->performAndWait([&] {
    bw_testing::insert(*import, "BWPodcast", uuid, "Before");
    ASSERT_TRUE(Ops::saveInCurrentBlock(*import));
  });
  // Read with no waiting: the monitor must have been told by the time the saving block returns.
  EXPECT_EQ(notifier->inserts.load(), 1);
  // Fetched before the second save, so that the main context already holds the object and the new
  // title can reach it only by the merge.
  ObjectRef shown = Ops::objectForUuid(*main, &uuid, "BWPodcast");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->stringValue("title"), "Before");
  // The block just sets the title; the save comes from performBlockAndWaitWithSave once the block
  // is done.
  Ops::performBlockAndWaitWithSave(*import, [&] {
    Ops::objectForUuid(*import, &uuid, "BWPodcast")->setValue("title", plat::Value::string("After"));
  });
  EXPECT_EQ(notifier->updates.load(), 1);
  // The merge into the main-queue context waits for the main loop.
  EXPECT_EQ(shown->stringValue("title"), "Before");
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return shown->stringValue("title") == "After"; }));
  // A fetch on the new title must give back the very object held in shown, not a second copy of
  // the row.
  auto found = Ops::objectsInEntity(*main, "BWPodcast", *Predicate::parse("title == %@", {"After"}), {});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], shown);
  // The background context hears it on its own queue.
  auto background = db.privateQueueContext();
  // Polled, as nothing here says when the merge has run. The title is copied out inside the block
  // because the object belongs to the background queue.
  EXPECT_TRUE(plat::testing::eventually([&] {
    std::string title;
    background->performAndWait([&] { title = Ops::objectForUuid(*background, &uuid, "BWPodcast")->stringValue("title"); });
    return title == "After";
  }));
  // The monitor outlives the test, so a notifier left in it would go on counting the saves of
  // later tests.
  BWLibraryChangeMonitor::sharedInstance().removeChangeNotifier(notifier);
}

// The refetch before a merge fails (here SQLite can allocate nothing): the
// save still merges, so the other context does not keep a deleted podcast.
TEST_F(BWDBTest, AFailedRefetchBeforeAMergeStillMergesTheSave) {
  auto import = db.importContext();
  auto background = db.privateQueueContext();
  std::string kept = "kept", gone = "gone";
  import->performAndWait([&] {
    bw_testing::insert(*import, "BWPodcast", kept, "Old");
    bw_testing::insert(*import, "BWPodcast", gone, "Doomed");
    ASSERT_TRUE(Ops::saveInCurrentBlock(*import));
  });
  // Keeps the doomed podcast alive in the background context, so that its deleted state can be
  // asked for after the merge.
  ObjectRef held;
  background->performAndWait([&] { held = Ops::objectForUuid(*background, &gone, "BWPodcast"); });
  ASSERT_TRUE(held);
  // The merge is queued behind this block, which waits until allocations fail.
  std::promise<void> release;
  // A shared_future can be copied into the block; a plain future would make the lambda move-only.
  std::shared_future<void> released = release.get_future().share();
  background->perform([released] { released.wait(); });
  import->performAndWait([&] {
    Ops::objectForUuid(*import, &kept, "BWPodcast")->setValue("title", plat::Value::string("New"));
    import->deleteObject(Ops::objectForUuid(*import, &gone, "BWPodcast"));
    ASSERT_TRUE(Ops::saveInCurrentBlock(*import));
  });
  // The limit of one byte holds for SQLite in the whole process. It is set after the import save,
  // which needs memory, and before the release, so that the waiting merge meets it.
  const sqlite3_int64 before = sqlite3_hard_heap_limit64(1);
  release.set_value();
  bool deleted = false;
  // Queued behind the merge on the same queue, so the merge has run by the time the flag is read.
  background->performAndWait([&] { deleted = held->isDeleted(); });
  // Restored before the check, so that the rest of the process can use SQLite again whatever the
  // outcome.
  sqlite3_hard_heap_limit64(before);
  EXPECT_TRUE(deleted);
}

// A context over its own coordinator saves to the same file, and neither the import context nor
// the monitor may hear of it.
TEST_F(BWDBTest, AContextBWDBDidNotMakeMergesNowhereAndReachesNoMonitor) {
  auto import = db.importContext();
  std::string uuid = "p";
  import->performAndWait([&] {
    bw_testing::insert(*import, "BWPodcast", uuid, "Mine");
    Ops::saveInCurrentBlock(*import);
  });
  ObjectRef held;
  import->performAndWait([&] { held = Ops::objectForUuid(*import, &uuid, "BWPodcast"); });
  // Added after the first save, so both counts start from zero and that insert cannot hide in
  // them.
  auto notifier = std::make_shared<CountingNotifier>();
  BWLibraryChangeMonitor::sharedInstance().addChangeNotifier(notifier);
  auto coordinator = StoreCoordinator::open(db.managedObjectModel(), BWDB::libraryPath());
  ASSERT_TRUE(coordinator.ok());
  auto stranger = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *coordinator);
  // One update and one insert in a single save: had the monitor heard it, both counters would read
  // 1.
  stranger->performAndWait([&] {
    auto p = Ops::objectForUuid(*stranger, &uuid, "BWPodcast");
    p->setValue("title", plat::Value::string("Theirs"));
    bw_testing::insert(*stranger, "BWPodcast", "q");
    ASSERT_TRUE(stranger->save().ok());
  });
  import->performAndWait([] {});  // anything queued for the import context has run
  import->performAndWait([&] { EXPECT_EQ(held->stringValue("title"), "Mine"); });
  EXPECT_EQ(notifier->inserts.load(), 0);
  EXPECT_EQ(notifier->updates.load(), 0);
  BWLibraryChangeMonitor::sharedInstance().removeChangeNotifier(notifier);
}

// Fetching and inserting outside performBlock both raise on a private-queue context, while the
// same fetch inside performAndWait succeeds.
TEST_F(BWDBTest, ABackgroundContextUsedOffItsQueueRaises) {
  auto background = db.privateQueueContext();
  try {
    (void)background->fetchObjects(FetchRequest("BWPodcast"));
    FAIL() << "no exception";
  } catch (const BWLibraryException& e) {
    EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
    EXPECT_EQ(e.reason(), "Fetch request is not being run within a performBlock!");
  }
  EXPECT_THROW((void)background->insertObject("BWPodcast"), BWLibraryException);
  background->performAndWait([&] { EXPECT_TRUE(background->fetchObjects(FetchRequest("BWPodcast")).ok()); });
  // The main-queue context is not checked.
  EXPECT_TRUE(db.mainQueueContext()->fetchObjects(FetchRequest("BWPodcast")).ok());
}

// An inner performAndWait on the same context must run at once: queued behind the outer block, it
// would wait for a block that waits for it. The value 3 comes from a call back into a while a's
// outer block is still waiting for b.
TEST_F(BWDBTest, PerformAndWaitNestsAtOnceAndCrossesContextsWithoutDeadlock) {
  auto a = db.privateQueueContext();
  auto b = db.importContext();
  std::vector<int> order;
  a->performAndWait([&] {
    a->performAndWait([&] { order.push_back(1); });
    order.push_back(2);
    b->performAndWait([&] {
      a->performAndWait([&] { order.push_back(3); });
      EXPECT_TRUE(b->fetchObjects(FetchRequest("BWEpisode")).ok());
    });
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(BWDBTest, StoreUuidAndResetRemoveTheFileWithItsCompanions) {
  // No context has been opened yet, so there is no store file whose metadata could be read.
  EXPECT_FALSE(db.persistentStoreUuid());
  auto main = db.mainQueueContext();
  auto uuid = db.persistentStoreUuid();
  ASSERT_TRUE(uuid);
  EXPECT_EQ(*uuid, main->coordinator()->storeUuid());
  db.resetPersistentStore();
  struct stat st {};
  // lstat does not follow links, so even a dangling link left at one of the paths would count as a
  // leftover.
  for (const std::string& p : {BWDB::libraryPath(), BWDB::libraryWalPath(), BWDB::libraryShmPath()})
    EXPECT_NE(::lstat(p.c_str(), &st), 0) << p;
}

TEST_F(BWDBTest, ACheckpointLetsTheStartUpTestOpenTheLibraryThatOpenContextsHold) {
  // Nothing open, nothing written: no store is made.
  EXPECT_TRUE(db.checkpointPersistentStore().ok());
  EXPECT_TRUE(BWLibraryMigrationUtil::isNewInstall());
  // Two connections, as the program holds them.
  auto main = db.mainQueueContext();
  auto import = db.importContext();
  import->performAndWait([&] {
    bw_testing::insert(*import, "BWPodcast", "p1", "Kept");
    ASSERT_TRUE(Ops::saveInCurrentBlock(*import));
  });
  // As at the end of the program: the contexts hold their connections, the new store is in the log only.
  EXPECT_TRUE(BWLibraryMigrationUtil::needsGraphstoreMigration());
  ASSERT_TRUE(db.checkpointPersistentStore().ok());
  EXPECT_FALSE(BWLibraryMigrationUtil::needsGraphstoreMigration());
  // The checkpoint must leave the open contexts working: the podcast is still found, and a further
  // save succeeds.
  std::string uuid = "p1";
  import->performAndWait([&] {
    auto found = Ops::objectForUuid(*import, &uuid, "BWPodcast");
    ASSERT_TRUE(found);
    found->setValue("title", plat::Value::string("Still kept"));
    EXPECT_TRUE(Ops::saveInCurrentBlock(*import));
  });
}

TEST_F(BWDBTest, ADamagedStoreFlagsTheLibraryAndEndsTheProcessWithAFailure) {
  // Forked in place, so the child writes under this test's root.
  GTEST_FLAG_SET(death_test_style, "fast");
  auto main = db.mainQueueContext();
  // Any other failure reaches the caller.
  EXPECT_EQ(main->handleError(plat::StatusOr<int>(plat::internalError("disk"))).status().code(), plat::StatusCode::kInternal);
  // The child ends inside handleError: there is no answer to look at.
  EXPECT_EXIT(
      main->handleError(plat::StatusOr<int>(plat::dataLossError("file is not a database"))).status().ignoreError(),
      ::testing::ExitedWithCode(BWManagedObjectContext::kCorruptStoreExitStatus), "");
  // The flag was written by the child process, so this process drops its cached preferences before
  // it reads the value.
  plat::prefs::resetCacheForTesting();
  auto flag = plat::prefs::copyValue("com.zarvo.podcasts", "BWDetectedCorruptDB", "mobile");
  ASSERT_TRUE(flag);
  EXPECT_TRUE(flag->boolValue());
}

TEST(BWDBUrlTest, SupportedUrlStrings) {
  rw_testing::useBuildTreeMainBundle();
  struct Case {
    const char* text;
    bool supported;
  } cases[] = {
      {"http://", false},       {"http://a", true},          {"HTTPS://example.com", true}, {"https://", false},
      {"file://", false},       {"file:///x", true},         {"abc", false},               {"feed://x", true},
      {"feed://", false},       {"PCAST://show", true},      {"gopher://x", false},        {"no scheme", false},
      {"podcast:x", false},     {"podcast://x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(BWDB::isSupportedUrlString(c.text), c.supported) << c.text;
}

}  // namespace
