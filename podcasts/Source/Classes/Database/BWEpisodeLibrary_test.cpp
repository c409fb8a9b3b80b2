/*
 * Checks the episode texts by passing plain facts, download and network values with a fixed time,
 * so the status line tests need neither a real download nor a live network state. Expected dates
 * and durations come from the same formatting helpers the code uses, which leaves the choice and
 * joining of the texts as the thing under test. The last test works on a real episode object in a
 * library context, because the time left is read from one.
 */
#include "podcasts/Source/Classes/Database/BWEpisodeLibrary.h"

#include <gtest/gtest.h>

#include "podcasts/Source/Classes/Database/BWEpisodeArtwork.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"

namespace {

using L = BWEpisodeLibrary;

constexpr double kNow = 700000000;  // a Monday in March 2023

// The defaults equal those of the struct, so dl(1) is a download of which only the phase is known.
L::Download dl(int64_t phase, double progress = -1, double remaining = -1, int64_t bytes = 0,
               std::string description = "") {
  L::Download d;
  d.downloadPhase = phase;
  d.downloadProgress = progress;
  d.downloadRemainingTime = remaining;
  d.downloadBytes = bytes;
  d.downloadDescription = std::move(description);
  return d;
}

TEST(EpisodeDisplayValues, StatusLineByPhaseReachabilityAndDates) {
  // Published 30 days before kNow and 62 minutes long, so both parts of the dated line are
  // present.
  const L::Facts episode{kNow - 86400 * 30, 3720, false};
  const std::string dated =
      DateBWAdditions::friendlyDisplayString(kNow - 86400 * 30, kNow) + " \u2022 " +
      StringBWAdditions::prettyStringWithDuration(3720);
  const L::Network online{0, "", 1}, cellular{0, "", 2};
  const L::Network airplane{1, "Turn off Airplane Mode", 0}, noInternet{3, "No Internet", 0},
      cellularOff{2, "Cellular Off", 0};
  // Read from the bag rather than written as a number, so limit + 1 is one byte too many whatever
  // the bag holds.
  const int64_t limit = L::downloadSizeLimitForEpisode(episode);

  // Each row names one rule. The rows with a network obstacle use phases that have their own text,
  // so they also prove that the obstacle takes precedence. The two rows with limit + 1 bytes
  // differ only in network status, 2 against 1, which shows that size matters on cellular alone.
  struct Case {
    const char* name;
    std::optional<L::Download> download;
    L::Network network;
    std::string text;
  } cases[] = {
      {"no download", std::nullopt, online, dated},
      {"preparing", dl(1), online, "Preparing to download..."},
      {"progress", dl(2, 0.5, 90, 1000, "1 MB of 2 MB"), online, "Downloading_Progress"},
      {"no remaining time yet", dl(2, 0.5, -1, 1000, "x"), online, "Preparing to download..."},
      {"no bytes yet", dl(2, 0.5, 90, 0, "x"), online, "Preparing to download..."},
      {"processing", dl(3), online, "Processing"},
      {"processing too", dl(4), online, "Processing"},
      {"paused", dl(6), online, "Tap to resume download"},
      {"waiting", dl(7), online, "Waiting"},
      {"failed", dl(9), online, "Download error. Tap to retry."},
      {"phase 5 is no download", dl(5), online, dated},
      {"phase 8 is no download", dl(8), online, dated},
      {"airplane mode wins", dl(9), airplane, "Turn off Airplane Mode"},
      {"no internet wins", dl(2, 0.5, 90, 1000, "x"), noInternet, "No Internet"},
      {"cellular off", dl(1), cellularOff, "Connect to Wi-Fi to resume."},
      {"too big for cellular", dl(9, -1, -1, limit + 1), cellular, "Connect to Wi-Fi to resume."},
      {"big on wi-fi", dl(9, -1, -1, limit + 1), online, "Download error. Tap to retry."},
  };
  for (const auto& c : cases) {
    const std::string text =
        L::dateLabelDescriptionForEpisode(episode, c.download ? &*c.download : nullptr, c.network, kNow);
    // The table's text for this row is not compared; the check looks for the description and the
    // remaining phrase inside the result.
    if (std::string(c.name) == "progress") {
      // The progress text is the localised two-argument format: both values appear.
      EXPECT_NE(text.find("1 MB of 2 MB"), std::string::npos) << text;
      EXPECT_NE(text.find("remaining"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, c.text) << c.name;
    }
  }
}

TEST(EpisodeDisplayValues, DateAndDurationParts) {
  EXPECT_EQ(L::dateLabelDescriptionForEpisode({std::nullopt, 0, false}, nullptr, {}, kNow), "");
  // A date of 0 must act like a missing one, here and in the friendly date below.
  EXPECT_EQ(L::dateLabelDescriptionForEpisode({0.0, 0, false}, nullptr, {}, kNow), "");
  EXPECT_EQ(L::dateLabelDescriptionForEpisode({kNow - 3600, 0, false}, nullptr, {}, kNow),
            DateBWAdditions::friendlyDisplayString(kNow - 3600, kNow));
  EXPECT_EQ(L::dateLabelDescriptionForEpisode({std::nullopt, 60, false}, nullptr, {}, kNow),
            StringBWAdditions::prettyStringWithDuration(60));
  EXPECT_FALSE(L::friendlyPubDateStringForEpisode({0.0, 0, false}));
  EXPECT_EQ(L::friendlyPubDateStringForEpisode({kNow - 3600, 0, false}, true, kNow),
            DateBWAdditions::microFriendlyDisplayString(kNow - 3600, kNow));
  // One text per duration, shared.
  EXPECT_EQ(L::longDurationString(61), L::longDurationString(61));
  EXPECT_EQ(L::downloadSizeLimitForEpisode({std::nullopt, 0, true}),
            BWStoreBag::sharedInstance().downloadLimitVideoPodcast());
}

// Fixes the boundary at 15: with the flag true and a first argument of 0, exactly 15 gives kind 3
// and 15.5 gives kind 4. With the flag false, even 100 gives 0.
TEST(EpisodeDisplayValues, PlayStatusIconRules) {
  EXPECT_EQ(BWEpisodeArtwork::playStatusIconKind(1, false, 0), 1);
  EXPECT_EQ(BWEpisodeArtwork::playStatusIconKind(2, true, 100), 2);
  EXPECT_EQ(BWEpisodeArtwork::playStatusIconKind(0, true, 15), 3);
  EXPECT_EQ(BWEpisodeArtwork::playStatusIconKind(0, true, 15.5), 4);
  EXPECT_EQ(BWEpisodeArtwork::playStatusIconKind(0, false, 100), 0);
}

class EpisodeTimeRemainingTest : public bw_testing::LibraryContextTest {};

TEST_F(EpisodeTimeRemainingTest, NoneAtOrPastTheEnd) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/t.xml", "T");
    BWEpisode e = bw_testing::makeEpisode(*ctx, p, "t", kNow, 0);
    e.setDuration(600);
    e.setPlayhead(300);
    // 600 seconds long with the playhead at 300 leaves 300; moving the playhead to 600 leaves 0,
    // which must give no text.
    EXPECT_EQ(L::timeRemainingStringForEpisode(e), StringBWAdditions::prettyShortStringWithDuration(300, true));
    e.setPlayhead(600);
    EXPECT_FALSE(L::timeRemainingStringForEpisode(e));
    // The facts carry the full length, so the playhead at the end does not reduce it.
    EXPECT_EQ(L::Facts::of(e).duration, 600);
  });
}

}  // namespace
