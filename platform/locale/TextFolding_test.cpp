#include "platform/locale/TextFolding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/testing/BenchmarkTiming.h"

namespace plat::locale {
namespace {

TEST(TextFoldingTest, FoldsCaseAndDiacriticsBeyondLatin1) {
  const unsigned c = TextFolding::kCase, d = TextFolding::kDiacritics, cd = c | d;
  struct Case {
    const char* text;
    unsigned options;
    const char* folded;
  } cases[] = {
      {"Hello World", c, "hello world"},
      {"Hello World", d, "Hello World"},
      {"Hello World", TextFolding::kNone, "Hello World"},
      {"Café Noël", cd, "cafe noel"},
      {"Café Noël", c, "café noël"},
      {"Café Noël", d, "Cafe Noel"},
      {"Cafe\xCC\x81", c, "café"},                // a combining accent composes
      {"Straße", c, "strasse"},                    // full folding
      {"ΣΊΣΥΦΟΣ", c, "σίσυφοσ"},                  // Greek, final sigma folds to sigma
      {"ΣΊΣΥΦΟΣ", cd, "σισυφοσ"},
      {"Ărvíztűrő tükörfúrógép", cd, "arvizturo tukorfurogep"},  // Latin Extended-A
      {"Điều", cd, "đieu"},                        // a stroke is no mark
      {"ДЕЙСТВИЕ", cd, "деиствие"},               // Cyrillic short i loses its breve
      {"ǅemal", c, "ǆemal"},                       // a title-case digraph
      {"a\xFFz", c, "a\xEF\xBF\xBDz"},            // a bad byte is U+FFFD
  };
  for (const auto& k : cases) EXPECT_EQ(TextFolding::fold(k.text, k.options), k.folded) << k.text << " " << k.options;
}

// Marks of two combining classes in turn, as a feed's text may hold them:
// ICU orders such a run by insertion, so ten times the marks took a hundred
// times as long (160 KB of them over a second a fold). The bound allows for
// a loaded machine.
TEST(TextFoldingTest, ALongRunOfMarksFoldsInLinearTime) {
  auto marks = [](size_t count) {
    std::string text = "x";
    for (size_t i = 0; i < count; ++i) text += i % 2 ? "\xCC\x96" : "\xCC\x81";  // U+0316 (below), U+0301 (above)
    return text + "y";
  };
  EXPECT_EQ(TextFolding::fold(marks(1'000), TextFolding::kDiacritics), "xy");
  EXPECT_EQ(TextFolding::fold(marks(1'000), TextFolding::kCase | TextFolding::kDiacritics), "xy");

  auto cpuSeconds = [&marks](size_t count) {
    const std::string text = marks(count);
    return plat::testing::bestThreadCpuSeconds(3, [&] {
      for (unsigned options : {TextFolding::kCase, TextFolding::kDiacritics})
        EXPECT_FALSE(TextFolding::fold(text, options).empty());
    });
  };
  const double small = std::max(cpuSeconds(4'000), 1e-3);
  const double large = cpuSeconds(40'000);
  std::printf("%.4f s, %.4f s\n", small, large);
  EXPECT_LT(large, 30 * small) << small << " s, " << large << " s";
}

}  // namespace
}  // namespace plat::locale
