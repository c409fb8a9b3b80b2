// View(BWTVAdditions): the text and line colours of the TV rows, by whether
// a view is on a dark background: never while it has the focus (the focused
// look is light), otherwise when its interface style is the dark one (1).
// Main thread.
#pragma once

#include "platform/image/Color.h"
#include "platform/ui/View.h"

class ViewBWTVAdditions {
 public:
  using Color = plat::image::Color;
  static constexpr int64_t kDarkInterfaceStyle = 1;

  static bool bw_isDarkBackground(const plat::ui::View& view);
  static Color bw_primaryTextColor(const plat::ui::View& view);
  static Color bw_secondaryTextColor(const plat::ui::View& view);
  static Color bw_artworkBorderColor(const plat::ui::View& view);
  static Color bw_separatorColor(const plat::ui::View& view);
  // White (dark background) or black at alpha 0.2.
  static Color bw_selectedCellColor(const plat::ui::View& view);
};
