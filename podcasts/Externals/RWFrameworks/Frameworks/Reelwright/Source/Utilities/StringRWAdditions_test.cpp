/*
 * Checks the static string tools by comparing their results with literal UTF-8 texts and numbers,
 * many of them chosen at the edge of a rule. The suite sets the process locale and the main bundle
 * once, and the expected durations, sizes and separators rest on both. Three tests go beyond plain
 * comparison: one forks the process to compare uuids, one puts a time limit on long inputs, and
 * one captures standard output to find a report. The test for plain text takes its expected values
 * from the HTML parser itself, so the two ways of stripping are held to the same result.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/xml/HtmlDocument.h"
#include "platform/testing/ProcessLocale.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

namespace {

class StringRWAdditionsTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. Without the English locale, texts such as "1,023 bytes" and
  // "1.5 KB" could come out with other separators, and the format texts are read from the main
  // bundle.
  static void SetUpTestSuite() {
    plat::testing::useProcessLocale("en_US.UTF-8");
    rw_testing::useBuildTreeMainBundle();
  }
};

TEST_F(StringRWAdditionsTest, UUIDText) {
  const std::string a = StringRWAdditions::UUID();
  ASSERT_EQ(a.size(), 36u);
  // The groups 8-4-4-4-12 put the hyphens at 8, 8+1+4 = 13, 18 and 23; twelve digits after the
  // last one make 36.
  for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
  EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
  EXPECT_NE(a, StringRWAdditions::UUID());
}

// Each uuid is drawn from the system's random source. A generator kept in the
// process, seeded once from 32 bits, repeats its stream wherever two seeds
// meet (one in some 65,000 threads or launches), and every library object
// then made by the two shares a uuid with another. A forked copy of the
// process holds the same generator, so it shows the repetition at once.
TEST_F(StringRWAdditionsTest, UUIDsComeFromTheSystemsRandomSourceEachTime) {
  (void)StringRWAdditions::UUID();
  // The uuid drawn just above comes before the fork on purpose: a generator seeded on first use
  // would then already exist and be copied into the child.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it neither goes on with the remaining tests nor flushes
  // output buffers copied from the parent.
  if (child == 0) {
    const std::string uuid = StringRWAdditions::UUID();
    _exit(::write(fds[1], uuid.data(), uuid.size()) == ssize_t(uuid.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  const std::string mine = StringRWAdditions::UUID();
  char theirs[64] = {};
  // The parent has closed its own write end by now. If the child dies without writing, the read
  // returns 0 and the length check fails, instead of the read waiting forever.
  const ssize_t got = ::read(fds[0], theirs, sizeof theirs);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(got, 36);
  EXPECT_NE(mine, std::string(theirs, 36));
}

TEST_F(StringRWAdditionsTest, FragmentsAndCharacterSets) {
  // The first "#" splits the text; later ones belong to the fragment.
  EXPECT_EQ(StringRWAdditions::URLFragmentString("a#b#c"), "b#c");
  EXPECT_FALSE(StringRWAdditions::URLFragmentString("abc").has_value());
  EXPECT_EQ(StringRWAdditions::stringByRemovingURLFragment("a#b"), "a");
  // Tab, U+0001 and the zero width space U+200B (a format character, three bytes) become one space
  // each. The literal is split before "c", which would otherwise be read as another hexadecimal
  // digit.
  EXPECT_EQ(StringRWAdditions::stringByConvertingControlCharactersToSpace("a\tb\x01\xE2\x80\x8B" "c"), "a b  c");
  EXPECT_EQ(StringRWAdditions::stringByConvertingNewlineCharacterSetToSpace("a\r\nb\xE2\x80\xA8" "c\td"), "a  b c\td");
  EXPECT_TRUE(StringRWAdditions::isWhitespace(""));
  EXPECT_TRUE(StringRWAdditions::isWhitespace(" \t "));
  EXPECT_TRUE(StringRWAdditions::isWhitespace("\xC2\xA0"));
  EXPECT_FALSE(StringRWAdditions::isWhitespace("\n"));
  EXPECT_TRUE(StringRWAdditions::isNotWhitespace(" x "));
}

TEST_F(StringRWAdditionsTest, PercentEscaping) {
  EXPECT_EQ(StringRWAdditions::stringWithPercentEscape("a b!$&'()+,/:;=?@\xC3\xA9-_.~"),
            "a%20b%21%24%26%27%28%29%2B%2C%2F%3A%3B%3D%3F%40%C3%A9-_.~");
  EXPECT_EQ(StringRWAdditions::stringWithPercentEscape("100%"), "100%25");
  // Malformed escapes stay as they are: "%zz" has no hexadecimal digits and "%4" ends too early.
  EXPECT_EQ(StringRWAdditions::stringByRemovingPercentEscapes("a%20b%C3%A9%zz%4"), "a b\xC3\xA9%zz%4");
  EXPECT_FALSE(StringRWAdditions::stringByRemovingPercentEscapes("%FF").has_value());
}

TEST_F(StringRWAdditionsTest, HTMLTest) {
  // A tag must close on its own line, so "a <\nb> c" is not HTML. A reference needs its semicolon
  // and either a known name or decimal digits, which rules out "&amp", "&bogus;", "&#;" and the
  // hexadecimal "&#x41;".
  struct Case {
    const char* text;
    bool html;
  } cases[] = {
      {"Tom &amp; Jerry", true}, {"5 < 6", false},       {"<b>", true},        {"&#8217;", true},
      {"<>", false},             {"a <\nb> c", false},   {"&apos;", true},     {"&diams;", true},
      {"&bogus;", false},        {"&#x41;", false},      {"&#;", false},       {"plain", false},
      {"AT&T; x", false},        {"&amp", false},        {"x<br/>y", true},    {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(StringRWAdditions::hasHTML(c.text), c.html) << c.text;
  EXPECT_TRUE(StringRWAdditions::hasHTML("<<\n<<a>")) << "a tag after a broken line";
  EXPECT_TRUE(StringRWAdditions::hasHTML("&&&&&&&&&&&&amp;")) << "the reference after a run of \"&\"";
  EXPECT_FALSE(StringRWAdditions::hasHTML("&&&&&&&&&&&&ampxxx;"));
}

TEST_F(StringRWAdditionsTest, HTMLTestReadsLongRunsOnce) {
  // Outside text (episode descriptions): a long run of "<" before a line
  // feed, or of "&" before a far ";", must not be read once per character.
  const std::string lessThans = std::string(200000, '<') + "\n";
  // Rescanning from each character would take about 200000 * 200000 / 2 = 20 billion steps for the
  // first text and 2 trillion for this one, far beyond the limit below.
  const std::string ampersands = std::string(2000000, '&') + ";";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(StringRWAdditions::hasHTML(lessThans));
  EXPECT_FALSE(StringRWAdditions::hasHTML(ampersands));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(StringRWAdditionsTest, StrippingThroughTheParser) {
  EXPECT_EQ(StringRWAdditions::stringByStrippingHTML(""), "");
  EXPECT_EQ(StringRWAdditions::stringByStrippingHTML("  <p>Hello <b>World</b></p>\n<br>Bye &amp; ok \n"),
            "Hello World\nBye & ok");
  EXPECT_EQ(StringRWAdditions::stringByStrippingHTML("no markup"), "no markup");
  // Only text nodes count: the bodies of style and script are none.
  EXPECT_EQ(StringRWAdditions::stringByStrippingHTML(
                "<style>p { color: red }</style><p>Hello</p><script>document.write('x')</script> there"),
            "Hello there");
}

TEST_F(StringRWAdditionsTest, PlainTextIsStrippedAsTheParserWould) {
  // None of these holds "<", "&" or a byte outside ASCII. Blank texts and mixed line endings are
  // included because trimming and line breaks must agree with the parser too.
  const char* texts[] = {"Episode 17",      "  spaced out \n", "A > B",      "tab\tinside", "two\nlines",
                         "quotes \" and '", "50% off; ok?",    "\n\t  \n",  " ",           "=/\\#[]{}~`|",
                         "a\r\nb"};
  for (const char* text : texts) {
    auto doc = plat::xml::HtmlDocument::parse(text);
    ASSERT_TRUE(doc.ok()) << text;
    EXPECT_EQ(StringRWAdditions::stringByStrippingHTML(text),
              StringRWAdditions::stringByTrimmingWhitespaceAndNewlines((*doc)->textContent()))
        << text;
  }
  // Entities and other bytes still go through the parser.
  EXPECT_EQ(StringRWAdditions::stringByStrippingHTML("Caf\xc3\xa9 &lt;3"), "Caf\xc3\xa9 <3");
}

TEST_F(StringRWAdditionsTest, DurationsAndSizes) {
  // Fractions are cut off, not rounded: 59.9 rounded would read "1:00".
  EXPECT_EQ(StringRWAdditions::stringWithDuration(59.9), "0:59");
  EXPECT_EQ(StringRWAdditions::stringWithDuration(3600), "1:00:00");
  EXPECT_EQ(StringRWAdditions::stringWithDuration(3725), "1:02:05");
  EXPECT_EQ(StringRWAdditions::stringWithDuration(std::nan("")), "0:00");
  // Parts may carry blanks, a sign and trailing text, so " 1:-2: +3x" gives 3600 - 120 + 3 = 3483.
  // Of "1:2:3:4" the last three count: 7200 + 180 + 4 = 7384.
  struct Case {
    const char* text;
    double seconds;
  } cases[] = {{"1:02:03", 3723}, {"2:30", 150}, {"45", 45}, {"", 0}, {" 1:-2: +3x", 3600 - 120 + 3},
               {"1:2:3:4", 7384}, {"abc", 0}};
  for (const Case& c : cases) EXPECT_EQ(StringRWAdditions::durationWithHMSString(c.text), c.seconds) << c.text;
  EXPECT_EQ(StringRWAdditions::stringWithBytesize(1023), "1,023 bytes");
  // Units step by 1024: 1536 / 1024 = 1.5. The largest size below stays in GB, with a grouped
  // number.
  EXPECT_EQ(StringRWAdditions::stringWithBytesize(1536), "1.5 KB");
  EXPECT_EQ(StringRWAdditions::stringWithBytesize(5ull << 20), "5 MB");
  EXPECT_EQ(StringRWAdditions::stringWithBytesize(1ull << 40), "1,024 GB");
}

TEST_F(StringRWAdditionsTest, TooManyDurationPartsAreReported) {
  // Must exist before the call, since the report is looked for in what was written while it was
  // capturing.
  rw_testing::StdoutCapture capture(::testing::TempDir() + "/duration_log.txt");
  EXPECT_EQ(StringRWAdditions::durationWithHMSString("1:2:3:4"), 7384);
  EXPECT_NE(capture.text().find("Invalid duration string 1:2:3:4 with 4 subcomponents"), std::string::npos);
}

TEST_F(StringRWAdditionsTest, QueryStrings) {
  // Two keys remain: "x" has no "=" and "y=1=2" has two, so both are dropped, and the later "k"
  // replaces the earlier. Decoding applies to keys; the value "c%20d" keeps its escape.
  auto d = StringRWAdditions::dictionaryByDecomposingQueryStringWithURLDecode("a%20b=c%20d&x&k=1&k=2&y=1=2", true);
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(d["a b"], "c%20d");
  EXPECT_EQ(d["k"], "2");
  auto raw = StringRWAdditions::dictionaryByDecomposingQueryStringWithURLDecode("a%20b=c", false);
  EXPECT_EQ(raw.count("a%20b"), 1u);
}

TEST_F(StringRWAdditionsTest, SignificantWordsTokensAndTruncation) {
  EXPECT_EQ(StringRWAdditions::stringByRemovingInsignificantPrefix("The Daily"), "Daily");
  EXPECT_EQ(StringRWAdditions::stringByRemovingInsignificantPrefix("An Hour"), "Hour");
  // An article counts as a whole word with something after it: "Theory" is left alone, and "the"
  // by itself is kept, so the result does not become empty.
  EXPECT_EQ(StringRWAdditions::stringByRemovingInsignificantPrefix("Theory"), "Theory");
  EXPECT_EQ(StringRWAdditions::stringByRemovingInsignificantPrefix("the"), "the");
  EXPECT_EQ(StringRWAdditions::rangeOfSignificantSubstring("  ...").location, 0u);
  EXPECT_EQ(StringRWAdditions::VendoraSortString("The \"Daily\""), "daily\"");
  using E = StringRWAdditions::Enumeration;
  uint64_t limit = 0;
  EXPECT_EQ(StringRWAdditions::tokenCountWithEnumerationOptions("one two three", E::kByWords, 2, &limit), 2u);
  // The limit is where the next token would start: "one two " is 3 + 1 + 3 + 1 = 8 units. When the
  // tokens run out first, as below, it is the full length, 7.
  EXPECT_EQ(limit, 8u);
  EXPECT_EQ(StringRWAdditions::tokenCountWithEnumerationOptions("one two", E::kByWords, 0, &limit), 1u);
  EXPECT_EQ(StringRWAdditions::tokenCountWithEnumerationOptions("one two", E::kByWords, 9, &limit), 2u);
  EXPECT_EQ(limit, 7u);
  // The tail takes one of the 9 units, leaving 8. "one two " fits, its trailing blank is dropped,
  // and the result is 8 units long.
  EXPECT_EQ(StringRWAdditions::stringByTruncatingToLength("one two three", 9, E::kByWords, "\u2026"),
            "one two\u2026");
  EXPECT_EQ(StringRWAdditions::stringByTruncatingToLength("short", 9, E::kByWords, "\u2026"), "short");
  EXPECT_EQ(StringRWAdditions::stringByTruncatingToLength("abcdefghijkl", 4, E::kByWords, std::nullopt), "abcd");
  // One word longer than the room: cut so that the text and its tail stay
  // within the length, and never between the halves of a surrogate pair.
  EXPECT_EQ(StringRWAdditions::stringByTruncatingToLength("abcdefghijkl", 4, E::kByWords, "\u2026"), "abc\u2026");
  // Each of the two letters after "ab" takes two UTF-16 units, so a cut at 3 would fall inside the
  // first; it moves back to 2.
  EXPECT_EQ(StringRWAdditions::stringByTruncatingToLength("ab\U0001D400\U0001D401", 3, E::kByWords, std::nullopt), "ab");
  // The emoji counts as two units: 1 + 2 + 1 = 4 leaves room for "b".
  EXPECT_EQ(StringRWAdditions::stringByTruncatingToLength("a\xF0\x9F\x8E\xA7" "bcd", 4, E::kByComposedCharacterSequences,
                                                          std::nullopt),
            "a\xF0\x9F\x8E\xA7" "b");
}

TEST_F(StringRWAdditionsTest, QuotesCaseNumbersAndModes) {
  EXPECT_EQ(StringRWAdditions::stringByRemovingEnclosingQuotations("\u201CHello\u201D"), "Hello");
  EXPECT_EQ(StringRWAdditions::stringByRemovingEnclosingQuotations("\""), "");
  EXPECT_EQ(StringRWAdditions::stringByRemovingEnclosingQuotations("\u201C\u201D"), "\u201D");
  // Quotes already around the text are replaced, not nested.
  EXPECT_EQ(StringRWAdditions::stringByEnclosingInQuotes("'Hi'"), "\u201CHi\u201D");
  // Turkish casing turns "i" into the dotted capital U+0130 (bytes C4 B0); the locale argument
  // decides, not the process locale.
  EXPECT_EQ(StringRWAdditions::rw_uppercaseStringWithLocale("istanbul", "tr_TR"), "\xC4\xB0STANBUL");
  // The prefix chooses the base: "0x1F" is 16 + 15 = 31 and "017" is octal, 8 + 7 = 15. Reading
  // stops at the first character that does not fit, and a number too large gives the maximum.
  EXPECT_EQ(StringRWAdditions::unsignedLongLongValue("  0x1F"), 31u);
  EXPECT_EQ(StringRWAdditions::unsignedLongLongValue("017"), 15u);
  EXPECT_EQ(StringRWAdditions::unsignedLongLongValue("12ab"), 12u);
  EXPECT_EQ(StringRWAdditions::unsignedLongLongValue("x"), 0u);
  EXPECT_EQ(StringRWAdditions::unsignedLongLongValue("99999999999999999999999"), UINT64_MAX);
  EXPECT_TRUE(StringRWAdditions::rwIsHorizontalWritingMode("horizontal"));
  EXPECT_TRUE(StringRWAdditions::rwIsDefaultWritingMode("auto"));
  EXPECT_FALSE(StringRWAdditions::rwIsDefaultWritingMode("vertical"));
  EXPECT_TRUE(StringRWAdditions::containsSubstring("caf\xC3\xA9", "f\xC3\xA9"));
  // An unaccented "e" does not match "é": the search does not fold accents.
  EXPECT_FALSE(StringRWAdditions::containsSubstring("cafe", "f\xC3\xA9"));
}

}  // namespace
