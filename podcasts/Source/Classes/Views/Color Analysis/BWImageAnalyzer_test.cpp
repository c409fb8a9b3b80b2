/*
 * Exercises the analyzer end to end: artwork goes into the image store or straight to addImage,
 * and the resulting theme is compared with what the library holds. Store writes are queued, so a
 * theme that should appear is polled for, while one that should be absent is read once. The
 * analyzer, image store, logger and user defaults are shared instances whose state outlives a
 * call, so the tests use different uuids and put back the settings they change.
 */
#include "podcasts/Source/Classes/Views/Color Analysis/BWImageAnalyzer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/Eventually.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWTheme.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace {

using plat::image::Color;

using ImageAnalyzerTest = bw_testing::LibraryContextTest;

// Navy artwork with a white block: a dark theme with white text.
plat::image::ImageRef navyArtwork(VQSize size = {100, 100}) {
  // The block covers the middle: at 100 x 100 it is 50 x 50 placed at (25, 25), so 2500 of 10000
  // points are white and navy keeps the whole border.
  auto image = ImageRWAdditions::imageWithSolidColorAtSize({0, 0, 0.4, 1}, size);
  auto mark = ImageRWAdditions::imageWithSolidColorAtSize({1, 1, 1, 1}, {size.width / 2, size.height / 2});
  return ImageRWAdditions::imageWithCompositeDstRect(image, mark, ImageRWAdditions::kNormal,
                                                     {{size.width / 4, size.height / 4}, {size.width / 2, size.height / 2}});
}

std::optional<BWColorTheme> storedTheme(plat::objectgraph::ObjectContext& ctx, const std::string& uuid) {
  std::optional<BWColorTheme> theme;
  // The read runs on the context's own queue; waiting for it means the local is filled before it
  // is returned.
  ctx.performAndWait([&] { theme = BWTheme::colorThemeForUuid(ctx, uuid); });
  return theme;
}

TEST_F(ImageAnalyzerTest, APodcastsThemeComesFromItsArtworkAndIsStored) {
  std::string uuid;
  run([&] {
    uuid = bw_testing::makePodcast(*ctx, "http://127.0.0.1/theme.xml", "Theme").uuid();
    save();
  });
  BWImageStore::defaultStore()->addImage(navyArtwork(), uuid);
  std::optional<BWColorTheme> theme;
  run([&] { theme = BWPodcast::podcastForUuid(*ctx, uuid).colorTheme(); });
  ASSERT_TRUE(theme);
  EXPECT_FALSE(theme->isBackgroundLight);
  // One step of an 8-bit channel is about 0.004, so 0.01 leaves room for rounding but not for
  // another colour.
  EXPECT_NEAR(theme->backgroundColor->blue, 0.4, 0.01);
  EXPECT_NEAR(theme->primaryTextColor->red, 1, 0.01);
  // The theme is returned before its queued write has run, so a single read here could come too
  // early.
  ASSERT_TRUE(plat::testing::eventually([&] { return storedTheme(*ctx, uuid).has_value(); }));
  EXPECT_TRUE(storedTheme(*ctx, uuid)->isEqual(*theme));

  // Switched off, no theme at all; on again, the cached one.
  BWUserDefaults::setBool(BWConstants::kUseCustomColorsKey, false);
  // The theme is in memory by now, so getting nothing shows that the switch is asked before the
  // cache.
  EXPECT_FALSE(BWImageAnalyzer::sharedInstance().colorThemeForPodcastUuid(uuid));
  BWUserDefaults::setBool(BWConstants::kUseCustomColorsKey, true);
  EXPECT_TRUE(BWImageAnalyzer::sharedInstance().colorThemeForPodcastUuid(uuid)->isEqual(*theme));

  // Once the podcast is removed, its theme is gone from the store and from memory.
  BWLibrary::sharedInstance().deletePodcastWithUuid(uuid);
  BWLibrary::sharedInstance().deleteHiddenPodcastsNow();
  EXPECT_FALSE(storedTheme(*ctx, uuid));
  // Getting nothing also means that the artwork has left the image store; otherwise a miss in
  // memory and library would derive the theme anew.
  EXPECT_FALSE(BWImageAnalyzer::sharedInstance().colorThemeForPodcastUuid(uuid));
}

