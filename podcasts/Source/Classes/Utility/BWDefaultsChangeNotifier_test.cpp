/*
 * Runs the notifier against a preferences domain under a temporary platform root, with changes
 * made through the preferences calls and by rewriting the file behind them. Changes made in the
 * process are expected to be heard by the time the call returns, while those from the file need
 * the main loop to run.
 */
#include "podcasts/Source/Classes/Utility/BWDefaultsChangeNotifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/files/Files.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::Value;
using plat::ValueRef;

constexpr const char* kDomain = "com.zarvo.podcasts";

class BWDefaultsChangeNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PLATFORM_MOBILE_USER");
    // Values cached by an earlier test would otherwise show up under the new root.
    plat::prefs::resetCacheForTesting();
  }
  void TearDown() override { plat::prefs::resetCacheForTesting(); }

  // Another process writes the domain's file.
  void writeFromElsewhere(const ValueRef& dict) {
    const std::string path = plat::prefs::filePath(kDomain, "mobile");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(*dict, plat::plist::Format::Binary, bytes));
    // Replaced in one step, so a reader does not meet a half-written file.
    ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok());
  }

  plat::testing::ScopedPlatformRoot root_;
};

TEST_F(BWDefaultsChangeNotifierTest, ReportsWatchedKeysChangedHereAndElsewhere) {
  ASSERT_TRUE(plat::prefs::setValue(kDomain, "BWAutoDownloadLimit", Value::int32(5), "mobile"));
  auto notifier = BWDefaultsChangeNotifier::create();
  EXPECT_TRUE(notifier->isRunning());
  notifier->setProperties(std::set<std::string>{"BWAutoDownloadLimit", "BWFeedUpdateDarkLimit"});
  std::vector<std::string> heard;
  notifier->addCallback([&](const std::string& key, const ValueRef&, const ValueRef& now) {
    // Stays -1 when the key has no value now, so a removal would be heard as "=-1".
    int64_t v = -1;
    if (now) now->numberAs(v);
    heard.push_back(key + "=" + std::to_string(v));
  });

  // The first snapshot was taken before anything was watched: no report.
  EXPECT_TRUE(heard.empty());
  // Writing the same 5 again changes nothing, and the next key is not watched, so neither may be
  // heard.
  ASSERT_TRUE(plat::prefs::setValue(kDomain, "BWAutoDownloadLimit", Value::int32(5), "mobile"));
  ASSERT_TRUE(plat::prefs::setValue(kDomain, "Unwatched", Value::int32(1), "mobile"));
  EXPECT_TRUE(heard.empty());
  ASSERT_TRUE(plat::prefs::setValue(kDomain, "BWAutoDownloadLimit", Value::int32(6), "mobile"));
  EXPECT_EQ(heard, (std::vector<std::string>{"BWAutoDownloadLimit=6"}));
  // The file is read back further down, so the values set so far have to be in it first.
  ASSERT_TRUE(plat::prefs::synchronize(kDomain, "mobile"));

  // A registered default counts as a value of the defaults.
  plat::prefs::registerDefaults(kDomain, *Value::dictionary({{"BWFeedUpdateDarkLimit", Value::int32(100)}}));
  EXPECT_EQ(heard.back(), "BWFeedUpdateDarkLimit=100");

  // Another process changes a watched key.
  ValueRef file = plat::plist::readFile(plat::prefs::filePath(kDomain, "mobile"));
  ASSERT_TRUE(file);
  // Only this entry is altered; the limit of 6 stays in the file, so one report is expected and
  // not two.
  file->setEntry("BWFeedUpdateDarkLimit", Value::int32(7));
  writeFromElsewhere(file);
  // This report arrives through the file watch on the main thread, so the test runs the main loop
  // until it comes or 30 seconds pass.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return heard.back() == "BWFeedUpdateDarkLimit=7"; },
                                          std::chrono::seconds(30)));
  // The three are the limit of 6, the registered 100 and the 7 from the file.
  EXPECT_EQ(heard.size(), 3u);

  notifier->stop();
  // The second stop finds the notifier not running and returns early.
  notifier->stop();
  EXPECT_FALSE(notifier->isRunning());
  ASSERT_TRUE(plat::prefs::setValue(kDomain, "BWAutoDownloadLimit", Value::int32(8), "mobile"));
  // The count stays at three although a watched key went from 6 to 8.
  EXPECT_EQ(heard.size(), 3u);
}

TEST_F(BWDefaultsChangeNotifierTest, StartingTwiceObservesOnce) {
  auto notifier = BWDefaultsChangeNotifier::create();
  // create() has already started it; a second observer would make the single change below count
  // twice.
  notifier->start();
  notifier->setProperties(std::set<std::string>{"k"});
  int calls = 0;
  notifier->addCallback([&](const std::string&, const ValueRef&, const ValueRef&) { ++calls; });
  ASSERT_TRUE(plat::prefs::setValue(kDomain, "k", Value::int32(1), "mobile"));
  EXPECT_EQ(calls, 1);
  notifier->stop();
}

}  // namespace
