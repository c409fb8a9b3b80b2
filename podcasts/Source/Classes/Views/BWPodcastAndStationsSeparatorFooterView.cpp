/*
 * Draws a hairline in a table footer and moves it down inside the footer by as much as a floating
 * footer has been pushed up. setFloating records the frame at which floating began, and each later
 * setFrame measures its shift from that.
 */
#include "podcasts/Source/Classes/Views/BWPodcastAndStationsSeparatorFooterView.h"

#include <algorithm>

#include "platform/ui/Screen.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWPodcastAndStationsSeparatorFooterView, "TableViewHeaderFooterView");

BWPodcastAndStationsSeparatorFooterView::BWPodcastAndStationsSeparatorFooterView(std::string reuseIdentifier)
    : TableViewHeaderFooterView(std::move(reuseIdentifier)) {
  setBackgroundView(plat::ui::View::make<plat::ui::View>());
  contentView()->addSubview(dividerView());
}

const plat::ui::ViewRef& BWPodcastAndStationsSeparatorFooterView::dividerView() {
  if (!divider_) {
    divider_ = plat::ui::View::make<plat::ui::View>();
    divider_->setBackgroundColor(ColorBWAdditions::dividerColor());
  }
  return divider_;
}

plat::ui::EdgeInsets BWPodcastAndStationsSeparatorFooterView::layoutMargins() const {
  const plat::ui::EdgeInsets inherited;
  return {6, inherited.left * 0.75, 6, inherited.right};
}

void BWPodcastAndStationsSeparatorFooterView::setFloating(bool floating) {
  // A repeated call must not record the frame again, or the shift already made would be lost.
  if (floating == isFloating()) return;
  TableViewHeaderFooterView::setFloating(floating);
  floatingRect_ = floating ? frame() : plat::image::Rect{};
}

void BWPodcastAndStationsSeparatorFooterView::setFrame(const plat::image::Rect& frame) {
  TableViewHeaderFooterView::setFrame(frame);
  const plat::ui::EdgeInsets m = layoutMargins();
  double y = m.top;
  // If floating began at y 500 and the footer is now at 480, the hairline moves to 6 + 20 = 26,
  // still 506 in the table. A footer that moved down instead gets no shift.
  if (isFloating()) y += std::max(0.0, floatingRect_.origin.y - frame.origin.y);
  const double hairline = 1.0 / plat::ui::Screen::main().scale();
  dividerView()->setFrame(
      plat::image::makeRect(m.left, y, frame.size.width - m.left, hairline));
}
