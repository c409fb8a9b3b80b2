// BWPodcastCollectionViewCell: a podcast in the podcasts grid: the artwork
// filling the cell with a hairline border, the title drawn diagonally across
// it (bottom-left to top-right), the close box over the top-left corner in
// editing and the unplayed badge (a BWUnplayedBadge carrying the grid cell's
// badge label) over the top-right corner, hidden in editing. A podcast that
// needs attention (gone dark) shows the gone-dark symbol in the badge.
// No motion effects are added: no remote here reports tilt. Main thread.
#pragma once

#include <memory>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridCollectionViewCell.h"
#include "podcasts/Source/Classes/Views/BWBadgeView.h"

class BWPodcastCollectionViewCell : public RWGridCollectionViewCell {
  PLAT_UI_CLASS(BWPodcastCollectionViewCell)
 public:
  static constexpr double kEditingFadeSeconds = 0.3;

  explicit BWPodcastCollectionViewCell(plat::image::Rect frame = {});

  bool needsAttention() const { return needsAttention_; }
  void setNeedsAttention(bool needs);
  // Made on first use.
  const std::shared_ptr<plat::ui::Label>& titleLabel();
  const std::shared_ptr<BWUnplayedBadge>& unplayedBadge();
  const plat::ui::ViewRef& coverUpView() const { return coverUp_; }
  void setCoverUpView(plat::ui::ViewRef view) { coverUp_ = std::move(view); }

  // Around transitions: the content moved out of the clipped bounds, and back.
  void hideContent();
  void showContent();

  void setEditing(bool editing, bool animated) override;
  void setSelected(bool) override {}
  Rect imageRectForBounds(const Rect& bounds) override { return bounds; }
  void prepareForReuse() override;
  void layoutSubviews() override;

 private:
  bool needsAttention_ = false;
  std::shared_ptr<plat::ui::Label> titleLabel_;
  std::shared_ptr<BWUnplayedBadge> badge_;
  plat::ui::ViewRef coverUp_;
};
