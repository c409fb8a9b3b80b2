#include "platform/text/AttributedString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/testing/BenchmarkTiming.h"

namespace plat::text {
namespace {

Attributes named(const char* key, const char* value) { return Attributes{{key, Value::string(value)}}; }

TEST(AttributedString, RunsSplitAndMerge) {
  AttributedString s(u"Title by Author", named(kFontAttributeName, "Body"));
  s.addAttributes({0, 5}, named(kLinkAttributeName, "http://h/"));
  s.addAttributes({9, 6}, named(kLinkAttributeName, "http://h/"));
  auto runs = s.runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].range.length, 5u);
  EXPECT_EQ(runs[0].attributes.size(), 2u);
  EXPECT_EQ(runs[1].attributes.size(), 1u);
  s.removeAttribute(kLinkAttributeName, {0, 100});
  EXPECT_EQ(s.runs().size(), 1u);  // equal neighbours merge again
}

TEST(AttributedString, CountsUtf16CodeUnits) {
  auto s = AttributedString::fromUTF8("a\xF0\x9F\x8E\xA7" "b");  // a, headphones, b
  EXPECT_EQ(s.length(), 4u);
  EXPECT_EQ(s.substring({1, 2}).utf8(), "\xF0\x9F\x8E\xA7");
  EXPECT_EQ(toUTF8(toUTF16("h\xC3\xA9llo")), "h\xC3\xA9llo");
  EXPECT_EQ(toUTF8(u"\xD800x"), "\xEF\xBF\xBDx");  // a lone surrogate
  EXPECT_EQ(toUTF16("\xFF" "a"), u"\uFFFDa");
}

// The string itself as the text to add: its runs are read while they change.
TEST(AttributedString, AppendsAndReplacesWithItself) {
  AttributedString twice(u"ab", named(kFontAttributeName, "Body"));
  twice.addAttributes({1, 1}, named(kLinkAttributeName, "http://h/"));
  twice.append(twice);
  EXPECT_EQ(twice.utf8(), "abab");
  ASSERT_EQ(twice.runs().size(), 4u);
  EXPECT_EQ(twice.runs()[3].attributes.size(), 2u);

  AttributedString inner(u"xyz", named(kFontAttributeName, "Body"));
  inner.addAttributes({0, 1}, named(kLinkAttributeName, "http://h/"));
  inner.replace({1, 1}, inner);
  EXPECT_EQ(inner.utf8(), "xxyzz");
  const auto runs = inner.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].range.length, 2u);  // "xx", linked
  EXPECT_EQ(runs[0].attributes.size(), 2u);
  EXPECT_EQ(runs[1].range.length, 3u);  // "yzz"
}

// Text built run by run (a styled description from outside HTML) joins
// equal neighbours at the seam and takes time linear in its runs: ten times
// the runs take about ten times as long (merging the whole string at each
// append was a hundred; the bound allows for a loaded machine).
TEST(AttributedString, AppendsJoinAtTheSeamInLinearTime) {
  AttributedString s(u"a", named(kFontAttributeName, "Body"));
  s.append(u"b", named(kFontAttributeName, "Body"));
  s.append(u"c", named(kLinkAttributeName, "http://h/"));
  AttributedString tail(u"d", named(kLinkAttributeName, "http://h/"));
  tail.append(u"e", {});
  s.append(tail);
  s.append(u"", named(kFontAttributeName, "Body"));
  s.append(AttributedString());
  EXPECT_EQ(s.utf8(), "abcde");
  const auto runs = s.runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].range.length, 2u);  // "ab"
  EXPECT_EQ(runs[1].range.length, 2u);  // "cd", joined across the appended string
  EXPECT_EQ(runs[2].range.length, 1u);
  EXPECT_TRUE(runs[2].attributes.empty());

  auto cpuSeconds = [](size_t runCount) {
    const Attributes bold = named(kEmphasisAttributeName, "bold");
    return plat::testing::bestThreadCpuSeconds(3, [&] {
      AttributedString built;
      for (size_t i = 0; i < runCount; ++i) built.append(u"x", i % 2 ? bold : Attributes{});
      EXPECT_EQ(built.runs().size(), runCount);
    });
  };
  const double small = std::max(cpuSeconds(2'000), 1e-3);
  const double large = cpuSeconds(20'000);
  std::printf("%.4f s, %.4f s\n", small, large);
  EXPECT_LT(large, 30 * small) << small << " s, " << large << " s";
}

// A lead byte without its continuation bytes is one replacement character;
// the text after it survives.
TEST(AttributedString, BrokenUtf8KeepsTheTextAfterIt) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"\xC3" "ab", u"\uFFFDab"},
      {"\xE2\x82" "ab", u"\uFFFD\uFFFDab"},
      {"\xF0\x9F\x8E" "a", u"\uFFFD\uFFFD\uFFFDa"},
      {"x\xE9y", u"x\uFFFDy"},
      {"\xC0\xAF", u"\uFFFD"},       // an overlong '/'
      {"\xED\xA0\x80", u"\uFFFD"},  // an encoded surrogate
      {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
  };
  for (const auto& c : cases) EXPECT_EQ(toUTF16(c.utf8), c.utf16) << c.utf8;
}

TEST(AttributedString, ReplaceAndSubstringKeepAttributes) {
  AttributedString s(u"%@ by %@", named(kFontAttributeName, "Body"));
  s.replace({0, 2}, AttributedString(u"Title", named(kFontAttributeName, "Bold")));
  EXPECT_EQ(s.utf8(), "Title by %@");
  Range effective;
  EXPECT_EQ(s.attributesAt(2, &effective).at(kFontAttributeName)->str(), "Bold");
  EXPECT_EQ(effective.length, 5u);
  auto tail = s.substring({4, 100});
  EXPECT_EQ(tail.utf8(), "e by %@");
  EXPECT_EQ(tail.runs().size(), 2u);
  EXPECT_TRUE(s.substring({50, 3}).empty());
}

}  // namespace
}  // namespace plat::text
