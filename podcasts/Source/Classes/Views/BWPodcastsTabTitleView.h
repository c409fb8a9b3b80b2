// BWPodcastsTabTitleView: the podcasts tab's title, with the time of the
// last update under it when there is one: alone, the title is centred; with
// an update text the title sits at the top and the update one point above
// the bottom edge, both centred across. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"

class BWPodcastsTabTitleView : public plat::ui::View {
  PLAT_UI_CLASS(BWPodcastsTabTitleView)
 public:
  static constexpr double kHeight = 39;

  BWPodcastsTabTitleView();

  const std::shared_ptr<plat::ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<plat::ui::Label>& updatedLabel() const { return updatedLabel_; }
  std::string updated() const { return updatedLabel_->text(); }
  void setUpdated(const std::string& text);

  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<plat::ui::Label> titleLabel_, updatedLabel_;
};
