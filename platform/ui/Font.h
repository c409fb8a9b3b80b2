// plat::ui::Font: a face and size of the DejaVu families, and the
// toolkit's text styles.
//
// The faces are those of fonts-dejavu-core and fonts-dejavu-extra only
// (internal/FontLibrary.h). Metrics are read from the face at the font's
// size: ascender and descender (both positive), cap height and the line
// height (ascender + descender + the face's line gap). Values in points.
//
//   Font f = Font::preferred(TextStyle::kBody);
//   double lh = f.lineHeight();
#pragma once

#include <string>

#include "platform/value/Value.h"

namespace plat::ui {

enum class TextStyle {
  kTitle1, kTitle2, kTitle3, kHeadline, kSubheadline, kBody, kCallout, kFootnote, kCaption1, kCaption2,
  kSubtitle1  // the TV's row titles
};

// The text-style table of the TV idiom: the face, its size and weight (CSS
// numbers, 400 regular, 700 bold) at the default text size, and the extra
// space between lines.
struct TextStyleSpec {
  const char* name;
  const char* family;
  double size;
  int weight;
  double leading;
};
inline constexpr TextStyleSpec kTextStyles[] = {
    {"title1", "DejaVu Sans", 76, 400, 16}, {"title2", "DejaVu Sans", 57, 400, 12},
    {"title3", "DejaVu Sans", 48, 400, 10}, {"headline", "DejaVu Sans", 38, 700, 8},
    {"subheadline", "DejaVu Sans", 29, 400, 6}, {"body", "DejaVu Sans", 29, 400, 8},
    {"callout", "DejaVu Sans", 31, 400, 6}, {"footnote", "DejaVu Sans", 29, 400, 4},
    {"caption1", "DejaVu Sans", 25, 400, 4}, {"caption2", "DejaVu Sans", 23, 400, 4},
    {"subtitle1", "DejaVu Sans", 38, 400, 8},
};

// Values the toolkit fixes for every program on it.
// The alpha of disabled content (titles and images of disabled controls).
inline constexpr double kDisabledContentAlpha = 0.5;
// The widest a column of running text should be, in points.
inline constexpr double kReadableContentWidth = 1020;
// The font size of the system's default text (the body style).
inline constexpr double kSystemFontSize = 29;

// Text sizes (the person's preferred reading size) as multipliers of the
// styles' sizes; "large" is the default.
double textSizeMultiplier(const std::string& textSize);
// A length scaled for a text size as the styles scale (rounded to 1/2 point).
double scaledLength(double length, const std::string& textSize);

class Font {
 public:
  Font() = default;  // the system font
  Font(std::string family, double size, int weight = 400, bool italic = false);
  static Font system(double size, bool bold = false);
  static Font preferred(TextStyle style, const std::string& textSize = "large");

  const std::string& family() const { return family_; }
  double size() const { return size_; }
  int weight() const { return weight_; }
  bool italic() const { return italic_; }
  Font withSize(double size) const { return Font(family_, size, weight_, italic_); }

  double ascender() const;
  double descender() const;
  double capHeight() const;
  double lineHeight() const;
  // The face's file.
  std::string file() const;

  // "DejaVu Sans Bold 29" (Pango's description form).
  std::string description() const;
  // As an attribute value, and back (anything else: the system font).
  ValueRef toValue() const;
  static Font fromValue(const ValueRef& value);

  friend bool operator==(const Font&, const Font&) = default;

 private:
  struct Metrics {
    double ascender = 0, descender = 0, capHeight = 0, lineGap = 0;
  };
  Metrics metrics() const;

  std::string family_ = "DejaVu Sans";
  double size_ = kSystemFontSize;
  int weight_ = 400;
  bool italic_ = false;
};

}  // namespace plat::ui
