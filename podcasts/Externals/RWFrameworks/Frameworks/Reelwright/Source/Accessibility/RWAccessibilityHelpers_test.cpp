/*
 * Checks the helpers against a small string table written into a temporary main bundle, under a
 * fixed US English locale. The fixture prepares both once for the suite, and the tests then
 * compare exact texts, keys and rectangles. Several table entries are there to be refused, so that
 * each way a duration can end without a text is exercised. The last test watches the system log
 * through an observer.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Accessibility/RWAccessibilityHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/syslog/Syslog.h"
#include "platform/testing/MainBundle.h"
#include "platform/testing/ProcessLocale.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"

namespace {

using plat::ui::AnyValue;

// Holds no state of its own: what it sets up is the process locale and the main bundle, which all
// tests of the suite share.
class AXHelpersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The expected texts depend on this locale: the comma in 1,234 and the percent sign directly
    // after the digits.
    plat::testing::useProcessLocale("en_US.UTF-8");
    const std::filesystem::path bundle = plat::testing::makeMainBundle("rwax");
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before a test looks up a key. The %d entry and the entry whose text equals its key are
    // deliberate misfits.
    std::ofstream(bundle / "Resources" / "RWAccessibility.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>seconds.plural</key><string>%@ seconds</string>"
           "<key>seconds.singular</key><string>%@ second</string>"
           "<key>minutes.singular.seconds.singular</key><string>%@ minute %@ second</string>"
           "<key>hours.singular</key><string>%@ hour</string>"
           "<key>hours.plural.minutes.plural.seconds.plural</key><string>%@ hours %@ minutes %@ seconds</string>"
           "<key>hours.singular.seconds.plural</key><string>%@ hour %@ seconds</string>"
           "<key>minutes.plural</key><string>%d minutes</string>"
           "<key>hours.plural</key><string>hours.plural</string>"
           "</dict></plist>";
  }
};

// The name is printed when a case fails, because the joined texts alone would not tell which row
// it was.
struct JoinCase {
  const char* name;
  std::vector<AnyValue> parts;
  std::string expected;
};

// The rows with an empty or missing first part guard against a leading separator, and the one with
// a number and a view guards against parts that are not text.
TEST_F(AXHelpersTest, JoiningSkipsEmptyAndNonTextParts) {
  auto s = [](const char* t) { return AnyValue(plat::Value::string(t)); };
  const std::vector<JoinCase> cases = {
      {"aEmptyB", {s("A"), s(""), s("B")}, "A, B"},
      {"emptyFirst", {s(""), s("B")}, "B"},
      {"missingFirst", {AnyValue{}, s("B"), s("C")}, "B, C"},
      {"countOne", {s("A")}, "A"},
      {"allEmpty", {s(""), s(""), s("")}, ""},
      {"nonText", {s("A"), AnyValue(plat::Value::int64(3)), AnyValue(std::make_shared<plat::ui::View>()), s("D")}, "A, D"},
      {"none", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RWAXStringForVariables(c.parts), c.expected) << c.name;
}

// The rows sit on the borders between forms: 59.9 floors to 59 and stays in seconds, 60 drops its
// zero seconds, and 3601 skips the zero minutes. 0 and -3 take the plural, since the singular is
// for exactly 1.
TEST_F(AXHelpersTest, DurationKeysAndNumbers) {
  struct Case {
    double seconds;
    std::string key;
    std::vector<int64_t> numbers;
  };
  const std::vector<Case> cases = {
      {59.9, "seconds.plural", {59}},
      {61, "minutes.singular.seconds.singular", {1, 1}},
      {3600, "hours.singular", {1}},
      {7322, "hours.plural.minutes.plural.seconds.plural", {2, 2, 2}},
      {3605, "hours.singular.seconds.plural", {1, 5}},
      {0, "seconds.plural", {0}},
      {1, "seconds.singular", {1}},
      {1.99, "seconds.singular", {1}},
      {-3, "seconds.plural", {-3}},
      {60, "minutes.singular", {1}},
      {120, "minutes.plural", {2}},
      {3660, "hours.singular.minutes.singular", {1, 1}},
      {3601, "hours.singular.seconds.singular", {1, 1}},
      {7260, "hours.plural.minutes.singular", {2, 1}},
  };
  for (const auto& c : cases) {
    // Fresh for each row, so the numbers compared come from this call alone.
    std::vector<int64_t> numbers;
    EXPECT_EQ(RWAXDurationKey(c.seconds, numbers), c.key) << c.seconds;
    EXPECT_EQ(numbers, c.numbers) << c.seconds;
  }
}

// Covers the full path from seconds to text, then the three ways to nullopt. 3660 makes the key
// hours.singular.minutes.singular, which the table lacks; 120 finds a format asking for %d instead
// of %@; 7200 finds hours.plural, whose text is the key itself.
TEST_F(AXHelpersTest, DurationsFromTheAccessibilityTable) {
  EXPECT_EQ(RWAXDurationDescription(59.9), "59 seconds");
  EXPECT_EQ(RWAXDurationDescription(61), "1 minute 1 second");
  EXPECT_EQ(RWAXDurationDescription(3600), "1 hour");
  EXPECT_EQ(RWAXDurationDescription(7322), "2 hours 2 minutes 2 seconds");
  EXPECT_EQ(RWAXDurationDescription(3605), "1 hour 5 seconds");
  EXPECT_EQ(RWAXDurationDescription(1), "1 second");
  EXPECT_EQ(RWAXDurationDescription(3660), std::nullopt);   // no entry
  EXPECT_EQ(RWAXDurationDescription(120), std::nullopt);    // an entry asking for another kind of argument
  EXPECT_EQ(RWAXDurationDescription(7200), std::nullopt);   // an entry that is its own key
  EXPECT_EQ(RWAXLocString("seconds.plural"), "%@ seconds");
  EXPECT_EQ(RWAXLocString("no.such.key"), std::nullopt);
}

TEST_F(AXHelpersTest, NumbersWithAndWithoutGroupingAndPercentages) {
  EXPECT_EQ(RWAccessibilityLocalizedNumber(int64_t{1234}), "1,234");
  EXPECT_EQ(RWAccessibilityLocalizedNumberWithoutGroupingSeparator(int64_t{1234}), "1234");
  EXPECT_EQ(RWAXFormatInteger(1234567), "1,234,567");
  EXPECT_EQ(RWAXFormatPercentage(0, 0.5f), "50%");
  EXPECT_EQ(RWAXFormatPercentage(1, 0.505f), "50.5%");
  // The float nearest to 0.505 lies just below it, at about 0.504999995, so the percentage is
  // slightly under 50.5 and rounds down to 50. With one fraction digit, as above, it rounds to
  // 50.5.
  EXPECT_EQ(RWAXFormatPercentage(0, 0.505f), "50%");
}

// The offsets add up along the chain of superviews: x is 100 + 20 + 5 = 125 and y is 50 + 10 + 5 =
// 65, while the size stays 10 by 10. Converting back must restore the starting rectangle.
TEST_F(AXHelpersTest, FramesToAndFromTheScreen) {
  auto window = std::make_shared<plat::ui::Window>(plat::image::makeRect(0, 0, 1920, 1080));
  auto row = std::make_shared<plat::ui::View>(plat::image::makeRect(100, 50, 600, 80));
  auto cell = std::make_shared<plat::ui::View>(plat::image::makeRect(20, 10, 100, 40));
  window->addSubview(row);
  row->addSubview(cell);
  const plat::image::Rect inCell = plat::image::makeRect(5, 5, 10, 10);
  const plat::image::Rect onScreen = RWAXFrameFromBounds(*cell, inCell);
  EXPECT_EQ(onScreen, plat::image::makeRect(125, 65, 10, 10));
  EXPECT_EQ(RWAXFrameToBounds(*cell, onScreen), inCell);
}

TEST_F(AXHelpersTest, ASafeBlockLogsAnExceptionAndReturns) {
  std::vector<std::string> logged;
  // The observer holds a reference to the local vector, so it has to be removed before this test
  // returns.
  plat::syslog::setObserverForTesting([&](int, std::string_view text) { logged.emplace_back(text); });
  bool ran = false;
  RWAXPerformSafeBlock([&] {
    ran = true;
    throw std::runtime_error("no cell");
  });
  RWAXPerformSafeBlock(nullptr);
  plat::syslog::setObserverForTesting({});
  EXPECT_TRUE(ran);
  // Exactly one record: the throwing block logs once and the empty function logs nothing.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("while performing safe block; reason: 'no cell'"), std::string::npos) << logged[0];
}

}  // namespace
