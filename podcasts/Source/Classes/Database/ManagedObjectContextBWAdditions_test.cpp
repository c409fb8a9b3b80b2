/*
 * Checks the context operations on a library made for each test, from uuid look-ups and their
 * cache to failures, saves and deletes. Work on the shared fixture context goes through run(),
 * which enters the context's queue and waits. Claims about cost are checked by reading the
 * coordinator's statementsRun() before and after a call: an equal count means that no SQL ran.
 * What was cached is checked by asking uuidCache directly, since a look-up would fall back to a
 * fetch and hide a missing entry.
 */
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

#include <gtest/gtest.h>

#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ManagedObjectBWAdditions.h"

namespace {

using namespace plat::objectgraph;
using Ops = ManagedObjectContextBWAdditions;

class ContextOpsTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = BWDB::sharedInstance().importContext(); }
  // A failed ASSERT inside f returns from that lambda only; the test goes on after run().
  void run(const std::function<void()>& f) { ctx->performAndWait(f); }
  // Declared before ctx, so the library exists before SetUp asks for a context and outlives the
  // fixture's reference to it.
  bw_testing::LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> ctx;
};

TEST_F(ContextOpsTest, AUuidLookupThatHitsRunsNoSql) {
  run([&] {
    bw_testing::insert(*ctx, "BWPodcast", "p", "P");
    std::string uuid = "p";
    // Unsaved: the temporary id is answered, not cached.
    ObjectID temp = Ops::objectIdForUuid(*ctx, &uuid, "BWPodcast");
    EXPECT_TRUE(temp.isTemporary());
    EXPECT_FALSE(Ops::uuidCache(*ctx)->objectForKey(uuid));
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
    ObjectID id = Ops::objectIdForUuid(*ctx, &uuid, "BWPodcast");
    EXPECT_FALSE(id.isTemporary());
    // The look-up above still had to fetch, because the unsaved id was not kept; only from here on
    // should the cache answer.
    uint64_t before = ctx->coordinator()->statementsRun();
    EXPECT_EQ(Ops::objectIdForUuid(*ctx, &uuid, "BWPodcast"), id);
    EXPECT_EQ(ctx->coordinator()->statementsRun(), before);
    // The object itself: its row is read once, then comes from the row cache.
    EXPECT_TRUE(Ops::objectForUuid(*ctx, &uuid, "BWPodcast"));
    before = ctx->coordinator()->statementsRun();
    EXPECT_EQ(Ops::objectForUuid(*ctx, &uuid, "BWPodcast")->stringValue("title"), "P");
    EXPECT_EQ(ctx->coordinator()->statementsRun(), before);
    EXPECT_TRUE(Ops::objectIdForUuid(*ctx, nullptr, "BWPodcast").isNull());
  });
}

TEST_F(ContextOpsTest, SeedingOverAnUnsavedObjectCachesNoTemporaryId) {
  run([&] {
    ObjectRef podcast = bw_testing::insert(*ctx, "BWPodcast", "p");
    ctx->seedCacheWithObjectsInEntity("BWPodcast", nullptr);
    EXPECT_FALSE(Ops::uuidCache(*ctx)->objectForKey("p"));
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
    // The saved object's id, not the one it had before the save.
    std::string uuid = "p";
    // Had the seeding kept the temporary id, this would be a cache hit on an id that the object no
    // longer has.
    ObjectID id = Ops::objectIdForUuid(*ctx, &uuid, "BWPodcast");
    EXPECT_FALSE(id.isTemporary());
    EXPECT_EQ(id, podcast->objectID());
  });
}

