/*
 * Runs LegibleGroup against a real headless player with fixture files, and against plain values
 * for sorting and title marks. readyPlayer() blocks until the item is ready, since a group has no
 * options before that. Selections are then made through the group and polled for, because they
 * show up in the player's track list only after a while.
 */
#include "platform/media/LegibleGroup.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/SerialQueue.h"
#include "platform/media/testing/MediaFixtures.h"
#include "platform/testing/Eventually.h"

namespace plat::media {
namespace {

using plat::testing::eventually;
using Option = LegibleGroup::Option;

// Uses EXPECT throughout, as ASSERT cannot be used in a function that returns a value.
std::shared_ptr<Player> readyPlayer(const std::string& fixture) {
  Player::Options options;
  options.headless = true;
  options.untimed = true;
  options.sources.fileRoots = {testing::mediaFixtures()};
  auto made = Player::create(SerialQueue::create("com.zarvo.podcasts.test.legible"), options, {});
  EXPECT_TRUE(made.ok());
  EXPECT_TRUE((*made)->replaceCurrentItem(testing::mediaFixture(fixture)).ok());
  EXPECT_TRUE(eventually([&] { return (*made)->status() == Player::ItemStatus::kReadyToPlay; }));
  return *made;
}

TEST(LegibleGroupTest, TracksBecomeOptionsAndSelectionsReachTheCore) {
  auto player = readyPlayer("subtitles.mkv");
  LegibleGroup group(player);
  auto options = group.options();
  // An ASSERT, because the lines below index three options.
  ASSERT_EQ(options.size(), 3u);
  // The id is copied from the option itself, so the comparison covers every field but that one.
  EXPECT_EQ(options[0], (Option{options[0].trackId, "eng", "English", false, false}));
  EXPECT_EQ(options[1], (Option{options[1].trackId, "eng", "English SDH", false, true}));
  EXPECT_EQ(options[2], (Option{options[2].trackId, "fra", "Fran\u00e7ais (forced)", true, false}));

  ASSERT_TRUE(group.select(options[1]).ok());
  EXPECT_TRUE(eventually([&] { return group.selectedOption() == options[1]; }));
  ASSERT_TRUE(group.select(std::nullopt).ok());
  EXPECT_TRUE(eventually([&] { return !group.selectedOption(); }));

  // Criteria pick the first main-program track of the first language that has one.
  player->setSubtitleCriteria(Player::SubtitleCriteria{{"fra", "eng"}, true});
  // "fra" comes first, but its one track is forced-only and the criteria want the main program.
  // "eng" is tried next, and its first track wins over the SDH one.
  ASSERT_TRUE(group.selectAutomatically().ok());
  EXPECT_TRUE(eventually([&] { return group.selectedOption() == options[0]; }));
  player->setSubtitleCriteria(Player::SubtitleCriteria{{"fra"}, false});
  // With forced tracks allowed, the same French track now qualifies.
  ASSERT_TRUE(group.selectAutomatically().ok());
  EXPECT_TRUE(eventually([&] { return group.selectedOption() == options[2]; }));
}

TEST(LegibleGroupTest, AnItemWithoutSubtitlesOrNotReadyHasNoOptions) {
  EXPECT_TRUE(LegibleGroup(readyPlayer("short.mp3")).options().empty());
  EXPECT_TRUE(LegibleGroup(nullptr).options().empty());
  // Without a player even selecting none is an error, not a silent success.
  EXPECT_FALSE(LegibleGroup(nullptr).select(std::nullopt).ok());
}

TEST(LegibleGroupTest, SortingAndTheHearingImpairedMark) {
  // "Accent" holds "cc" inside a word and "SDHX" only begins with the mark, so neither may count.
  struct Case {
    const char* title;
    bool sdh;
  } cases[] = {{"English SDH", true}, {"CC", true}, {"For the hearing impaired", true},
               {"Accent", false},    {"SDHX", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(LegibleGroup::optionFromTrack({1, "eng", c.title, false, false}).sdh, c.sdh) << c.title;

  std::vector<Option> options = {{1, "fra", "f", false, false}, {2, "eng", "sdh", false, true},
                                 {3, "eng", "forced", true, false}, {4, "eng", "plain", false, false}};
  auto ids = [](const std::vector<Option>& sorted) {
    std::vector<int64_t> out;
    for (const auto& o : sorted) out.push_back(o.trackId);
    return out;
  };
  // "eng" sorts before "fra", which puts 1 last, and the forced track 3 follows the main ones.
  // Only 2 and 4 change places with preferSDH.
  EXPECT_EQ(ids(LegibleGroup::sortedOptions(options, false)), (std::vector<int64_t>{4, 2, 3, 1}));
  EXPECT_EQ(ids(LegibleGroup::sortedOptions(options, true)), (std::vector<int64_t>{2, 4, 3, 1}));
}

}  // namespace
}  // namespace plat::media
