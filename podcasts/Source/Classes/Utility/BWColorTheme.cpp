/*
 * Compares themes through the printed text of their colours, so a missing colour equals only
 * another missing one.
 */
#include "podcasts/Source/Classes/Utility/BWColorTheme.h"

#include <cstdio>

std::string BWColorTheme::describe(const std::optional<plat::image::Color>& color) {
  if (!color) return "nil";
  const plat::image::Color& c = *color;
  char text[96];
  // Six decimals set the tolerance: 0.1234561 and 0.1234564 both print as 0.123456 and count as
  // equal.
  std::snprintf(text, sizeof text, "%.6f %.6f %.6f %.6f", c.red, c.green, c.blue, c.alpha);
  return text;
}

bool BWColorTheme::isEqual(const BWColorTheme& other) const {
  if (this == &other) return true;
  return isBackgroundLight == other.isBackgroundLight && describe(backgroundColor) == describe(other.backgroundColor) &&
         describe(primaryTextColor) == describe(other.primaryTextColor) &&
         describe(secondaryTextColor) == describe(other.secondaryTextColor);
}