TEST_F(ContextOpsTest, AThemeSharingItsPodcastsUuidIsNeverAnsweredForThePodcast) {
  run([&] {
    ObjectRef podcast = bw_testing::insert(*ctx, "BWPodcast", "same");
    ObjectRef theme = bw_testing::insert(*ctx, "BWTheme", "same");
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
    std::string uuid = "same";
    // Themes never enter the cache, and a cached podcast id is not a theme's.
    Ops::objectsInEntity(*ctx, "BWTheme", nullptr, {});
    EXPECT_FALSE(Ops::uuidCache(*ctx)->objectForKey(uuid));
    EXPECT_EQ(Ops::objectIdForUuid(*ctx, &uuid, "BWPodcast"), podcast->objectID());
    // The entry under "same" is now the podcast's, so its entity does not match and the theme is
    // fetched.
    EXPECT_EQ(Ops::objectIdForUuid(*ctx, &uuid, "BWTheme"), theme->objectID());
    // The lookup cached the theme's id; the podcast's is cached again.
    EXPECT_EQ(Ops::objectIdForUuid(*ctx, &uuid, "BWPodcast"), podcast->objectID());
    ctx->deleteObject(theme);
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
    // The theme's delete leaves the podcast's entry: its lookup stays free.
    EXPECT_EQ(Ops::uuidCache(*ctx)->objectForKey(uuid), podcast->objectID());
    const uint64_t before = ctx->coordinator()->statementsRun();
    EXPECT_EQ(Ops::objectForUuid(*ctx, &uuid, "BWPodcast"), podcast);
    EXPECT_EQ(ctx->coordinator()->statementsRun(), before);
  });
}

TEST_F(ContextOpsTest, AStaleCacheEntryFallsBackToTheFetchAndFindsNothing) {
  ObjectID id;
  run([&] {
    bw_testing::insert(*ctx, "BWPodcast", "p");
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
    std::string uuid = "p";
    id = Ops::objectIdForUuid(*ctx, &uuid, "BWPodcast");
  });
  // The delete is made in a second context, so ctx never runs deleteObject for this podcast. The
  // id can be passed between contexts, but the object has to be obtained again in the one that
  // deletes it.
  auto other = BWDB::sharedInstance().privateQueueContext();
  other->performAndWait([&] {
    other->deleteObject(*other->existingObjectWithID(id));
    ASSERT_TRUE(Ops::saveInCurrentBlock(*other));
  });
  run([&] {
    ctx->reset();  // nothing registered: the store decides
    std::string uuid = "p";
    EXPECT_EQ(Ops::objectForUuid(*ctx, &uuid, "BWPodcast"), nullptr);
  });
}

TEST_F(ContextOpsTest, DictionariesValuesCountsTitlesAndEpisodeIds) {
  run([&] {
    for (int i = 0; i < 3; ++i) {
      // Objects 0 and 1 share the uuid "dup" and object 2 has "e2". Dates run 0, 100, 200 and
      // durations 0, 10, 20, so T2 is both the newest and the longest.
      ObjectRef e = bw_testing::insert(*ctx, "BWEpisode", i < 2 ? "dup" : "e2", std::string("T") + std::to_string(i));
      e->setValue("podcastUuid", plat::Value::string("p"));
      e->setValue("pubDate", plat::Value::date(100.0 * i));
      e->setValue("duration", plat::Value::float64(10.0 * i));
    }
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
    // An empty property list still yields the title, so it does not mean a row without values.
    auto row = Ops::objectDictionaryForUuid(*ctx, "dup", {}, "BWEpisode");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->values->entry("title")->str(), "T1");  // the last of the store's order
    uint64_t before = ctx->coordinator()->statementsRun();
    EXPECT_EQ(Ops::valueForProperty(*ctx, "", "dup", "BWEpisode"), nullptr);
    EXPECT_EQ(Ops::valueForProperty(*ctx, "title", "", "BWEpisode"), nullptr);
    EXPECT_EQ(ctx->coordinator()->statementsRun(), before);
    EXPECT_EQ(Ops::valueForProperty(*ctx, "title", "e2", "BWEpisode")->str(), "T2");
    EXPECT_EQ(Ops::countOfObjectsInEntity(*ctx, "BWEpisode", nullptr), 3u);
    auto max = ManagedObjectBWAdditions::aggregateOperation("BWEpisode", "max:", "duration", nullptr, *ctx);
    double d = 0;
    ASSERT_TRUE(max && max->numberAs(d));
    EXPECT_EQ(d, 20.0);
    auto oldest = Ops::episodeIdsForPodcastUuid(*ctx, "p", 2);
    auto newest = Ops::episodeIdsForPodcastUuid(*ctx, "p", 1);
    ASSERT_EQ(oldest.size(), 3u);
    // The opposite ends are the same episode, T0. If both options sorted alike, these would be two
    // different ids.
    EXPECT_EQ(oldest.front(), newest.back());
  });
  // Called outside run(), as this operation enters the queue itself.
  auto titles = Ops::titlesOfObjectsInEntity(*ctx, "BWEpisode", nullptr);
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(titles[0]->str(), "T2");
}

