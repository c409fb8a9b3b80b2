// The shared audio/video settings: stored in their preferences domain,
// observers told per key of real changes only.
#include "platform/ui/TVAudioVideoSettings.h"

#include <gtest/gtest.h>

#include "platform/prefs/Preferences.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace plat::ui {
namespace {

TEST(TVAudioVideoSettingsTest, ValuesLiveInTheDomainAndObserversHearChanges) {
  plat::testing::ScopedPlatformRoot root;
  auto& settings = TVAudioVideoSettings::shared();
  // The settings object is shared by the whole process, so known values are set before the
  // observers start counting.
  settings.setSubtitleDisplayType(TVAudioVideoSettings::kOff);
  settings.setPreferredSubtitleLanguageCode(std::nullopt);
  int display = 0, language = 0;
  auto a = settings.addObserver(TVAudioVideoSettings::kSubtitleDisplayType, [&] { ++display; });
  auto b = settings.addObserver(TVAudioVideoSettings::kPreferredSubtitleLanguageCode, [&] { ++language; });

  settings.setSubtitleDisplayType(TVAudioVideoSettings::kAlwaysOn);
  settings.setSubtitleDisplayType(TVAudioVideoSettings::kAlwaysOn);  // no change
  settings.setPreferredSubtitleLanguageCode("fra");
  // The repeated kAlwaysOn equals the value last seen, so display stays at 1. Checking right after
  // the setters relies on notices arriving on the calling thread.
  EXPECT_EQ((std::pair{display, language}), (std::pair{1, 1}));
  EXPECT_EQ(settings.subtitleDisplayType(), TVAudioVideoSettings::kAlwaysOn);
  EXPECT_EQ(settings.preferredSubtitleLanguageCode(), "fra");
  // Reads the store directly, so the getter alone cannot make the test pass.
  ValueRef stored = prefs::copyValue(TVAudioVideoSettings::kDomain, TVAudioVideoSettings::kSubtitleDisplayType,
                                     TVAudioVideoSettings::kUser);
  ASSERT_TRUE(stored);
  int64_t type = 0;
  stored->numberAs(type);
  EXPECT_EQ(type, TVAudioVideoSettings::kAlwaysOn);

  settings.removeObserver(a);
  settings.setSubtitleDisplayType(TVAudioVideoSettings::kAutomatic);
  settings.setPreferredSubtitleLanguageCode(std::nullopt);
  // The display observer was gone before kAutomatic was set, while clearing "fra" counts as a
  // second language change.
  EXPECT_EQ((std::pair{display, language}), (std::pair{1, 2}));
  // Both observers capture locals by reference and the settings outlive the test, so neither may
  // stay registered.
  settings.removeObserver(b);
}

}  // namespace
}  // namespace plat::ui
