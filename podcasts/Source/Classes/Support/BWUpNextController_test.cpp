/*
 * Drives the shared Up Next controller through its public calls and checks four results: the list
 * in memory, the file on disk, the posted notifications and the recorded metrics. The first three
 * are settled when a call returns, so they are checked directly. The metrics are written later
 * from the library's context, so the tests wait until the expected number of lines has arrived
 * before comparing them.
 */
#include "podcasts/Source/Classes/Support/BWUpNextController.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/files/Files.h"
#include "platform/json/Json.h"
#include "platform/plist/ObjectArchive.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/testing/Eventually.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Support/BWItemListManifest.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"

namespace {

using Uuids = std::vector<std::string>;

// The controller is a singleton that outlives each test, so its memory is reset both before and
// after. A metrics controller is installed per test, and the recorded actions are read back from
// its file.
class BWUpNextControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    metrics = std::make_shared<RWMetricsController>("upnext");
    RWMetrics::setMetricsController(metrics);
    RWMetrics::enable();
    upNext().removeAllForTesting();
    // Registered after the reset, so the count starts from the test's own changes. The handler
    // runs before the changing call returns, which is why a plain int is enough.
    token = plat::LocalNotificationCenter::shared().addObserver(
        BWUpNextController::kDidChangeNotification, [this](const std::string&, const plat::ValueRef&) { ++posted; });
  }
  void TearDown() override {
    plat::LocalNotificationCenter::shared().removeObserver(token);
    upNext().removeAllForTesting();
  }
  static BWUpNextController& upNext() { return BWUpNextController::sharedInstance(); }
  // The recorded Up Next actions, in order.
  std::vector<std::string> actions() {
    std::vector<std::string> out;
    std::ifstream in(metrics->path());
    for (std::string line; std::getline(in, line);) {
      auto at = line.find("\"up_next_");
      if (at == std::string::npos) continue;
      // `at` is the opening quote, so the text runs from the character after it up to the next
      // quote: "up_next_move" in quotes yields up_next_move.
      out.push_back(line.substr(at + 1, line.find('"', at + 1) - at - 1));
    }
    return out;
  }
  // The "count" each recorded Up Next action carries, in order.
  std::vector<int64_t> counts() {
    std::vector<int64_t> out;
    std::ifstream in(metrics->path());
    for (std::string line; std::getline(in, line);) {
      auto v = plat::json::parse(line);
      // The rfind from position 0 is a prefix test: lines that do not parse, have no action or
      // record another kind of action are skipped.
      if (!v.ok() || !(*v)->entry("action") || (*v)->entry("action")->str().rfind("up_next_", 0) != 0) continue;
      // Stays -1 when the line carries no count, so a missing count cannot pass for a real 0.
      int64_t n = -1;
      if (auto data = (*v)->entry("data"))
        if (auto count = data->entry("count")) count->numberAs(n);
      out.push_back(n);
    }
    return out;
  }
  // None when the file cannot be read or is not an archive of uuids; an archived empty list comes
  // back as an empty vector.
  std::optional<Uuids> onDisk() {
    auto bytes = plat::files::readAll(*BWUpNextController::filePath());
    if (!bytes.ok()) return std::nullopt;
    return BWUpNextController::uuidsFromArchive(*bytes);
  }

  // Declared first, so it is built before the other members and destroyed after them.
  bw_testing::LibraryRoot library;
  std::shared_ptr<RWMetricsController> metrics;
  plat::LocalNotificationCenter::Token token = 0;
  int posted = 0;
};

// Follows one list through adds, a move, removals, a reload and two clears, keeping duplicates
// apart by position.
TEST_F(BWUpNextControllerTest, DuplicatesOrderAndTheFileAcrossARestart) {
  upNext().addEpisodeUuidToUpNext("a");
  upNext().addEpisodeUuidToUpNext("b");
  upNext().addEpisodeUuidToUpNext("a");
  EXPECT_EQ(upNext().episodeUuids(), (Uuids{"a", "b", "a"}));
  EXPECT_TRUE(upNext().containsEpisodeUuid("b"));
  // The write is part of the add, so the file can be read with no waiting.
  EXPECT_EQ(onDisk(), (Uuids{"a", "b", "a"}));
  EXPECT_EQ(posted, 3);

  upNext().moveEpisodeFrom(0, 2);
  EXPECT_EQ(upNext().episodeUuids(), (Uuids{"b", "a", "a"}));
  upNext().moveEpisodeFrom(1, 1);  // nothing, announced nothing, recorded nothing
  EXPECT_EQ(posted, 4);
  upNext().removeEpisodeAtIndex(0);
  upNext().addEpisodeUuidToUpNext("c");
  upNext().addEpisodeUuidToUpNext("a");

  // Read back by a new process in the same order.
  upNext().restoreForTesting();
  // The steps before the reload were {b, a, a}, then {a, a} after the removal, then c and a
  // appended.
  EXPECT_EQ(upNext().episodeUuids(), (Uuids{"a", "a", "c", "a"}));

  // Removing a uuid removes every entry and records one action.
  upNext().removeEpisodesForUuid("a");
  EXPECT_EQ(upNext().episodeUuids(), (Uuids{"c"}));
  upNext().clear();
  upNext().clear();  // an empty list still records and announces
  EXPECT_EQ(upNext().count(), 0u);
  // Clearing writes an archive of an empty list; it does not delete the file.
  EXPECT_EQ(onDisk(), Uuids{});
  // Seven announcements from the five adds, the move and the indexed removal, then one for the
  // removal by uuid and two for the clears. The move onto itself and the reload add none.
  EXPECT_EQ(posted, 10);
  const std::vector<std::string> expected = {
      "up_next_add_to_up_next", "up_next_add_to_up_next", "up_next_add_to_up_next", "up_next_move",
      "up_next_remove_index",   "up_next_add_to_up_next", "up_next_add_to_up_next", "up_next_remove_uuid",
      "up_next_clear",          "up_next_clear"};
  ASSERT_TRUE(plat::testing::eventually([&] { return actions().size() == expected.size(); })) << actions().size();
  EXPECT_EQ(actions(), expected);
}

