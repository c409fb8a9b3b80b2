/*
 * Checks on library objects that a description is built once per variant and again after a
 * dependent change, a new text size or an eviction, and what the finished texts contain. The cache
 * is a shared instance whose build counter is not reset by invalidate, so the tests compare with a
 * count taken beforehand. A second group follows visited episodes from the manager's two sets to
 * the background write that clears their new flag. Results that arrive on another queue are
 * awaited with runMainUntil.
 */
#include "podcasts/Source/Classes/Database/BWEpisodeDescriptionCache.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/app/Application.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/ContentSizeCategory.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWVisitedEpisodeManager.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

namespace {

using C = BWEpisodeDescriptionCache;

class DescriptionCacheTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    // The shared instance outlives a single test, so texts left by an earlier one are dropped
    // first.
    C::sharedInstance().invalidate();
    run([&] {
      podcast = bw_testing::makePodcast(*ctx, "http://127.0.0.1/d.xml", "Morgenpost");
      episode = bw_testing::makeEpisode(*ctx, podcast, "Folge", plat::Clock::referenceNow() - 86400 * 3, 0);
      episode.setItemDescription(std::string("Heute im Programm."));
      save();
    });
  }
  BWPodcast podcast;
  BWEpisode episode;
};

TEST_F(DescriptionCacheTest, BuiltOnceRebuiltAfterADependentChange) {
  auto& cache = C::sharedInstance();
  run([&] {
    const unsigned long before = cache.buildCount();
    auto first = cache.descriptionForEpisode(episode, false, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.descriptionForEpisode(episode, false, 0), first);
    EXPECT_EQ(cache.buildCount(), before + 1);
    // Playhead is among the dependent values, and the change counts without a save: the next
    // request sees a different snapshot and builds once more.
    episode.setPlayhead(120);
    cache.descriptionForEpisode(episode, false, 0);
    EXPECT_EQ(cache.buildCount(), before + 2);
    // A title is not a dependent value.
    episode.setTitle(std::string("Andere Folge"));
    cache.descriptionForEpisode(episode, false, 0);
    EXPECT_EQ(cache.buildCount(), before + 2);
  });
}

TEST_F(DescriptionCacheTest, ExpandedTextsPerReasonCollapsedShared) {
  auto& cache = C::sharedInstance();
  run([&] {
    const unsigned long before = cache.buildCount();
    auto three = cache.descriptionForEpisode(episode, true, 3);
    auto one = cache.descriptionForEpisode(episode, true, 1);
    auto collapsed = cache.descriptionForEpisode(episode, false, 3);
    EXPECT_EQ(cache.descriptionForEpisode(episode, false, 1), collapsed);
    EXPECT_EQ(cache.descriptionForEpisode(episode, true, 3), three);
    // Five requests, three builds: the keys "3", "1" and "c" are each built once, and the last two
    // requests find their texts.
    EXPECT_EQ(cache.buildCount(), before + 3);
    EXPECT_NE(three->utf8(), one->utf8());
    // The expanded footer for this reason names the podcast, so its title must turn up in the
    // text.
    EXPECT_NE(three->utf8().find("Morgenpost"), std::string::npos) << three->utf8();
    EXPECT_EQ(C::descriptionKeyForExpanded(true, 3), "3");
    EXPECT_EQ(C::descriptionKeyForExpanded(false, 3), "c");
  });
  // A text-size change drops everything.
  plat::ui::setPreferredContentSizeCategory("extraLarge");
  run([&] {
    const unsigned long before = cache.buildCount();
    cache.descriptionForEpisode(episode, false, 0);
    EXPECT_EQ(cache.buildCount(), before + 1);
  });
  // Puts the category back, since the setting is not part of the fixture and would carry over to
  // later tests.
  plat::ui::setPreferredContentSizeCategory("large");
}

TEST_F(DescriptionCacheTest, PrefixFactsBodyAndFooter) {
  run([&] {
    // One fixed time goes to both the expected date string and the code under test, so a relative
    // date cannot differ between them.
    const double now = plat::Clock::referenceNow();
    const std::string date = DateBWAdditions::abbreviatedFriendlyDisplayString(episode.pubDate(), now);
    const std::string duration = *StringBWAdditions::prettyShortStringWithDuration(600);
    const std::string sep = " \u2022 ";
    EXPECT_EQ(C::descriptionTextForEpisode(episode, false, 0, now).utf8(),
              date + sep + duration + sep + "Heute im Programm.");
    // The prefix is bold, the body regular.
    auto text = C::descriptionTextForEpisode(episode, false, 0, now);
    // Index 0 lies in the date and the last index in the body, so the two checks cover one
    // character of each font range.
    EXPECT_EQ(plat::ui::Font::fromValue(text.attributesAt(0).at(plat::text::kFontAttributeName)),
              BWEpisodeLockup::descriptionBoldFont());
    EXPECT_EQ(plat::ui::Font::fromValue(text.attributesAt(text.length() - 1).at(plat::text::kFontAttributeName)),
              BWEpisodeLockup::descriptionFont());

    // Video on the regular layout: the glyph and a space before the time.
    episode.setBoolean("video", true);
    const auto video = C::descriptionTextForEpisode(episode, false, 0, now).utf8();
    // No separator stands between glyph and duration: they form one part, held apart by the
    // glyph's own space.
    EXPECT_EQ(video, date + sep + "\uFFFC " + duration + sep + "Heute im Programm.");

    // Nothing at all: no prefix, an empty text; expanded, the footer only.
    BWEpisode bare = BWEpisode::insertNewEpisode(*ctx);
    // With no duration, no date and no video mark, none of the prefix's parts remains.
    bare.setDuration(0);
    EXPECT_FALSE(C::descriptionPrefixTextForEpisode(bare, false));
    EXPECT_TRUE(C::descriptionTextForEpisode(bare, false, 0).empty());
    const std::string footer = C::descriptionTextForEpisode(bare, true, 0).utf8();
    EXPECT_EQ(footer, C::descriptionFooterTextForEpisode(bare, 0).utf8());
    // rfind with position 0 matches only at the start, so this checks that the footer keeps its
    // leading newline even when no text precedes it.
    EXPECT_EQ(footer.rfind("\n", 0), 0u) << footer;
    EXPECT_EQ(C::metadataForEpisode(nullptr), std::nullopt);
  });
}

