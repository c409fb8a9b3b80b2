/*
 * Turns a theme pointer into colours that can be drawn, falling back to black on white where the
 * theme or one of its values is missing. Secondary text and the two highlight backgrounds are
 * computed from the base colours, so they follow the same fallbacks.
 */
#include "podcasts/Source/Classes/Views/Color Analysis/ColorBWColorTheme.h"

#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

using C = ColorBWAdditions;

plat::image::Color ColorBWColorTheme::primaryTextColorForTheme(const BWColorTheme* theme) {
  return theme && theme->primaryTextColor ? *theme->primaryTextColor : C::white(0, 1);
}

plat::image::Color ColorBWColorTheme::secondaryTextColorForTheme(const BWColorTheme* theme) {
  // Starts from the primary colour, fallback included; the alpha is replaced, not multiplied.
  Color c = primaryTextColorForTheme(theme);
  c.alpha = 0.55;
  return c;
}

plat::image::Color ColorBWColorTheme::backgroundColorForTheme(const BWColorTheme* theme) {
  return theme && theme->backgroundColor ? *theme->backgroundColor : C::white(1, 1);
}

plat::image::Color ColorBWColorTheme::selectedBackgroundColorForTheme(const BWColorTheme* theme) {
  // The overlay lightens a dark background and darkens a light one: blue 0.4 under white at 0.1
  // gives 0.4 * 0.9 + 0.1 = 0.46.
  return C::blend(backgroundColorForTheme(theme), isDark(theme) ? C::white(1, 0.1) : C::white(0, 0.15));
}

plat::image::Color ColorBWColorTheme::moreBackgroundColorForTheme(const BWColorTheme* theme) {
  return C::blend(backgroundColorForTheme(theme), isDark(theme) ? C::white(1, 0.18) : C::white(0, 0.13));
}

plat::image::Color ColorBWColorTheme::separatorColorForTheme(const BWColorTheme* theme) {
  return C::separatorColorForDarkBackground(isDark(theme));
}

plat::image::Color ColorBWColorTheme::artworkBorderColorForTheme(const BWColorTheme* theme) {
  return C::artworkBorderColorForDarkBackground(isDark(theme));
}

std::optional<plat::image::Color> ColorBWColorTheme::tintColorForTheme(const BWColorTheme* theme) {
  // An unset tint falls through to the app's own, which may itself be none.
  if (theme && theme->secondaryTextColor) return theme->secondaryTextColor;
  return C::appTintColor();
}