TEST_F(ContextOpsTest, FailuresRaiseAndACountNeverAnswersANumberForOne) {
  run([&] {
    // Parsing succeeds because a predicate knows no entity; the unknown key comes to light only
    // when a request uses it.
    auto bad = *Predicate::parse("noSuchKey == 1");
    EXPECT_THROW(Ops::countOfObjectsInEntity(*ctx, "BWEpisode", bad), BWLibraryException);
    EXPECT_THROW(Ops::objectsInEntity(*ctx, "BWEpisode", bad, {}), BWLibraryException);
    EXPECT_THROW(Ops::objectsInEntity(*ctx, "BWNope", nullptr, {}), BWLibraryException);
  });
  // Raised inside a block, the failure ends that block only.
  std::atomic<bool> after{false};
  ctx->perform([&] { Ops::countOfObjectsInEntity(*ctx, "BWEpisode", *Predicate::parse("noSuchKey == 1")); });
  ctx->perform([&] { after = true; });
  // An empty block used as a barrier: once it has run, both blocks queued before it are over and
  // the flag can be read.
  ctx->performAndWait([] {});
  EXPECT_TRUE(after.load());
}

TEST_F(ContextOpsTest, ABlockThatChangesNothingSavesNothing) {
  int saves = 0;
  // The observer is registered for all contexts, hence the comparison with ctx. It captures locals
  // of this test, so it must be removed before they go out of scope.
  uint64_t token = ObjectContext::addDidSaveObserver([&](const SaveNotification& n) {
    if (n.context == ctx) ++saves;
  });
  Ops::performBlockAndWaitWithSave(*ctx, [] {});
  EXPECT_EQ(saves, 0);
  Ops::performBlockAndWaitWithSave(*ctx, [&] { bw_testing::insert(*ctx, "BWPodcast", "p"); });
  EXPECT_EQ(saves, 1);
  ObjectContext::removeDidSaveObserver(token);
}

TEST_F(ContextOpsTest, DeletingAPlaceholderKeepsItsUuidCached) {
  run([&] {
    bw_testing::insert(*ctx, "BWPodcast", "loaded");
    bw_testing::insert(*ctx, "BWPodcast", "fault");
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
    std::string a = "loaded", b = "fault";
    ObjectID loadedId = Ops::objectIdForUuid(*ctx, &a, "BWPodcast");
    ObjectID faultId = Ops::objectIdForUuid(*ctx, &b, "BWPodcast");
    // Drops the registered objects, so that the two deletes below start differently:
    // existingObjectWithID loads its object, while objectWithID gives a placeholder whose uuid is
    // not known, which leaves that entry in the cache.
    ctx->reset();
    ctx->deleteObject(*ctx->existingObjectWithID(loadedId));
    ctx->deleteObject(ctx->objectWithID(faultId));
    EXPECT_FALSE(Ops::uuidCache(*ctx)->objectForKey(a));
    EXPECT_TRUE(Ops::uuidCache(*ctx)->objectForKey(b));
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
    // The entry for b now names a deleted row, so the look-up has to get past the cached id and
    // find nothing in the store.
    EXPECT_EQ(Ops::objectForUuid(*ctx, &b, "BWPodcast"), nullptr);
  });
}

}  // namespace
