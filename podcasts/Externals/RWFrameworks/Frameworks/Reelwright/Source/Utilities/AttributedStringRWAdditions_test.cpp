/*
 * Tests trimming, template filling and the styled text made from HTML, then the writing direction
 * chosen for a text. The styling cases check the plain text and also the attributes at chosen
 * offsets, because an edit can leave the text right and still shift the styling. One HTML case
 * measures time instead, to hold the removal of frame tags to linear cost.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/AttributedStringRWAdditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/testing/BenchmarkTiming.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringTypeframe.h"

namespace {

using plat::text::AttributedString;
using plat::text::Attributes;

Attributes font(const char* name) { return Attributes{{plat::text::kFontAttributeName, plat::Value::string(name)}}; }

// Gives an empty string when the key is absent at that offset, so a test can expect "" to mean "no
// such attribute".
std::string attr(const AttributedString& s, size_t at, const char* key) {
  auto a = s.attributesAt(at);
  auto it = a.find(key);
  return it == a.end() ? std::string() : it->second->str();
}

TEST(AttributedStringRWAdditions, Trimming) {
  // The space inside "Hi there" must survive: only the two ends are trimmed, and the font must
  // still cover what is left.
  AttributedString s(u" \n\uFFFCHi there\t\uFFFC ", font("Body"));
  auto t = AttributedStringRWAdditions::attributedStringByTrimmingWhitespaceNewlinesAndObjectReplacementCharacters(s);
  EXPECT_EQ(t.utf8(), "Hi there");
  EXPECT_EQ(attr(t, 0, plat::text::kFontAttributeName), "Body");
  // When every character is in the set, nothing is left and the result is empty.
  auto empty = AttributedStringRWAdditions::attributedStringByTrimmingCharactersInCharacterSet(
      AttributedString(u"    ", font("Body")), [](char16_t c) { return c == u' '; });
  EXPECT_TRUE(empty.empty());
}

TEST(AttributedStringRWAdditions, Template) {
  // Two placeholders and three snippets: "Extra" finds no place and is dropped.
  auto s = AttributedStringRWAdditions::attributedStringWithTemplateString("%@ by %@", font("Body"), font("Bold"),
                                                                         {"Title", "Author", "Extra"});
  EXPECT_EQ(s.utf8(), "Title by Author");
  EXPECT_EQ(attr(s, 0, plat::text::kFontAttributeName), "Bold");
  // In "Title by Author" the snippets cover offsets 0 to 4 and 9 to 14, so offset 6 is template
  // text and keeps the base font.
  EXPECT_EQ(attr(s, 6, plat::text::kFontAttributeName), "Body");
  EXPECT_EQ(attr(s, 9, plat::text::kFontAttributeName), "Bold");
  // A snippet holding "%@" is not filled again.
  auto nested = AttributedStringRWAdditions::attributedStringWithTemplateString("%@ and %@", {}, font("B"), {"%@", "x"});
  EXPECT_EQ(nested.utf8(), "%@ and x");
}

TEST(AttributedStringRWAdditions, SafeTextFromHTML) {
  auto s = AttributedStringRWAdditions::safeAttributedStringWithHTML(
      "<p>Hello <b>bold</b> <a href=\"https://h.example/x\">link</a> <a href=\"/rel\">rel</a></p>"
      "<IFRAME src=\"http://evil/\">framed</iframe><p>two<br>lines<script>alert(1)</script>"
      "<img src=\"file:///etc/passwd\"></p>",
      font("Body"));
  // The text between the frame tags stays on a line of its own although the tags go, while the
  // script's contents and the image leave nothing behind.
  EXPECT_EQ(s.utf8(), "Hello bold link rel\nframed\ntwo\nlines\n");
  EXPECT_EQ(attr(s, 6, plat::text::kEmphasisAttributeName), "bold");
  EXPECT_EQ(attr(s, 11, plat::text::kLinkAttributeName), "https://h.example/x");
  // "/rel" has no host, so the word at offset 16 stays as plain text without a link.
  EXPECT_EQ(attr(s, 16, plat::text::kLinkAttributeName), "");
  EXPECT_EQ(attr(s, 0, plat::text::kParagraphStyleAttributeName), "paragraph");
  EXPECT_EQ(attr(s, 0, plat::text::kFontAttributeName), "Body");
  // Checks every run, so that no attribute beyond these four can slip in from the HTML.
  for (const auto& run : s.runs())
    for (const auto& [key, value] : run.attributes)
      EXPECT_TRUE(key == plat::text::kParagraphStyleAttributeName || key == plat::text::kEmphasisAttributeName ||
                  key == plat::text::kLinkAttributeName || key == plat::text::kFontAttributeName)
          << key;
  EXPECT_TRUE(AttributedStringRWAdditions::safeAttributedStringWithHTML("", std::nullopt).empty());
}

// A feed description is outside text of any length: its frame tags are
// removed in one pass, also when they are never closed. Ten times the tags
// take about ten times as long (a search to the end per tag would be a
// hundred; the bound allows for a loaded machine).
TEST(AttributedStringRWAdditions, UnclosedFrameTagsTakeLinearTime) {
  auto cpuSeconds = [](size_t tags) {
    std::string html;
    for (size_t i = 0; i < tags; ++i) html += "<frame";
    return plat::testing::bestThreadCpuSeconds(
        3, [&] { (void)AttributedStringRWAdditions::safeAttributedStringWithHTML(html, std::nullopt); });
  };
  // The floor of one millisecond keeps a very short first time from making the ratio below
  // meaningless.
  const double small = std::max(cpuSeconds(40'000), 1e-3);
  const double large = cpuSeconds(400'000);
  std::printf("%.4f s, %.4f s\n", small, large);
  // A factor of 30 lies between the 10 of linear work and the 100 of quadratic work.
  EXPECT_LT(large, 30 * small) << small << " s, " << large << " s";
}

// The escapes are the UTF-8 bytes of right-to-left words; an empty text falls back to "ltr".
TEST(StringTypeframe, WritingDirection) {
  EXPECT_EQ(StringTypeframe::CSSWritingDirection("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"), "rtl");  // Hebrew
  EXPECT_EQ(StringTypeframe::CSSWritingDirection("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"), "rtl");  // Arabic
  EXPECT_EQ(StringTypeframe::CSSWritingDirection("Latin"), "ltr");
  EXPECT_EQ(StringTypeframe::CSSWritingDirection(""), "ltr");
}

}  // namespace
