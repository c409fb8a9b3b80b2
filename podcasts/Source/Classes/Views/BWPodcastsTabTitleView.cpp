/*
 * Places a title and an optional smaller text under it. Both the fitting size and the layout first
 * shrink the labels to their text and then read the frames, so the labels' own frames serve as the
 * measurements. Setting the update text only asks for a new layout; it does not change the view's
 * own width.
 */
#include "podcasts/Source/Classes/Views/BWPodcastsTabTitleView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

PLAT_UI_REGISTER_CLASS(BWPodcastsTabTitleView, "View");

namespace {
constexpr double kHuge = std::numeric_limits<double>::max();
}

BWPodcastsTabTitleView::BWPodcastsTabTitleView() {
  const std::string title = RWLocalization::string("Podcasts");
  const plat::ui::Font font = plat::ui::Font::system(18, true);
  titleLabel_ = plat::ui::View::make<plat::ui::Label>();
  titleLabel_->setText(title);
  titleLabel_->setFont(font);
  titleLabel_->setTextColor(plat::image::Color{0, 0, 0, 1});
  titleLabel_->setBackgroundColor(std::nullopt);
  updatedLabel_ = plat::ui::View::make<plat::ui::Label>();
  updatedLabel_->setFont(plat::ui::Font::system(13));
  updatedLabel_->setTextColor(plat::image::Color{0, 0, 0, 0.5});
  updatedLabel_->setBackgroundColor(std::nullopt);
  // The first width comes from the title alone, as there is no update text yet.
  setFrame(plat::image::makeRect(0, 0, titleLabel_->sizeThatFits({kHuge, kHuge}).width, kHeight));
  addSubview(titleLabel_);
  addSubview(updatedLabel_);
}

void BWPodcastsTabTitleView::setUpdated(const std::string& text) {
  updatedLabel_->setText(text);
  setNeedsLayout();
}

plat::image::Size BWPodcastsTabTitleView::sizeThatFits(plat::image::Size size) const {
  titleLabel_->sizeToFit();
  updatedLabel_->sizeToFit();
  // The wider label decides the width, while the offered height comes back as it is.
  return {std::max(titleLabel_->frame().size.width, updatedLabel_->frame().size.width), size.height};
}

void BWPodcastsTabTitleView::layoutSubviews() {
  View::layoutSubviews();
  titleLabel_->sizeToFit();
  updatedLabel_->sizeToFit();
  const double w = bounds().size.width, h = bounds().size.height;
  plat::image::Rect title = titleLabel_->frame();
  plat::image::Rect updated = updatedLabel_->frame();
  title.origin.x = std::floor((w - title.size.width) / 2);
  // A zero-width update label counts as no text and keeps the frame sizeToFit gave it.
  if (updated.size.width == 0) {
    title.origin.y = std::floor((h - title.size.height) / 2);
  } else {
    title.origin.y = 0;
    updated.origin.x = std::floor((w - updated.size.width) / 2);
    // At height 39, a label 16 points tall starts at 22 and ends at 38.
    updated.origin.y = h - updated.size.height - 1;
    updatedLabel_->setFrame(updated);
  }
  titleLabel_->setFrame(title);
}