TEST_F(ImageAnalyzerTest, AStoredThemeWinsAndWithoutEitherThereIsNone) {
  // Light with dark text, the opposite of what the navy artwork gives, so the result tells which
  // source was used.
  BWColorTheme stored{Color{0.9, 0.9, 0.8, 1}, Color{0.1, 0.1, 0.1, 1}, Color{0.5, 0.5, 0.4, 1}, true};
  run([&] {
    ASSERT_TRUE(BWTheme::createOrUpdateTheme(stored, "stored-uuid", *ctx));
    save();
  });
  BWImageStore::defaultStore()->addImage(navyArtwork(), "stored-uuid");
  auto& analyzer = BWImageAnalyzer::sharedInstance();
  EXPECT_TRUE(analyzer.colorThemeForPodcastUuid("stored-uuid")->isEqual(stored));
  EXPECT_FALSE(analyzer.colorThemeForPodcastUuid("no-artwork-uuid"));
}

// What `addImage` logs for the image.
std::string logOfAddImage(const plat::image::ImageRef& image, const std::string& key) {
  // The logger is shared by the whole process, so its path is borrowed for one call and then
  // restored. The process id in the file name keeps test runs side by side out of each other's
  // log.
  RWLogger& logger = RWLogger::sharedLogger();
  const std::string saved = logger.auxPath();
  const std::string file =
      (std::filesystem::temp_directory_path() / ("image-analyzer-" + std::to_string(::getpid()) + ".log")).string();
  logger.setAuxPath(file);
  EXPECT_FALSE(BWImageAnalyzer::sharedInstance().addImage(image, key));
  // Put back before the file is read and removed, so the logger no longer points at a file that is
  // about to go.
  logger.setAuxPath(saved);
  std::ifstream in(file);
  // The extra parentheses around the first iterator make this a variable; without them it would
  // declare a function.
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  return log;
}

TEST_F(ImageAnalyzerTest, ArtworkOverTheLargestSizeOrWithoutAKeyIsNotAnalysed) {
  auto& analyzer = BWImageAnalyzer::sharedInstance();
  // 3001 x 10 is squared to 3001 a side and skipped with the log line; so is
  // a banner whose square would be too large a bitmap to make (7000 a side).
  struct Case {
    // The longer side decides: 10 x 7000 squares to 7000 a side, just as 7000 x 10 does.
    VQSize size;
    std::string logged;
  } cases[] = {{{3001, 10}, "({3001.000000,3001.000000} > max size of 3000.000000)"},
               {{7000, 10}, "({7000.000000,7000.000000} > max size of 3000.000000)"},
               {{10, 7000}, "({7000.000000,7000.000000} > max size of 3000.000000)"}};
  for (const Case& c : cases) {
    const std::string log = logOfAddImage(ImageRWAdditions::imageWithSolidColorAtSize({0, 0, 0, 1}, c.size), "big");
    EXPECT_NE(log.find("Skipping color analysis for big since its too big " + c.logged), std::string::npos) << log;
  }
  // 3000 is analysed.
  EXPECT_TRUE(analyzer.addImage(ImageRWAdditions::imageWithSolidColorAtSize({0, 0, 0, 1}, {3000, 10}), "edge"));
  // The image is one that can be analysed, so the empty key alone is the reason for the refusal.
  EXPECT_FALSE(analyzer.addImage(navyArtwork(), ""));
  EXPECT_FALSE(analyzer.addImage(nullptr, "none"));
  // "edge" was added after the "big" images. Once its write has landed, a write for "big" queued
  // earlier would show as well, which gives the check below its meaning.
  ASSERT_TRUE(plat::testing::eventually([&] { return storedTheme(*ctx, "edge").has_value(); }));
  EXPECT_FALSE(storedTheme(*ctx, "big"));
}

}  // namespace
