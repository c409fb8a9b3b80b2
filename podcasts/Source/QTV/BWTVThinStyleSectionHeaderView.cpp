/*
 * Clears the content view's background as the header is built and takes its font from the app's
 * preferred text styles.
 */
#include "podcasts/Source/QTV/BWTVThinStyleSectionHeaderView.h"

#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVThinStyleSectionHeaderView, "BWTableSectionHeaderView");

BWTVThinStyleSectionHeaderView::BWTVThinStyleSectionHeaderView(std::string reuseIdentifier)
    : BWTableSectionHeaderView(std::move(reuseIdentifier)) {
  // No colour at all, so what lies behind shows through.
  contentView()->setBackgroundColor(std::nullopt);
}

plat::ui::Font BWTVThinStyleSectionHeaderView::font() {
  return FontBWAdditions::bw_preferredFontForTextStyle("headline", 0);
}
