#include "platform/locale/TextFolding.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace plat::locale
