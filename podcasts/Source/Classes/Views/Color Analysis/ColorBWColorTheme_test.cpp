/*
 * Checks the colour rules against a table of a missing, an empty, a dark and a light theme, then a
 * few fixed palette colours. Colours are compared mostly as text, so a failure prints readable
 * values.
 */
#include "podcasts/Source/Classes/Views/Color Analysis/ColorBWColorTheme.h"

#include <gtest/gtest.h>

#include <string>

#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

namespace {

using Color = plat::image::Color;

// Takes an optional so that the tint, which may be none, goes through the same comparison as the
// plain colours.
std::string text(const std::optional<Color>& c) { return BWColorTheme::describe(c); }

TEST(ColorThemeRules, MissingEmptyAndFullThemes) {
  const Color red{1, 0, 0, 1}, white{1, 1, 1, 1}, navy{0, 0, 0.4, 1};
  const BWColorTheme empty;  // no values: dark
  BWColorTheme full;
  full.backgroundColor = navy;
  full.primaryTextColor = white;
  full.secondaryTextColor = red;
  // A copy of the dark theme with another flag and background. Its text stays white on white: the
  // rules hand out the theme's text colour without fitting it to the background.
  BWColorTheme light = full;
  light.isBackgroundLight = true;
  light.backgroundColor = Color{1, 1, 1, 1};

  // Expected values stand in the order of the checks below. For "full dark", the stronger
  // highlight is white at 0.18 over navy: blue 0.4 * 0.82 + 0.18 = 0.508, red and green 0.18.
  struct Case {
    const char* name;
    const BWColorTheme* theme;
    Color primary, secondary, background, selected, more, separator, border;
    std::optional<Color> tint;
  } cases[] = {
      {"missing", nullptr, {0, 0, 0, 1}, {0, 0, 0, 0.55}, {1, 1, 1, 1}, {0.85, 0.85, 0.85, 1}, {0.87, 0.87, 0.87, 1},
       {0, 0, 0, 0.2}, {0, 0, 0, 0.18}, std::nullopt},
      // White at 0.1 over white stays white; the lines turn white.
      {"empty", &empty, {0, 0, 0, 1}, {0, 0, 0, 0.55}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 0.2},
       {1, 1, 1, 0.18}, std::nullopt},
      {"full dark", &full, white, {1, 1, 1, 0.55}, navy, {0.1, 0.1, 0.46, 1}, {0.18, 0.18, 0.508, 1}, {1, 1, 1, 0.2},
       {1, 1, 1, 0.18}, red},
      {"full light", &light, white, {1, 1, 1, 0.55}, {1, 1, 1, 1}, {0.85, 0.85, 0.85, 1}, {0.87, 0.87, 0.87, 1},
       {0, 0, 0, 0.2}, {0, 0, 0, 0.18}, red},
  };
  for (const Case& c : cases) {
    // Names the table row in a failure, as the rows share the same check lines.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(ColorBWColorTheme::primaryTextColorForTheme(c.theme)), text(c.primary));
    EXPECT_EQ(text(ColorBWColorTheme::secondaryTextColorForTheme(c.theme)), text(c.secondary));
    EXPECT_EQ(text(ColorBWColorTheme::backgroundColorForTheme(c.theme)), text(c.background));
    EXPECT_EQ(text(ColorBWColorTheme::selectedBackgroundColorForTheme(c.theme)), text(c.selected));
    EXPECT_EQ(text(ColorBWColorTheme::moreBackgroundColorForTheme(c.theme)), text(c.more));
    EXPECT_EQ(text(ColorBWColorTheme::separatorColorForTheme(c.theme)), text(c.separator));
    EXPECT_EQ(text(ColorBWColorTheme::artworkBorderColorForTheme(c.theme)), text(c.border));
    EXPECT_EQ(text(ColorBWColorTheme::tintColorForTheme(c.theme)), text(c.tint));
  }
}

TEST(ColorThemeRules, PaletteKeepsItsSinglePrecisionLevels) {
  // Exact on purpose: 0.96f widened to double is not the double 0.96, so a palette level kept in
  // double precision would fail here.
  EXPECT_EQ(ColorBWAdditions::viewLightBackgroundColor().red, static_cast<double>(0.96f));
  // The same rule from the other side: the level must differ from the double literal.
  EXPECT_NE(ColorBWAdditions::viewDarkBackgroundColor().red, 0.157);
  EXPECT_TRUE(ColorBWAdditions::isBlackColor({0, 0, 0, 1}));
  // Alpha counts too: half-transparent black is not black.
  EXPECT_FALSE(ColorBWAdditions::isBlackColor({0, 0, 0, 0.5}));
  EXPECT_EQ(text(ColorBWAdditions::goneDarkColor()), text(Color{1, 149.0 / 255, 0, 1}));
  EXPECT_EQ(text(ColorBWAdditions::secondaryTextColorForDarkBackground(true)), text(Color{1, 1, 1, 0.4}));
  EXPECT_EQ(text(ColorBWAdditions::secondaryTextColorForDarkBackground(false)), text(Color{0, 0, 0, 0.3}));
}

}  // namespace
