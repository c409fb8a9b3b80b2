/*
 * Creates two labels on first request, measures them for a given width and stacks them by baseline
 * rather than by frame edge. The constructor asks for both labels and sets their fonts, so the
 * const measuring methods can use the label pointers directly. Layout and fitting size share the
 * same height and padding helpers, which keeps the measured height in step with the frames set
 * later. The static estimate needs no view and reads only the fonts.
 */
#include "podcasts/Source/Classes/Views/BWPodcastTableViewCellDetailView.h"

#include <cmath>
#include <limits>

#include "platform/ui/TraitCollection.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWPodcastTableViewCellDetailView, "View");

using plat::image::Rect;
using plat::image::Size;

namespace {

constexpr double kUnbounded = std::numeric_limits<double>::max();

// Rounds up to a whole device pixel, so no fraction is cut off: at scale 2, 10.2 becomes
// ceil(20.4) / 2 = 10.5.
double roundUpToPixel(double v) {
  const double scale = plat::ui::TraitCollection::main().displayScale;
  return std::ceil(v * scale) / scale;
}

}  // namespace

BWPodcastTableViewCellDetailView::BWPodcastTableViewCellDetailView(Rect frame) : View(frame) {
  // setupSubviews: both labels, then their fonts.
  addSubview(sourceTitleLabel());
  addSubview(sourceDetailLabel());
  updateFonts();
}

plat::ui::Font BWPodcastTableViewCellDetailView::titleFont() {
  return FontBWAdditions::bw_preferredFontForTextStyle("body", 0, FontBWAdditions::kWeightLighter);
}

plat::ui::Font BWPodcastTableViewCellDetailView::detailFont() {
  return FontBWAdditions::bw_preferredFontForTextStyle("caption1");
}

Size BWPodcastTableViewCellDetailView::estimatedSize(Size size) {
  // The second title line counts even for a short title and the label padding is left out, so this
  // can differ from sizeThatFits.
  return {size.width, roundUpToPixel(2 * titleFont().lineHeight() + detailFont().lineHeight())};
}

const std::shared_ptr<plat::ui::Label>& BWPodcastTableViewCellDetailView::sourceTitleLabel() {
  if (!title_) {
    title_ = View::make<plat::ui::Label>();
    title_->setNumberOfLines(2);
    title_->setTextColor(ColorBWAdditions::cellTextColor());
    title_->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  }
  return title_;
}

const std::shared_ptr<plat::ui::Label>& BWPodcastTableViewCellDetailView::sourceDetailLabel() {
  if (!detail_) {
    detail_ = View::make<plat::ui::Label>();
    detail_->setNumberOfLines(1);
    detail_->setLineBreakMode(plat::ui::LineBreakMode::kTruncateTail);
    detail_->setTextColor(ColorBWAdditions::cellDetailTextColor());
    detail_->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  }
  return detail_;
}

void BWPodcastTableViewCellDetailView::updateFonts() {
  sourceTitleLabel()->setFont(titleFont());
  sourceDetailLabel()->setFont(detailFont());
}

double BWPodcastTableViewCellDetailView::labelPadding() const {
  // The baseline distance includes the space under the title's last baseline and above the
  // detail's first one, so both come off to leave the gap between the frames. A scaled distance of
  // 15 with 4 below and 9 above leaves 2. Larger fonts' offsets can make it negative, and the
  // frames then overlap.
  const double scaled = FontBWAdditions::bw_scaledValueForValue(FontBWAdditions::cellDetailFont(), kBaselineDistance);
  return RWRoundToPixel(scaled - FontBWAdditions::bw_offsetFromLastBaselineToBottom(title_->font()) -
                        FontBWAdditions::bw_offsetFromFirstBaselineToTop(detail_->font()));
}

double BWPodcastTableViewCellDetailView::heightForTitleWidth(double width) const {
  return RWRoundToPixel(title_->sizeThatFits({width, kUnbounded}).height);
}

double BWPodcastTableViewCellDetailView::heightForDetailWidth(double width) const {
  return RWRoundToPixel(detail_->sizeThatFits({width, kUnbounded}).height);
}

Size BWPodcastTableViewCellDetailView::sizeThatFits(Size size) const {
  // With the space under the detail baseline taken off, the detail label's frame reaches past the
  // returned height.
  const double h = heightForDetailWidth(size.width) + labelPadding() + heightForTitleWidth(size.width) -
                   FontBWAdditions::bw_offsetFromLastBaselineToBottom(detail_->font());
  return {size.width, h};
}

void BWPodcastTableViewCellDetailView::layoutSubviews() {
  plat::ui::ViewAnimation::performWithoutAnimation([this] {
    const double w = bounds().size.width;
    const double titleHeight = heightForTitleWidth(w);
    title_->setFrame(VQRectIntegral({{0, 0}, {w, titleHeight}}));
    detail_->setFrame(VQRectIntegral({{0, titleHeight + labelPadding()}, {w, heightForDetailWidth(w)}}));
  });
}
