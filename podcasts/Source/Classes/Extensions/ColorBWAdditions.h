// Color(BWAdditions): the application's fixed palette and the colour rules
// for text and lines on a dark or a light background.
#pragma once

#include <optional>

#include "platform/image/Color.h"

// Each colour is built anew by value, so callers share no state. The ForDarkBackground rules take
// the caller's flag and do not look up the current appearance themselves.
class ColorBWAdditions {
 public:
  using Color = plat::image::Color;

  static Color white(double level, double alpha) { return {level, level, level, alpha}; }
  // Channels are given on a 0 to 255 scale and are not clamped; 128 becomes about 0.502. Alpha is
  // already a fraction and is not divided.
  static Color rgb255(double r, double g, double b, double alpha = 1) { return {r / 255, g / 255, b / 255, alpha}; }
  // `over` composed onto `base` (source over).
  static Color blend(const Color& base, const Color& over);

  // No colour: the system tint applies.
  static std::optional<Color> appTintColor() { return std::nullopt; }
  static Color unplayedBlueColor() { return rgb255(41, 162, 255); }
  static Color cellSelectedBackgroundColor() { return white(0, 0.1); }
  static Color cellSeparatorColor() { return white(0, 0.2); }
  static Color cellDetailTextColor() { return white(0, 0.5); }
  static Color cellTextColor() { return white(0, 1); }
  static Color artworkBorderColor() { return white(0, 0.18); }
  static Color goneDarkColor() { return rgb255(255, 149, 0); }
  static Color dividerColor() { return white(0, 0.2); }
  static Color cellHighlightedColor() { return rgb255(233, 240, 250); }
  // The levels are single-precision values, as the palette was first written.
  static Color viewLightBackgroundColor() { return white(static_cast<double>(0.96f), 1); }
  static Color viewDarkBackgroundColor() { return white(static_cast<double>(0.157f), 1); }
  // The divisions are done in single precision and then widened, so the channels differ in their
  // last digits from rgb255(40, 70, 115).
  static Color blueTextColor() {
    return {static_cast<double>(40.f / 255.f), static_cast<double>(70.f / 255.f), static_cast<double>(115.f / 255.f), 1};
  }
  static Color markUnplayedBlueColor() { return rgb255(35, 150, 240); }
  static Color markPlayedGrayColor() { return rgb255(128, 128, 128); }
  static Color newEpisodeBackgroundColor() { return rgb255(234, 246, 255); }
  static Color newEpisodeBorderColor() { return rgb255(215, 238, 255); }
  static Color tvGutterDark() { return white(0, 0.1); }
  static Color tvGutterLight() { return white(1, 0.2); }
  static Color refreshControlTextColor() { return white(0, 0.5); }

  static Color primaryTextColorForDarkBackground(bool dark) { return white(dark ? 1 : 0, 1); }
  // Here the alpha changes with the background too: white at 0.4 on dark, black at 0.3 on light.
  static Color secondaryTextColorForDarkBackground(bool dark) { return dark ? white(1, 0.4) : white(0, 0.3); }
  // On light this is the same value as artworkBorderColor, so the two must change together to stay
  // alike.
  static Color artworkBorderColorForDarkBackground(bool dark) { return white(dark ? 1 : 0, 0.18); }
  static Color separatorColorForDarkBackground(bool dark) { return white(dark ? 1 : 0, 0.2); }
  // The alpha counts as well: cellTextColor matches, while cellDetailTextColor, black at 0.5, does
  // not.
  static bool isBlackColor(const Color& c) { return c == white(0, 1); }
};
