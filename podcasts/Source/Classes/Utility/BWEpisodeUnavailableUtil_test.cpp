// The texts and dialogs of an unplayable episode come from the application's
// string table under their documented keys.
#include "podcasts/Source/Classes/Utility/BWEpisodeUnavailableUtil.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/testing/MainBundle.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "platform/ui/AlertCenter.h"

namespace {

// The string table is written once for the suite; the tests also share the process-wide alert
// center and reachability, so alerts left by one test can still be pending in the next.
class BWEpisodeUnavailableUtilTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::filesystem::path bundle = plat::testing::makeMainBundle("bwunavailable");
    // The German texts differ from the English fallbacks in the code under test, so a match shows
    // that the table was read. The stream is a temporary, closed at the end of the statement, so
    // the file is complete before a test needs it.
    std::ofstream(bundle / "Resources" / "Localizable.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>ALERT_TITLE_RESTRICTED</key><string>Gesperrt</string>
<key>ALERT_MESSAGE_RESTRICTED</key><string>Diese Folge ist gesperrt.</string>
<key>EPISODE_UNAVAILABLE</key><string>Nicht verfügbar</string>
<key>EPISODE_FEEDDELETED_BODY</key><string>%@ bietet diese Folge nicht mehr an.</string>
<key>EPISODE_UNAVAILABLE_BODY</key><string>Diese Folge von %@ kann gerade nicht gespielt werden.</string>
<key>EPISODE_AIRPLANE_MODE</key><string>Flugmodus ausschalten, um diese Folge zu spielen.</string>
<key>EPISODE_SYSTEM_CELLULAR_DISABLED</key><string>Mobile Daten einschalten, um diese Folge zu spielen.</string>
<key>Restricted</key><string>Eingeschränkt</string>
<key>Unavailable</key><string>Nicht erhältlich</string>
<key>EPISODE_NO_INTERNET</key><string>Diese Folge kann gespielt werden, wenn du online bist.</string>
</dict></plist>)";
  }
};

// Reason 2 is left out because its text and dialog depend on the network state of the host.
TEST_F(BWEpisodeUnavailableUtilTest, LongTextsAndDialogsFollowTheStringTable) {
  struct Case {
    int64_t reason;
    std::string title;
    std::string message;
  } cases[] = {
      {1, "Gesperrt", "Diese Folge ist gesperrt."},
      {3, "Nicht verfügbar", "Morgenpost bietet diese Folge nicht mehr an."},
      {4, "Nicht verfügbar", "Diese Folge von Morgenpost kann gerade nicht gespielt werden."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BWEpisodeUnavailableUtil::longStringForUnavailableReason(c.reason, "Morgenpost"), c.message) << c.reason;
    // The alerts shown here are not answered and stay pending, so the count is compared with its
    // value just before the call, and the newest alert is read from the back of the list.
    const size_t before = plat::ui::AlertCenter::shared().pendingCount();
    EXPECT_TRUE(BWEpisodeUnavailableUtil::showDialogForReason(c.reason, "Morgenpost"));
    ASSERT_EQ(plat::ui::AlertCenter::shared().pendingCount(), before + 1) << c.reason;
    const plat::ValueRef shown = plat::ui::AlertCenter::shared().list()->elements().back();
    EXPECT_EQ(shown->entry("title")->str(), c.title) << c.reason;
    EXPECT_EQ(shown->entry("message")->str(), c.message) << c.reason;
    // One "OK" that dismisses, as the Menu button would.
    ASSERT_EQ(shown->entry("actions")->size(), 1u) << c.reason;
    EXPECT_EQ(shown->entry("actions")->elements()[0]->entry("style")->str(), "cancel") << c.reason;
  }
  // A playable episode has no text and no dialog.
  EXPECT_FALSE(BWEpisodeUnavailableUtil::longStringForUnavailableReason(0, "Morgenpost"));
  EXPECT_FALSE(BWEpisodeUnavailableUtil::showDialogForReason(0, "Morgenpost"));
}

// Passing the reason explicitly avoids asking the reachability, so the result does not depend on
// the host; 0 and 4 lie just outside the known range of 1 to 3.
TEST_F(BWEpisodeUnavailableUtilTest, NoInternetTextsFollowTheStringTable) {
  struct Case {
    uint64_t reason;
    std::optional<std::string> text;
  } cases[] = {
      {0, std::nullopt},
      {1, "Flugmodus ausschalten, um diese Folge zu spielen."},
      {2, "Mobile Daten einschalten, um diese Folge zu spielen."},
      {3, "Diese Folge kann gespielt werden, wenn du online bist."},
      {4, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BWEpisodeUnavailableUtil::longReasonTextForNoInternet(c.reason), c.text) << c.reason;
}

// Reason 2 is left out since its text comes from the live reachability; 3 and 4 share one text,
// and 0 and 9 have none.
TEST_F(BWEpisodeUnavailableUtilTest, ShortTexts) {
  EXPECT_EQ(BWEpisodeUnavailableUtil::stringForUnavailableReason(1), "Eingeschränkt");
  EXPECT_EQ(BWEpisodeUnavailableUtil::stringForUnavailableReason(3), "Nicht erhältlich");
  EXPECT_EQ(BWEpisodeUnavailableUtil::stringForUnavailableReason(4), "Nicht erhältlich");
  EXPECT_FALSE(BWEpisodeUnavailableUtil::stringForUnavailableReason(0));
  EXPECT_FALSE(BWEpisodeUnavailableUtil::stringForUnavailableReason(9));
}

TEST_F(BWEpisodeUnavailableUtilTest, TheCompletionHearsTheReasonOnceAnswered) {
  std::vector<int64_t> heard;
  ASSERT_TRUE(BWEpisodeUnavailableUtil::showDialogForReason(3, "Morgenpost", [&](int64_t r) { heard.push_back(r); }));
  int64_t id = 0;
  // The alert just shown is last in the list; its id is needed to answer it.
  plat::ui::AlertCenter::shared().list()->elements().back()->entry("id")->numberAs(id);
  EXPECT_TRUE(heard.empty());
  // Index 0 is the single OK action.
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(uint64_t(id), 0).ok());
  // The completion may arrive through the main queue after answer returns, so the main loop runs
  // until it is heard.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(heard, std::vector<int64_t>{3});
}

TEST_F(BWEpisodeUnavailableUtilTest, OfflineReasonWhileReachableShowsNothing) {
  // Reachability may need the main loop to run before it reports a route, so the test waits for it
  // first.
  if (!plat::testing::runMainUntil([] { return BWReachability::sharedInstance().isReachable(); }))
    GTEST_SKIP() << "this host has no route";
  const size_t before = plat::ui::AlertCenter::shared().pendingCount();
  bool called = false;
  // The reason is stale here: it says offline while the network is reachable, so no alert is added
  // and the completion is dropped.
  EXPECT_FALSE(BWEpisodeUnavailableUtil::showDialogForReason(2, "Morgenpost", [&](int64_t) { called = true; }));
  EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), before);
  EXPECT_FALSE(called);
}

}  // namespace
