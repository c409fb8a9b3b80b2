/*
 * Makes the fonts for the named text styles at the user's preferred size. A request goes to the
 * font cache first; on a miss the style name picks a platform style, traits are applied, an
 * adjustment may replace the weight, and the result is stored under the same three arguments.
 */
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

#include <utility>

#include "platform/ui/ContentSizeCategory.h"
#include "podcasts/Source/Classes/Extensions/BWFontCache.h"

namespace {

using plat::ui::TextStyle;

// Numbered names such as "subheadline2" share one platform style, and an unknown name falls back
// to body instead of failing.
TextStyle baseStyle(const std::string& style) {
  static const std::map<std::string, TextStyle> styles = {
      {"title1", TextStyle::kTitle1},          {"title2", TextStyle::kTitle2},
      {"title3", TextStyle::kTitle3},          {"headline", TextStyle::kHeadline},
      {"headline1", TextStyle::kHeadline},     {"subheadline", TextStyle::kSubheadline},
      {"subheadline1", TextStyle::kSubheadline}, {"subheadline2", TextStyle::kSubheadline},
      {"body", TextStyle::kBody},              {"callout", TextStyle::kCallout},
      {"footnote", TextStyle::kFootnote},      {"caption1", TextStyle::kCaption1},
      {"caption2", TextStyle::kCaption2},      {"subtitle1", TextStyle::kSubtitle1},
  };
  auto it = styles.find(style);
  return it == styles.end() ? TextStyle::kBody : it->second;
}

// The platform's weight scale to the face's CSS weight.
int cssWeight(float weight) {
  // The heaviest limit is tested first, since a bold weight would also pass the medium test.
  // Weights between light and medium give 400.
  if (weight >= FontBWAdditions::kWeightBold) return 700;
  if (weight >= FontBWAdditions::kWeightMedium) return 500;
  if (weight <= FontBWAdditions::kWeightLight) return 300;
  return 400;
}

// Title and subtitle styles are left out, so an adjustment does not change their weight.
std::map<std::string, float> table(float headline, float other) {
  std::map<std::string, float> t = {{"headline", headline}, {"headline1", headline}};
  for (const char* s : {"body", "callout", "subheadline", "subheadline1", "subheadline2", "footnote", "caption1", "caption2"})
    t[s] = other;
  return t;
}

}  // namespace

const std::map<std::string, float>& FontBWAdditions::fontSpecPlusOneWeight() {
  static const auto t = table(kWeightBold, kWeightMedium);
  return t;
}

const std::map<std::string, float>& FontBWAdditions::fontSpecMinusOneWeight() {
  static const auto t = table(kWeightRegular, kWeightLight);
  return t;
}

// 0 means "no weight of its own": it is returned for any other adjustment and for a style missing
// from the table.
float FontBWAdditions::fontWeightForStyle(const std::string& style, uint64_t adjustment) {
  const std::map<std::string, float>* t = adjustment == kWeightHeavier   ? &fontSpecPlusOneWeight()
                                          : adjustment == kWeightLighter ? &fontSpecMinusOneWeight()
                                                                         : nullptr;
  if (!t) return 0;
  auto it = t->find(style);
  return it == t->end() ? 0 : it->second;
}

plat::ui::Font FontBWAdditions::bw_preferredFontForTextStyle(const std::string& style, int32_t traits,
                                                             uint64_t adjustment) {
  // The key holds the caller's name, so "headline" and "headline1" are cached apart although both
  // start from the same style.
  if (auto cached = BWFontCache::fontForTextStyle(style, traits, adjustment)) return *cached;
  // The size category is read at this moment; a later change is picked up because the cache is
  // emptied then.
  const Font base = Font::preferred(baseStyle(style), plat::ui::preferredContentSizeCategory());
  // The descriptor with the traits added; loose leading has no face of its own.
  const Font descriptor(base.family(), base.size(), (traits & kTraitBold) ? 700 : base.weight(),
                        (traits & kTraitItalic) != 0 || base.italic());
  const float weight = fontWeightForStyle(style, adjustment);
  // "body" with kWeightHeavier gets kWeightMedium, so the system family at body's size and weight
  // 500. With weight 0 the descriptor is used as it is.
  Font font = weight != 0 ? Font(Font::system(descriptor.size()).family(), descriptor.size(), cssWeight(weight)) : descriptor;
  BWFontCache::addFont(font, style, traits, adjustment);
  return font;
}

// The font plays no part; the value is scaled by the preferred size category alone.
double FontBWAdditions::bw_scaledValueForValue(const Font&, double value) {
  return plat::ui::scaledLength(value, plat::ui::preferredContentSizeCategory());
}
