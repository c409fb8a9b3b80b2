#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/ProcessLocale.h"
#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

// The bytes this thread allocates while it counts: how much copying a join does.
namespace {
thread_local bool tCounting = false;
thread_local size_t tAllocated = 0;
}  // namespace

// GCC pairs the replaced operator new with its own idea of an allocator and
// calls the free below mismatched; both sides are malloc and free here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (tCounting) tAllocated += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The nothrow form too (the library's temporary buffers use it), or its
// blocks would come from the sanitizer's allocator and end in the free above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (tCounting) tAllocated += size;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

class StringBWAdditionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plat::testing::useProcessLocale("en_US.UTF-8");
    rw_testing::useBuildTreeMainBundle();
  }
};

TEST_F(StringBWAdditionsTest, TitleCleaning) {
  struct Case {
    const char* title;
    const char* prefix;
    const char* cleaned;
  } cases[] = {
      {"Show Name: Episode 12", "show name", "Episode 12"},
      {"Show \u2013 Part 2", "Show", "Part 2"},
      {"Show", "Show", "Show"},                          // prefix as long as the title
      {"Show Name!!!", "Show Name", "Show Name!!!"},     // every word matched: unchanged
      {"- Other Show: 1", "Show", "Other Show: 1"},      // no match: only leading separators go
      {"Showcase: x", "Show", "Showcase: x"},            // words, not characters
      {"Daily\uFF1A News 5", "daily", "News 5"},
      // An accent as a combining mark on one side, precomposed on the other.
      {"Cafe\u0301 Talk: Ep 1", "Caf\u00E9 talk", "Ep 1"},
      {"CAF\u00C9 \u2014 Ep 2", "cafe\u0301", "Ep 2"},
      {"STRASSE: Ep 3", "Stra\u00DFe", "Ep 3"},  // full case folding
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringBWAdditions::cleanedTitleStringWithPrefix(c.title, c.prefix), c.cleaned) << c.title;
  EXPECT_EQ(StringBWAdditions::cleanedTitleStringWithPrefix("Title", std::nullopt), "Title");
  EXPECT_EQ(StringBWAdditions::words("Hello, world! 42"), (std::vector<std::string>{"Hello", "world", "42"}));
  EXPECT_TRUE(StringBWAdditions::containsStringInsensitive("The DAILY show", "daily"));
  EXPECT_FALSE(StringBWAdditions::containsStringInsensitive("The show", "daily"));
}

// A feed's title may open with a long run of combining marks of alternating
// classes: comparing that word with the podcast's took time quadratic in the
// run (ten times the marks a hundred times as long, 160 KB over a second an
// episode). The bound allows for a loaded machine.
TEST_F(StringBWAdditionsTest, TitleCleaningIsLinearInARunOfMarks) {
  auto title = [](size_t marks) {
    std::string text = "Show";
    for (size_t i = 0; i < marks; ++i) text += i % 2 ? "\xCC\x96" : "\xCC\x81";  // U+0316 (below), U+0301 (above)
    return text + ": Ep 1";
  };
  auto cpuSeconds = [&title](size_t marks) {
    const std::string text = title(marks);
    return plat::testing::bestThreadCpuSeconds(3, [&] {
      EXPECT_EQ(StringBWAdditions::cleanedTitleStringWithPrefix(text, "Show Name"), text);
    });
  };
  const double small = std::max(cpuSeconds(4'000), 1e-3);
  const double large = cpuSeconds(40'000);
  std::printf("%.4f s, %.4f s\n", small, large);
  EXPECT_LT(large, 30 * small) << small << " s, " << large << " s";
}

TEST_F(StringBWAdditionsTest, NewlinesAndHTML) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a\r\nb", "a b"}, {"a \nb", "a b"}, {"a\n\n\nb", "a b"}, {"\nrest of it", "rest of it"},
               {"a \n b", "a b"}, {"a\xC2\xA0\nb", "a\xC2\xA0" "b"}, {"one line", "one line"}};
  for (const Case& c : cases) EXPECT_EQ(StringBWAdditions::stringByRemovingNewlineCharacters(c.in), c.out) << c.in;
  EXPECT_EQ(StringBWAdditions::stringBySmartlyStrippingHTML("<p>First\nline<br>second<br/>third</p><p>Next</p>"),
            "First line\nsecond\nthird\n\nNext");
  EXPECT_EQ(StringBWAdditions::stringBySmartlyStrippingHTML("a<BR>b"), "ab");
}

TEST_F(StringBWAdditionsTest, JoiningManyIndentedLinesCopiesTheTextABoundedNumberOfTimes) {
  // A feed's long description whose lines begin and end with blanks: a
  // trimmed seam at every other line.
  constexpr int kLines = 20000;
  std::string text, joined;
  for (int i = 0; i < kLines; ++i) {
    text += " ab \n";
    joined += i == 0 ? "ab" : " ab";
  }
  tAllocated = 0;
  tCounting = true;
  const std::string out = StringBWAdditions::stringByRemovingNewlineCharacters(text);
  tCounting = false;
  EXPECT_EQ(out, joined);
  EXPECT_LT(tAllocated, 64 * text.size());
}

TEST_F(StringBWAdditionsTest, DurationsInWords) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{59, "59 seconds"},      {1, "1 second"},        {60, "1 min"},          {61, "1 min 1 sec"},
               {62, "1 min 2 sec"},     {599, "9 min 59 sec"},  {600, "10 minutes"},    {630, "11 minutes"},
               {120, "2 minutes"},      {3661, "1 hour 1 min"}, {3720, "1 hour 2 min"}, {7260, "2 hours 1 min"},
               {7200, "2 hours 0 min"}, {36000, "10 hours 0 min"}, {360000, "100 hours 0 min"}};
  for (const Case& c : cases) EXPECT_EQ(StringBWAdditions::prettyStringWithDuration(c.seconds), c.text) << c.seconds;
}

TEST_F(StringBWAdditionsTest, ShortDurations) {
  EXPECT_FALSE(StringBWAdditions::prettyShortStringWithDuration(0).has_value());
  EXPECT_EQ(StringBWAdditions::prettyShortStringWithDuration(29), "29 sec");
  EXPECT_EQ(StringBWAdditions::prettyShortStringWithDuration(30), "1 min");
  EXPECT_EQ(StringBWAdditions::prettyShortStringWithDuration(3599), "1 hr");
  EXPECT_EQ(StringBWAdditions::prettyShortStringWithDuration(3900), "1 hr 5 min");
  EXPECT_EQ(StringBWAdditions::prettyShortStringWithDuration(3900, true), "1 hr 5 min remaining");
}

TEST_F(StringBWAdditionsTest, LocalizedNumberPerThread) {
  EXPECT_EQ(RWAccessibilityLocalizedNumber(int64_t{1234567}), "1,234,567");
  std::string other;
  std::thread([&] { other = RWAccessibilityLocalizedNumber(int64_t{1000}); }).join();
  EXPECT_EQ(other, "1,000");
}

}  // namespace
