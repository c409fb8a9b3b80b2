/*
 * Drives one cache through a merge inside a single block on the fixture's context. Three podcasts
 * are saved before the cache exists, incoming records then claim two of them, and the walk of the
 * leftovers must name the third. A fourth podcast, made after the index was built, is added by
 * hand and looked up last.
 */
#include "podcasts/Source/Classes/Database/Feed/BWEntityUpdaterCache.h"

#include <gtest/gtest.h>

#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"

namespace {

using plat::Value;
using EntityUpdaterCacheTest = bw_testing::LibraryContextTest;

// The steps share one cache and depend on their order, since each hit changes what the later walk
// reports.
TEST_F(EntityUpdaterCacheTest, KeysAreTriedInOrderRefusedOnesSkippedAndMatchesVisited) {
  run([&] {
    BWPodcast a = bw_testing::makePodcast(*ctx, "http://127.0.0.1/a.xml", "A");
    a.setInt64("storeCollectionId", 0);
    BWPodcast b = bw_testing::makePodcast(*ctx, "http://127.0.0.1/b.xml", "B");
    b.setInt64("storeCollectionId", 42);
    BWPodcast c = bw_testing::makePodcast(*ctx, "http://127.0.0.1/c.xml", "C");
    save();
    BWEntityUpdaterCache cache(BWPodcastPredicate::predicateForAllPodcasts(), BWPodcast::kEntityName, *ctx,
                               {"storeCollectionId", "feedURL", "uuid"});
    cache.setAllowKeyForValue([](const std::string& property, const plat::ValueRef& value) {
      // Refuses a store id that is zero or can't be read as a number; the other keys pass
      // unchecked.
      int64_t n = 0;
      return property != "storeCollectionId" || (value->numberAs(n) && n != 0);
    });
    auto incoming = [](std::initializer_list<std::pair<const char*, plat::ValueRef>> fields) {
      auto d = Value::dictionary();
      for (const auto& [k, v] : fields) d->setEntry(k, v);
      return d;
    };
    auto uuidOf = [](const plat::ValueRef& r) { return r ? r->entry("uuid")->str() : std::string("none"); };
    // A zero store id is refused, so the feed URL decides.
    EXPECT_EQ(uuidOf(cache.propertyDictionaryForSearchItem(
                  incoming({{"storeCollectionId", Value::int64(0)}, {"feedURL", Value::string("http://127.0.0.1/a.xml")}}))),
              a.uuid());
    // A missing first key: the second matches; store ids match across widths.
    EXPECT_EQ(uuidOf(cache.propertyDictionaryForSearchItem(incoming({{"storeCollectionId", Value::int32(42)}}))), b.uuid());
    // A miss must yield a null record and claim nothing, otherwise the walk below would come up
    // short.
    EXPECT_EQ(uuidOf(cache.propertyDictionaryForSearchItem(incoming({{"feedURL", Value::string("http://127.0.0.1/x.xml")}}))),
              "none");
    std::vector<std::string> unvisited;
    cache.enumerateUnvisitedItemUuids([&](const std::string& uuid, bool&) { unvisited.push_back(uuid); });
    // The two hits above claimed a and b, so only c is left.
    EXPECT_EQ(unvisited, std::vector<std::string>{c.uuid()});
    // An object made during the merge can be matched, and is not listed as unvisited.
    BWPodcast d = bw_testing::makePodcast(*ctx, "http://127.0.0.1/d.xml", "D");
    cache.addEntityToCache(d.object());
    // The index dates from the first lookup, so d is found only because it was added.
    EXPECT_EQ(uuidOf(cache.propertyDictionaryForSearchItem(incoming({{"feedURL", Value::string("http://127.0.0.1/d.xml")}}))),
              d.uuid());
  });
}

}  // namespace
