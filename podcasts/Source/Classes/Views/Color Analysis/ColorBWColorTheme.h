// Color(BWColorTheme): the concrete colours of a theme, or of no theme
// (black text on white). Pass nullptr for a missing theme.
#pragma once

#include <optional>

#include "platform/image/Color.h"
#include "podcasts/Source/Classes/Utility/BWColorTheme.h"

class ColorBWColorTheme {
 public:
  using Color = plat::image::Color;

  static Color primaryTextColorForTheme(const BWColorTheme* theme);
  // The primary text colour at 0.55 alpha; the theme's own secondary colour
  // is its tint, not its secondary text.
  static Color secondaryTextColorForTheme(const BWColorTheme* theme);
  static Color backgroundColorForTheme(const BWColorTheme* theme);
  static Color selectedBackgroundColorForTheme(const BWColorTheme* theme);
  static Color moreBackgroundColorForTheme(const BWColorTheme* theme);
  static Color separatorColorForTheme(const BWColorTheme* theme);
  static Color artworkBorderColorForTheme(const BWColorTheme* theme);
  // Nothing: the system tint applies.
  static std::optional<Color> tintColorForTheme(const BWColorTheme* theme);

  static const BWColorTheme* of(const std::optional<BWColorTheme>& theme) { return theme ? &*theme : nullptr; }

 private:
  // A missing theme answers false to every question: it counts as light.
  static bool isDark(const BWColorTheme* theme) { return theme && theme->isBackgroundDark(); }
};

// What a view that shows a theme takes it through.
class BWColorThemeable {
 public:
  virtual ~BWColorThemeable() = default;
  virtual void setColorTheme(const std::optional<BWColorTheme>& theme) = 0;
};
