#include "podcasts/Source/QTV/BWTVBadgeView.h"

#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVBadgeView, "BWBadgeView");

BWTVBadgeView::BWTVBadgeView() {
  // The base made its label with a small bold face; the rest of its look stays.
  const auto& label = badgeLabel();
  label->setFont(FontBWAdditions::bw_preferredFontForTextStyle("body"));
  label->setNumberOfLines(1);
  label->setTextColor({1, 1, 1, 1});
  label->setTextAlignment(plat::ui::TextAlignment::kCenter);
  label->View::setBackgroundColor(plat::image::Color{0, 0, 0, 0});
}
