/*
 * Checks font lookups against BWFontCache, the weight tables, and the label helpers that rest on
 * font metrics. The cache and the preferred text size are shared by the whole process, so the
 * first test sets the size to "large" again before it ends. The face checks look for a word in the
 * name of the font file that was resolved, so they depend on the fonts installed.
 */
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

#include <gtest/gtest.h>

#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/Label.h"
#include "podcasts/Source/Classes/Extensions/BWFontCache.h"
#include "podcasts/Source/Classes/Extensions/LabelBWAdditions.h"

namespace {

using F = FontBWAdditions;
using plat::ui::Font;

TEST(FontAdditions, CacheKeysAndTheTextSizeChange) {
  EXPECT_EQ(BWFontCache::keyForTextStyle("body", 0, 2), "body-0-2");
  EXPECT_EQ(BWFontCache::keyForTextStyle("caption2", F::kTraitLooseLeading, 1), "caption2-32768-1");
  const Font body = F::bw_preferredFontForTextStyle("body");
  ASSERT_TRUE(BWFontCache::fontForTextStyle("body", 0, 0));
  EXPECT_EQ(*BWFontCache::fontForTextStyle("body", 0, 0), body);
  // Storing no font removes the key.
  BWFontCache::addFont(std::nullopt, "body", 0, 0);
  EXPECT_FALSE(BWFontCache::fontForTextStyle("body", 0, 0));
  // Fills the cache again, since the entry was just removed; otherwise the count of 0 below could
  // hold without the size change clearing anything.
  F::bw_preferredFontForTextStyle("body");
  plat::ui::setPreferredContentSizeCategory("extraLarge");
  EXPECT_EQ(BWFontCache::sharedInstance().count(), 0u);
  EXPECT_GT(F::bw_preferredFontForTextStyle("body").size(), body.size());
  plat::ui::setPreferredContentSizeCategory("large");
  // Equal only if the first lookup also ran at "large", so the test needs that size as its
  // starting point.
  EXPECT_EQ(F::bw_preferredFontForTextStyle("body"), body);
}

TEST(FontAdditions, WeightTablesAndAdjustments) {
  const Font headline = F::bw_preferredFontForTextStyle("headline");
  // Lighter headline: regular in the table, the descriptor's font unchanged.
  EXPECT_EQ(F::bw_preferredFontForTextStyleWeightAdjustment("headline", F::kWeightLighter), headline);
  const Font heavier = F::bw_preferredFontForTextStyleWeightAdjustment("headline", F::kWeightHeavier);
  // A heavier headline leaves the descriptor's font for the system family at the same size, with
  // the table's bold (0.4) becoming weight 700.
  EXPECT_EQ(heavier, Font(Font::system(headline.size()).family(), headline.size(), 700));
  EXPECT_NE(heavier.file().find("Bold"), std::string::npos) << heavier.file();
  struct Case {
    const char* style;
    uint64_t adjustment;
    float weight;
  } cases[] = {
      {"headline", 1, F::kWeightBold},     {"headline1", 2, F::kWeightRegular}, {"body", 1, F::kWeightMedium},
      {"caption2", 2, F::kWeightLight},    {"title1", 1, 0},                    {"body", 3, 0},
  };
  // "title1" is in neither table and 3 is no known adjustment, so both answer 0, the same number
  // as regular weight.
  for (const Case& c : cases) EXPECT_EQ(F::fontWeightForStyle(c.style, c.adjustment), c.weight) << c.style;
  // A style outside the tables comes back unadjusted.
  EXPECT_EQ(F::bw_preferredFontForTextStyleWeightAdjustment("title1", 1), F::bw_preferredFontForTextStyle("title1"));
  // Bold and italic traits pick those faces.
  const Font boldItalic = F::bw_preferredFontForTextStyle("body", F::kTraitBold | F::kTraitItalic);
  EXPECT_NE(boldItalic.file().find("BoldOblique"), std::string::npos) << boldItalic.file();
}

TEST(FontAdditions, MetricsAndLinesThatFit) {
  const Font body = F::bw_preferredFontForTextStyle("body");
  EXPECT_DOUBLE_EQ(F::bw_offsetFromCapHeightToAscent(body), body.ascender() - body.capHeight());
  EXPECT_GT(F::bw_offsetFromCapHeightToAscent(body), 0);
  EXPECT_DOUBLE_EQ(F::bw_offsetFromFirstBaselineToTop(body), body.ascender());
  // The descender is counted as a positive length below the baseline.
  EXPECT_GT(F::bw_offsetFromLastBaselineToBottom(body), 0);

  plat::ui::Label label({{0, 10}, {300, 200}});
  label.setFont(body);
  label.setNumberOfLines(0);
  label.setText("one two three four five six seven eight nine ten eleven twelve thirteen");
  EXPECT_TRUE(LabelBWAdditions::textFitsNumberOfLines(label, 0, 300));
  int lines = 1;
  while (!LabelBWAdditions::textFitsNumberOfLines(label, lines, 300) && lines < 10) ++lines;
  // Needed for the next check: with lines at 1, lines - 1 would be 0, which fits any text.
  ASSERT_GT(lines, 1);
  EXPECT_FALSE(LabelBWAdditions::textFitsNumberOfLines(label, lines - 1, 300));
  EXPECT_DOUBLE_EQ(LabelBWAdditions::bw_capOriginY(label), 10 + body.ascender() - body.capHeight());
}

}  // namespace
