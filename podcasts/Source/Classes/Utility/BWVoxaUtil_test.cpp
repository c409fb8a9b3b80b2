/*
 * Checks which queue and which first episode BWVoxaUtil picks, both for one podcast and for all of
 * them, and what it answers when the library is empty. The fixture saves two podcasts and keeps
 * only uuids, so each test can look the objects up again in whichever context it uses. A test then
 * rewrites one episode's played state and compares the chosen episode before and after. The last
 * checks cover the list of recently played podcasts on the private context.
 */
#include "podcasts/Source/Classes/Utility/BWVoxaUtil.h"

#include <gtest/gtest.h>

#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Support/BWPodcastManifest.h"
#include "podcasts/Source/Classes/Support/BWUnplayedManifest.h"

namespace {

class BWVoxaUtilTest : public bw_testing::LibraryContextTest {
 protected:
  // A podcast of three episodes published at 1, 2 and 3 (a, b, c).
  void makeLibrary() {
    // Uuids are kept rather than managed objects, because later checks read the library from
    // another context.
    run([&] {
      BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/feed.xml", "Morning Notes");
      podcast = p.uuid();
      a = bw_testing::makeEpisode(*ctx, p, "a", 1, 0).uuid();
      b = bw_testing::makeEpisode(*ctx, p, "b", 2, 0).uuid();
      c = bw_testing::makeEpisode(*ctx, p, "c", 3, 0).uuid();
      // On the Unplayed tab (the flag the library's observer keeps).
      BWEpisode::episodeForUuid(*ctx, c).setBoolean("unplayedTab", true);
      BWPodcast other = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/other.xml", "Evening Notes");
      otherPodcast = other.uuid();
      bw_testing::makeEpisode(*ctx, other, "d", 1, 0);
      // Read from the podcast rather than assumed, as the episode expected after b depends on it.
      newestToOldest = p.playbackNewestToOldest();
      save();
    });
  }
  // Sets an episode's place and state, played last.
  void played(const std::string& uuid, float playhead, bool done, double when) {
    // The partial state is set after setPlayed, so it is the last state written for an unfinished
    // episode. The date is what makes this episode the most recently played one, so a later call
    // should pass a larger value.
    run([&] {
      BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid);
      e.setPlayhead(playhead);
      e.setPlayed(done, false, 1);
      if (!done) e.setPlayState(BWEpisode::kPartiallyPlayed, false, 1);
      e.setLastDatePlayed(when);
      save();
    });
  }
  // A null manifest, another kind of queue and a queue with no first episode all give a
  // placeholder text, so a wrong choice fails the comparison and is not dereferenced.
  std::string initialOf(const std::shared_ptr<BWPlayerManifest>& m) {
    auto podcastQueue = std::dynamic_pointer_cast<BWPodcastManifest>(m);
    return podcastQueue && podcastQueue->initialEpisodeUuid() ? *podcastQueue->initialEpisodeUuid() : "<none>";
  }

  std::string podcast, otherPodcast, a, b, c;
  bool newestToOldest = true;
};

TEST_F(BWVoxaUtilTest, NothingToPlayAnswersNoOnce) {
  int calls = 0;
  // Starts as true so that the false passed to the callback can be told from a callback that never
  // ran.
  bool result = true;
  EXPECT_FALSE(BWVoxaUtil::playMyPodcasts(7, false, [&](bool ok) {
    ++calls;
    result = ok;
  }));
  // Nothing is drained before this check: the callback has to run before playMyPodcasts returns.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(result);
  EXPECT_FALSE(BWVoxaUtil::playStationUuid(std::string(), 3, true, nullptr));
  EXPECT_FALSE(BWVoxaUtil::manifestForPlayPodcastUuid(""));
}

TEST_F(BWVoxaUtilTest, TheEpisodeChosenForAPodcastAndForPlayMyPodcasts) {
  makeLibrary();
  // b finished most recently: the podcast goes on with the episode after it in play order.
  played(b, 0, true, 1000);
  // Newest first the order is c, b, a, so a follows b; oldest first it is a, b, c, so c follows.
  const std::string after = newestToOldest ? a : c;
  EXPECT_EQ(initialOf(BWVoxaUtil::manifestForPlayPodcastUuid(podcast)), after);
  EXPECT_EQ(initialOf(BWVoxaUtil::manifestForPlayMyPodcasts()), after);
  // Heard half-way, b is resumed.
  played(b, 100, false, 2000);
  // The date 2000 is later than 1000 and b is now unfinished, so the choice moves from the
  // neighbour back to b itself.
  EXPECT_EQ(initialOf(BWVoxaUtil::manifestForPlayPodcastUuid(podcast)), b);
  EXPECT_EQ(initialOf(BWVoxaUtil::manifestForPlayMyPodcasts()), b);
  auto queue = std::dynamic_pointer_cast<BWPodcastManifest>(BWVoxaUtil::manifestForPlayPodcastUuid(podcast));
  ASSERT_TRUE(queue);
  EXPECT_EQ(queue->podcastUuid(), podcast);

  // The orders: newest or oldest user episode of a podcast; unplayed newest or oldest first.
  EXPECT_EQ(initialOf(BWVoxaUtil::manifestForPlayPodcastUuid(podcast, BWVoxaUtil::kNewestFirst)), c);
  EXPECT_EQ(initialOf(BWVoxaUtil::manifestForPlayPodcastUuid(podcast, BWVoxaUtil::kOldestFirst)), a);
  for (uint64_t order : {BWVoxaUtil::kNewestFirst, BWVoxaUtil::kOldestFirst}) {
    auto unplayed = std::dynamic_pointer_cast<BWUnplayedManifest>(
        BWVoxaUtil::_manifestForPlayMyPodcastsWithPlaybackOrder(order));
    ASSERT_TRUE(unplayed);
    // The cast reaches the sort descriptors held by the queue itself, as the derived class has a
    // function of the same name that takes a newest-first flag.
    EXPECT_TRUE(BWPredicateManifest::sameSortDescriptors(static_cast<BWPredicateManifest&>(*unplayed).sortDescriptors(),
                                              BWUnplayedManifest::sortDescriptors(order == BWVoxaUtil::kNewestFirst)));
  }
  EXPECT_EQ(initialOf(BWVoxaUtil::_manifestForPlayMyPodcastsWithPlaybackOrder(BWVoxaUtil::kDefaultOrder)), b);

  // Recently played podcasts, most recent first, with an exclusion or none.
  auto bg = BWLibrary::sharedInstance().privateQueueContext();
  // The podcasts and episodes returned belong to this context, so they are read inside its block.
  bg->performAndWait([&] {
    auto all = BWVoxaUtil::recentlyPlayedPodcastsWithContext(*bg);
    // The second podcast is listed too, though the test never played its episode.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].uuid(), podcast);
    // A limit of 0 does not cut the list: one podcast is left after the exclusion. A limit of 1
    // below cuts two to one.
    auto rest = BWVoxaUtil::recentlyPlayedPodcastsWithContext(*bg, 0, {podcast});
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].uuid(), otherPodcast);
    EXPECT_EQ(BWVoxaUtil::recentlyPlayedPodcastsWithContext(*bg, 1).size(), 1u);
    EXPECT_EQ(BWVoxaUtil::episodeMostRecentlyPlayedWithContext(*bg).uuid(), b);
  });
}

}  // namespace
