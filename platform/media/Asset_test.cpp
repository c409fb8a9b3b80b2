/*
 * Checks how Asset loads its chapter key from files and over HTTP, and how the player's own keys
 * reach it. The load tests create an asset, start a load, poll a counter until the completion has
 * run, and only then compare the key's status with the chapter data or error that goes with it.
 * The time-out test steps a manual clock instead of waiting. The last test starts no load and goes
 * through the setters alone.
 */
#include "platform/media/Asset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "platform/clock/ManualClock.h"
#include "platform/media/AssetCache.h"
#include "platform/media/testing/MediaFixtures.h"
#include "platform/media/testing/MediaServer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/TempPattern.h"

namespace plat::media {
namespace {

using plat::testing::eventually;
using testing::mediaFixture;
using testing::mediaFixtures;
using KeyStatus = Asset::KeyStatus;

// Only the given folders are set; the other options keep their defaults. An empty list allows no
// folder at all, which one of the failure cases below relies on.
Asset::Options inFolders(std::vector<std::string> roots) {
  Asset::Options options;
  options.fileRoots = std::move(roots);
  return options;
}

// Loads the chapter locales and waits for the one completion.
void loadChapters(const std::shared_ptr<Asset>& asset) {
  // The callback holds its own share of the counter, so a completion that arrives after the wait
  // has given up still writes to live memory.
  auto calls = std::make_shared<std::atomic<int>>(0);
  // "duration" is asked for although the asset does not load it, so the completion must come
  // without waiting for that key.
  asset->loadValuesAsynchronously({"availableChapterLocales", "duration"}, [calls] { ++*calls; });
  // A failed ASSERT leaves only this helper; the calling test goes on and meets the failure again
  // in its own status checks.
  ASSERT_TRUE(eventually([&] { return *calls == 1; }));
}

TEST(Asset, ReadsChapterMetadataFromAFileInsideItsFolders) {
  auto asset = Asset::create(mediaFixture("chapters.m4a"), inFolders({mediaFixtures()}));
  EXPECT_EQ(asset->statusOfValueForKey("availableChapterLocales"), KeyStatus::kUnknown);
  loadChapters(asset);
  ASSERT_EQ(asset->statusOfValueForKey("availableChapterLocales"), KeyStatus::kLoaded)
      << asset->chapterError().toString();
  EXPECT_FALSE(asset->availableChapterLocales().empty());
  auto metadata = asset->chapterMetadata();
  // An ASSERT, because the next line dereferences the metadata.
  ASSERT_TRUE(metadata);
  ASSERT_FALSE(metadata->groups.empty());
  // The player's keys are not loaded by the asset itself.
  EXPECT_EQ(asset->statusOfValueForKey("duration"), KeyStatus::kUnknown);
  EXPECT_FALSE(asset->duration());

  // A second load reads nothing again and still completes.
  loadChapters(asset);
  EXPECT_EQ(asset->statusOfValueForKey("availableChapterLocales"), KeyStatus::kLoaded);
}

TEST(Asset, AFileOutsideItsFoldersOrNotMp4Fails) {
  // mkdtemp replaces the X's in place, so the pattern has to be a writable string; afterwards it
  // names the new, empty folder.
  std::string other = plat::testing::tempPattern("asset_outside.XXXXXX");
  ASSERT_NE(mkdtemp(other.data()), nullptr);
  for (auto [url, roots] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {mediaFixture("chapters.m4a"), {other}},       // outside the allowed folders
           {mediaFixture("chapters.m4a"), {}},            // no folder allowed
           {mediaFixture("short.mp3"), {mediaFixtures()}},  // no MP4 boxes
           {"ftp://127.0.0.1/a.m4a", {}},                 // a scheme we never read
       }) {
    auto asset = Asset::create(url, inFolders(roots));
    loadChapters(asset);
    // A failed load still runs its completion, otherwise loadChapters would time out here. Status,
    // error and the empty locale list must then agree.
    EXPECT_EQ(asset->statusOfValueForKey("availableChapterLocales"), KeyStatus::kFailed) << url;
    EXPECT_FALSE(asset->chapterError().ok()) << url;
    EXPECT_TRUE(asset->availableChapterLocales().empty()) << url;
  }
  std::filesystem::remove_all(other);
}

TEST(Asset, ReadsChaptersOverHttpIntoTheCache) {
  testing::MediaServer server(mediaFixtures());
  // The process id keeps runs side by side apart. The folder is removed first because bytes left
  // by an earlier process with the same id could satisfy the cache check at the end.
  const std::string dir = (std::filesystem::temp_directory_path() / ("asset_cache." + std::to_string(getpid()))).string();
  std::filesystem::remove_all(dir);
  auto cache = AssetCache::open(dir, {1 << 24, 1 << 26});
  Asset::Options options;
  options.cache = cache;
  auto asset = Asset::create(server.url("chapters.m4a"), options);
  loadChapters(asset);
  ASSERT_EQ(asset->statusOfValueForKey("availableChapterLocales"), KeyStatus::kLoaded)
      << asset->chapterError().toString();
  // The same file read from disk is the yardstick, so the test follows the fixture and needs no
  // chapter counts of its own.
  auto local = Asset::create(mediaFixture("chapters.m4a"), inFolders({mediaFixtures()}));
  loadChapters(local);
  ASSERT_TRUE(local->chapterMetadata());
  EXPECT_EQ(asset->chapterMetadata()->groups.size(), local->chapterMetadata()->groups.size());
  EXPECT_EQ(asset->availableChapterLocales(), local->availableChapterLocales());
  // An address the cache does not know yields a default entry, so the check never dereferences an
  // empty optional.
  EXPECT_GT(cache->entry(server.url("chapters.m4a")).value_or(AssetCache::Entry{}).cachedBytes, 0u);
  std::filesystem::remove_all(dir);
}

// A host that takes the request and never answers fails the chapter load
// once it has been quiet for the stall time-out (on plat::Clock), and the
// loading thread is let go.
TEST(Asset, AHostThatNeverAnswersFailsTheChapterLoadAfterTheStallTimeOut) {
  testing::MediaServer server(mediaFixtures());
  // Made before the load starts, so the stall is measured by the advance() calls below and not by
  // real time.
  ManualClock clock;
  auto asset = Asset::create(server.url("silent/chapters.m4a"));
  auto calls = std::make_shared<std::atomic<int>>(0);
  asset->loadValuesAsynchronously({"availableChapterLocales"}, [calls] { ++*calls; });
  // Time may move only once the request is at the server; advanced earlier, the clock could pass
  // before the load had begun to wait.
  ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }));
  // The limit is pinned from both sides: 0.1 s short of it the key is still loading, and the next
  // 0.1 s makes it fail.
  clock.advance(Asset::kChapterStallTimeoutSeconds - 0.1);
  EXPECT_EQ(asset->statusOfValueForKey("availableChapterLocales"), KeyStatus::kLoading);
  clock.advance(0.1);
  ASSERT_TRUE(eventually([&] { return *calls == 1; }));
  EXPECT_EQ(asset->statusOfValueForKey("availableChapterLocales"), KeyStatus::kFailed);
  // The code tells a time-out from other failures, such as a refused connection.
  EXPECT_EQ(asset->chapterError().code(), StatusCode::kDeadlineExceeded) << asset->chapterError().toString();
  EXPECT_TRUE(asset->availableChapterLocales().empty());
}

TEST(Asset, ThePlayersKeysLoadWhenItSetsThem) {
  auto asset = Asset::create("http://127.0.0.1:1/v.mp4");
  asset->setLoadedDuration(12.5);
  EXPECT_EQ(asset->statusOfValueForKey("duration"), KeyStatus::kLoaded);
  EXPECT_EQ(asset->duration(), 12.5);
  // Setting the duration says nothing about tracks: until they are set, there is no visual one.
  EXPECT_FALSE(asset->hasVisualTrack());
  // One track of each sort, so a single visual track among others must be enough.
  asset->setLoadedTracks({{.visual = false, .audible = true}, {.visual = true, .audible = false}});
  EXPECT_EQ(asset->statusOfValueForKey("tracks"), KeyStatus::kLoaded);
  EXPECT_TRUE(asset->hasVisualTrack());
  EXPECT_EQ(asset->statusOfValueForKey("somethingElse"), KeyStatus::kUnknown);
}

}  // namespace
}  // namespace plat::media
