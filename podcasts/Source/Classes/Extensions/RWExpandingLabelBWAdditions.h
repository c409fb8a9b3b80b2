// RWExpandingLabel(BWAdditions): the expanding label's font (kept in its text
// attributes), its more button's font and the lines a height holds.
#pragma once

#include <cstdint>

#include "platform/ui/Font.h"

class RWExpandingLabel;

class RWExpandingLabelBWAdditions {
 public:
  // Lays the text out again in the font.
  static void setFont(RWExpandingLabel& label, const plat::ui::Font& font);
  // The more button's title font, sized to fit; a touch-insets button also
  // gets a touch area 8 points beyond its frame, its frame inset by 6
  // vertically and widened by 10 to the right.
  static void setMoreButtonFont(RWExpandingLabel& label, const plat::ui::Font& font);
  static uint64_t maximumNumberOfLinesThatFitHeight(const RWExpandingLabel& label, double height);
  // The font of the text attributes (the system font without one).
  static plat::ui::Font font(const RWExpandingLabel& label);
};
