/*
 * Chooses TV row colours by asking bw_isDarkBackground once per call and passing the answer to
 * ColorBWAdditions. Nothing is remembered, so a caller has to ask again after the focus or
 * interface style changes.
 */
#include "podcasts/Source/QTV/ViewBWTVAdditions.h"

#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

bool ViewBWTVAdditions::bw_isDarkBackground(const plat::ui::View& view) {
  // Tested first so that focus wins: a focused view whose style is 1 still gets the colours for a
  // light background.
  if (view.isFocused()) return false;
  return view.interfaceStyle() == kDarkInterfaceStyle;
}

ViewBWTVAdditions::Color ViewBWTVAdditions::bw_primaryTextColor(const plat::ui::View& view) {
  return ColorBWAdditions::primaryTextColorForDarkBackground(bw_isDarkBackground(view));
}

ViewBWTVAdditions::Color ViewBWTVAdditions::bw_secondaryTextColor(const plat::ui::View& view) {
  return ColorBWAdditions::secondaryTextColorForDarkBackground(bw_isDarkBackground(view));
}

ViewBWTVAdditions::Color ViewBWTVAdditions::bw_artworkBorderColor(const plat::ui::View& view) {
  return ColorBWAdditions::artworkBorderColorForDarkBackground(bw_isDarkBackground(view));
}

ViewBWTVAdditions::Color ViewBWTVAdditions::bw_separatorColor(const plat::ui::View& view) {
  return ColorBWAdditions::separatorColorForDarkBackground(bw_isDarkBackground(view));
}

ViewBWTVAdditions::Color ViewBWTVAdditions::bw_selectedCellColor(const plat::ui::View& view) {
  // The first argument is the white level, 1 or 0.
  return ColorBWAdditions::white(bw_isDarkBackground(view) ? 1 : 0, 0.2);
}