// The reports run after the calls, possibly when the list has already changed again. The expected
// numbers therefore hold only if each count was taken at its own change.
TEST_F(BWUpNextControllerTest, EachActionCarriesTheCountRightAfterItsChange) {
  upNext().addEpisodeUuidToUpNext("a");
  upNext().addEpisodeUuidToUpNext("b");
  upNext().removeEpisodeAtIndex(0);
  // No manifest is registered, so this goes to the front of {b} and makes two entries.
  upNext().addEpisodeUuidToPlayNext("c");
  upNext().clear();  // emptied: 0 left
  const std::vector<int64_t> expected = {1, 2, 1, 2, 0};
  ASSERT_TRUE(plat::testing::eventually([&] { return counts().size() == expected.size(); })) << counts().size();
  EXPECT_EQ(counts(), expected);
}

TEST_F(BWUpNextControllerTest, ABatchAnnouncesAndWritesOnce) {
  upNext().beginUpdates();
  upNext().beginUpdates();  // batches nest
  for (const char* u : {"1", "2", "3", "4", "5"}) upNext().addEpisodeUuidToUpNext(u);
  upNext().endUpdates();
  // The inner end only lowers the batch count from 2 to 1.
  EXPECT_EQ(posted, 0);
  EXPECT_FALSE(onDisk());  // not written inside the batch
  upNext().endUpdates();
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(onDisk(), (Uuids{"1", "2", "3", "4", "5"}));
  // The batch merges the announcements, not the reports: each of the five adds has its own line.
  ASSERT_TRUE(plat::testing::eventually([&] { return actions().size() == 5; }));
  for (const auto& a : actions()) EXPECT_EQ(a, "up_next_add_to_up_next");
}

TEST_F(BWUpNextControllerTest, PlayNextGoesRightAfterTheEntryPlaying) {
  upNext().addEpisodeUuidToUpNext("a");
  upNext().addEpisodeUuidToUpNext("b");
  upNext().addEpisodeUuidToPlayNext("x");  // nothing from Up Next plays: the front
  EXPECT_EQ(upNext().episodeUuids(), (Uuids{"x", "a", "b"}));
  EXPECT_FALSE(upNext().isPlayingFromUpNext());
  EXPECT_EQ(upNext().upNextOffset(), 0u);

  // While entry 0 of the player's Up Next queue plays: at index 1.
  std::vector<RWPlayerManifest::ItemRef> items;
  for (int i = 0; i < 3; ++i) {
    auto item = std::make_shared<BWPlayerItem>("http://127.0.0.1/" + std::to_string(i) + ".mp3");
    item->setManifestIndex(static_cast<uint64_t>(i));
    items.push_back(item);
  }
  auto playing = BWItemListManifest::create(items);
  // This is not a BWUpNextManifest, so its index 0 is used as a position in Up Next without
  // translation, and the new entry lands at 1.
  playing->setCurrentIndex(0);
  // The controller holds the manifest weakly; the local `playing` keeps it alive for the checks
  // below.
  upNext().setUpNextManifest(playing);
  upNext().addEpisodeUuidToPlayNext("y");
  EXPECT_EQ(upNext().episodeUuids(), (Uuids{"x", "y", "a", "b"}));
  EXPECT_TRUE(upNext().isPlayingFromUpNext());
  EXPECT_EQ(upNext().upNextOffset(), 1u);
}

TEST_F(BWUpNextControllerTest, AnUnreadableFileIsAnEmptyList) {
  // Puts an entry in memory, so a count of 0 after the reload shows that the old list was dropped.
  upNext().addEpisodeUuidToUpNext("z");
  // The second text starts with the header of a binary property list but has no valid body, so it
  // gets further into decoding than the first.
  for (std::string bytes : {std::string("not a plist"), std::string("bplist00\x01\x02", 10)}) {
    ASSERT_TRUE(plat::files::writeAtomically(*BWUpNextController::filePath(), bytes.data(), bytes.size(), 0600).ok());
    upNext().restoreForTesting();
    EXPECT_EQ(upNext().count(), 0u);
  }
  // An archive of something else than texts.
  auto other = plat::Value::array({plat::Value::int64(3)});
  std::vector<uint8_t> out;
  ASSERT_TRUE(plat::plist::encodeObjectArchive(*other, plat::plist::Format::Binary, out));
  EXPECT_FALSE(BWUpNextController::uuidsFromArchive(out));
}

// A damaged list is dropped with a record naming its file; only a missing
// file (the first run) says nothing.
TEST_F(BWUpNextControllerTest, AFileThatCannotBeReadIsLoggedWithItsPath) {
  const std::string path = *BWUpNextController::filePath();
  const auto states = rw_testing::storedFileStates();
  const auto out = rw_testing::loadInEachState(path, states, [&](const rw_testing::StoredFileState& state) {
    upNext().restoreForTesting();
    EXPECT_EQ(upNext().count(), 0u) << state.what;
  });
  // Compares two booleans, so it fails both when a damaged file goes unlogged and when an
  // undamaged state logs the path.
  for (size_t i = 0; i < states.size(); ++i)
    EXPECT_EQ(out[i].find(path) != std::string::npos, states[i].damaged) << states[i].what << ": " << out[i];
}

}  // namespace
