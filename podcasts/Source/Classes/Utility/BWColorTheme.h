// BWColorTheme: the colours of a podcast's page, taken from its artwork.
// Two themes are equal when they are the same object or have the same
// lightness and equal text descriptions of their three colours.
#pragma once

#include <optional>
#include <string>

#include "platform/image/Color.h"

// A theme made with no values has no colours and counts as dark.
struct BWColorTheme {
  std::optional<plat::image::Color> backgroundColor, primaryTextColor, secondaryTextColor;
  bool isBackgroundLight = false;

  // "r g b a" with six decimals ("nil" for none), the text the equality compares.
  static std::string describe(const std::optional<plat::image::Color>& c);
  bool isBackgroundDark() const { return !isBackgroundLight; }
  bool isEqual(const BWColorTheme& other) const;
};
