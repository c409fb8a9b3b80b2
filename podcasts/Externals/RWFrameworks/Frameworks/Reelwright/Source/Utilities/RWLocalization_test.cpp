// The string table of a bundle made by the test: entries whose placeholders
// differ from the code's are never used as formats.
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/MainBundle.h"
#include "platform/text/Format.h"

namespace {

class RWLocalizationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::filesystem::path bundle = plat::testing::makeMainBundle("rwloc");
    std::ofstream(bundle / "Resources" / "Localizable.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>%d minutes</key><string>%d Minuten</string>
<key>%d Days Ago</key><string>vor %@ Tagen %s</string>
<key>Today</key><string>Heute</string>
<key>Empty</key><string></string>
</dict></plist>)";
  }
};

TEST_F(RWLocalizationTest, EntriesKeysAndCheckedFormats) {
  EXPECT_EQ(RWLocalization::string("Today"), "Heute");
  EXPECT_EQ(RWLocalization::string("Missing"), "Missing");
  EXPECT_EQ(RWLocalization::string("Empty", "fallback"), "fallback");
  EXPECT_EQ(plat::text::format(RWLocalization::format("%d minutes"), 5), "5 Minuten");
  // Other placeholders than the code's: the built-in text is used.
  EXPECT_EQ(RWLocalization::format("%d Days Ago"), "%d Days Ago");
  EXPECT_EQ(plat::text::format(RWLocalization::format("%d Days Ago"), 3), "3 Days Ago");
  EXPECT_EQ(RWLocalization::format("DURATION_FORMAT_MINUTES", "%@:%@"), "%@:%@");
}

}  // namespace
