// BWColorTheme: the colours of a podcast's page, taken from its artwork.
// Two themes are equal when they are the same object or have the same
// lightness and equal text descriptions of their three colours.
#pragma once

#include <string>

#include "platform/image/Color.h"

struct BWColorTheme {
  plat::image::Color backgroundColor, primaryTextColor, secondaryTextColor;
  bool isBackgroundLight = false;

  // "r g b a" with six decimals, the text the equality compares.
  static std::string describe(const plat::image::Color& c);
  bool isEqual(const BWColorTheme& other) const;
};
