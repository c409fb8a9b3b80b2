// BWPodcastAndStationsSeparatorFooterView: the see-through table footer
// between a list's podcasts and its stations: a hairline inside the layout
// margins (top 6, bottom 6, left three quarters of the inherited left, right
// the inherited right; the toolkit's views inherit none). While the footer
// floats (pinned and pushed up by the next section) the hairline stays
// where it was on screen. Main thread.
#pragma once

#include "platform/ui/Button.h"
#include "platform/ui/TableViewHeaderFooterView.h"

class BWPodcastAndStationsSeparatorFooterView : public plat::ui::TableViewHeaderFooterView {
  PLAT_UI_CLASS(BWPodcastAndStationsSeparatorFooterView)
 public:
  explicit BWPodcastAndStationsSeparatorFooterView(std::string reuseIdentifier = "");

  // Made on first use.
  const plat::ui::ViewRef& dividerView();
  plat::ui::EdgeInsets layoutMargins() const;
  const plat::image::Rect& floatingRect() const { return floatingRect_; }

  void setFloating(bool floating) override;
  void setFrame(const plat::image::Rect& frame) override;

 private:
  plat::ui::ViewRef divider_;
  plat::image::Rect floatingRect_;
};