TEST_F(DescriptionCacheTest, EvictingTheSnapshotDropsTheTexts) {
  auto& cache = C::sharedInstance();
  std::string uuid;
  run([&] {
    uuid = episode.uuid();
    cache.descriptionForEpisode(episode, false, 0);
    BWEpisode other = bw_testing::makeEpisode(*ctx, podcast, "Zweite", plat::Clock::referenceNow(), 0);
    cache.descriptionForEpisode(other, false, 0);
  });
  auto keys = [](RWMemoryCache& c) { return c.allKeys(); };
  // One entry per episode, however many variants it holds.
  ASSERT_EQ(keys(cache.descriptionCache()).size(), 2u);
  // The oldest snapshot goes; its texts follow on the main queue.
  cache.episodeCache().setCountLimit(1);
  cache.episodeCache().checkLimitsAndEvictObjects();
  cache.episodeCache().setCountLimit(0);
  // The eviction callback only queues the removal of the texts, so the main queue has to run
  // before they disappear.
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    const auto k = keys(cache.descriptionCache());
    return std::find(k.begin(), k.end(), uuid) == k.end();
  }));
  run([&] {
    const unsigned long before = cache.buildCount();
    cache.descriptionForEpisode(episode, false, 0);
    // The snapshot and the texts are both gone, so the request stores a new snapshot and builds
    // exactly one text.
    EXPECT_EQ(cache.buildCount(), before + 1);
  });
}

class VisitedEpisodesTest : public bw_testing::LibraryContextTest {};

TEST_F(VisitedEpisodesTest, NewEpisodesLoseTheirNewStateInOneBackgroundSave) {
  auto& visited = BWVisitedEpisodeManager::sharedInstance();
  std::string newUuid, oldUuid;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/v.xml", "V");
    BWEpisode fresh = bw_testing::makeEpisode(*ctx, p, "fresh", plat::Clock::referenceNow(), 0);
    BWEpisode old = bw_testing::makeEpisode(*ctx, p, "old", plat::Clock::referenceNow() - 100, 0);
    // Gives the test one episode without the new flag, to set against the fresh one.
    old.setNew(false, 1);
    save();
    // Uuids are kept as strings because the check below fetches the episode again on another
    // context.
    newUuid = fresh.uuid();
    oldUuid = old.uuid();
    // Only ended visits: nothing is written and they stay.
    visited.endVisitingEpisode(fresh);
    visited.flushVisitedEpisodes();
    EXPECT_EQ(visited.countOfEndedEpisodes(), 1u);
    EXPECT_TRUE(visited.hasEndedVisitingEpisode(fresh));
    // Visiting an episode that is not new is not recorded, so the count stays at 0 until the fresh
    // one is visited.
    visited.startVisitingEpisode(old);
    EXPECT_EQ(visited.countOfStartedEpisodes(), 0u);
    visited.startVisitingEpisode(fresh);
    EXPECT_EQ(visited.countOfStartedEpisodes(), 1u);
  });
  // Leaving the foreground flushes: both sets empty at once.
  plat::LocalNotificationCenter::shared().post(plat::app::Application::kWillResignActiveNotification);
  // The sets are emptied during the notification itself, while the write may still be pending;
  // hence the direct checks here and the polling below.
  EXPECT_EQ(visited.countOfStartedEpisodes(), 0u);
  EXPECT_EQ(visited.countOfEndedEpisodes(), 0u);
  auto writer = BWLibrary::sharedInstance().privateQueueContext();
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    bool written = false;
    writer->performAndWait([&] {
      BWEpisode e = BWEpisode::episodeForUuid(*writer, newUuid);
      // A cleared flag alone could still be an unsaved change; only together with no pending
      // changes on the context does it count as written.
      written = e && !e.isNew() && !writer->hasChanges();
    });
    return written;
  }));
  // The source differs from the 1 passed to setNew above, so the stored value shows that the flush
  // cleared this flag.
  writer->performAndWait([&] { EXPECT_EQ(BWEpisode::episodeForUuid(*writer, newUuid).isNewSource(), 10); });
}

}  // namespace
