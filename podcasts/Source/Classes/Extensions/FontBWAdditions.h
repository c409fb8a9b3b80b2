// Font(BWAdditions): the application's fixed fonts, dynamic-type fonts of a
// text style with added traits and a one-step weight change (cached in
// BWFontCache), and font metrics for layout. Main thread.
//
// Text styles are named "headline", "headline1", "body", "callout",
// "subheadline", "subheadline1", "subheadline2", "footnote", "caption1",
// "caption2", the TV's "subtitle1" (and the toolkit's titles); the numbered
// ones take their base style's face and size.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/ui/Font.h"

class FontBWAdditions {
 public:
  using Font = plat::ui::Font;

  // Symbolic traits.
  static constexpr int32_t kTraitItalic = 1 << 0;
  static constexpr int32_t kTraitBold = 1 << 1;
  static constexpr int32_t kTraitLooseLeading = 1 << 15;
  static constexpr int32_t kTraitTightLeading = 1 << 16;
  // Weight adjustments; any other value counts as none.
  static constexpr uint64_t kWeightNone = 0, kWeightHeavier = 1, kWeightLighter = 2;
  // Weights in the platform's scale: regular 0.
  static constexpr float kWeightLight = -0.4f, kWeightRegular = 0, kWeightMedium = 0.23f, kWeightBold = 0.4f;

  static Font buttonFont() { return Font::system(15); }
  static Font cellTitleFont() { return bw_preferredFontForTextStyle("body"); }
  static Font cellDetailFont() { return bw_preferredFontForTextStyle("caption1", 0); }
  static Font headerTitleFont() { return Font::system(17); }
  static Font headerDetailFont() { return Font::system(12); }

  static Font bw_preferredFontForTextStyle(const std::string& style) { return bw_preferredFontForTextStyle(style, 0, 0); }
  static Font bw_preferredFontForTextStyle(const std::string& style, int32_t traits) {
    return bw_preferredFontForTextStyle(style, traits, 0);
  }
  static Font bw_preferredFontForTextStyleWeightAdjustment(const std::string& style, uint64_t adjustment) {
    return bw_preferredFontForTextStyle(style, 0, adjustment);
  }
  static Font bw_preferredFontForTextStyle(const std::string& style, int32_t traits, uint64_t adjustment);

  static float fontWeightForStyle(const std::string& style, uint64_t adjustment);
  static const std::map<std::string, float>& fontSpecPlusOneWeight();
  static const std::map<std::string, float>& fontSpecMinusOneWeight();

  static double bw_offsetFromCapHeightToAscent(const Font& font) { return font.ascender() - font.capHeight(); }
  static double bw_offsetFromFirstBaselineToTop(const Font& font) { return font.ascender(); }
  static double bw_offsetFromLastBaselineToBottom(const Font& font) { return font.descender(); }
  // A length scaled as the font's style scales for the preferred text size.
  static double bw_scaledValueForValue(const Font& font, double value);
};
