/*
 * Stacks three labels from top to bottom, with gaps derived from font metrics so that the
 * distances between baselines, not between frames, follow the text size. The constructor creates
 * the labels through the getters and gives them their fonts. Both sizeThatFits and layoutSubviews
 * add up the same heights and paddings, so a change to the stacking belongs in both.
 */
#include "podcasts/Source/Classes/Views/BWStationsTableViewCellDetailView.h"

#include <limits>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWStationsTableViewCellDetailView, "View");

namespace {

// Offered as the height when measuring, so that the width alone constrains a label.
constexpr double kUnbounded = std::numeric_limits<double>::max();

std::shared_ptr<plat::ui::Label> makeLabel(plat::image::Color color) {
  auto label = plat::ui::View::make<plat::ui::Label>();
  label->setTextColor(color);
  label->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  return label;
}

double fittingHeight(const plat::ui::Label& label, double width) { return label.sizeThatFits({width, kUnbounded}).height; }

}  // namespace

BWStationsTableViewCellDetailView::BWStationsTableViewCellDetailView(plat::image::Rect frame) : View(frame) {
  setClipsToBounds(true);
  // The getters create the labels here. The padding and height methods dereference the members
  // without a null check, so this must come before any measuring.
  addSubview(titleLabel());
  addSubview(unplayedLabel());
  addSubview(upNextLabel());
  updateFonts();
}

const std::shared_ptr<plat::ui::Label>& BWStationsTableViewCellDetailView::titleLabel() {
  if (!title_) title_ = makeLabel(ColorBWAdditions::cellTextColor());
  return title_;
}

const std::shared_ptr<plat::ui::Label>& BWStationsTableViewCellDetailView::unplayedLabel() {
  if (!unplayed_) unplayed_ = makeLabel(ColorBWAdditions::cellDetailTextColor());
  return unplayed_;
}

const std::shared_ptr<plat::ui::Label>& BWStationsTableViewCellDetailView::upNextLabel() {
  if (!upNext_) upNext_ = makeLabel(ColorBWAdditions::cellDetailTextColor());
  return upNext_;
}

void BWStationsTableViewCellDetailView::updateFonts() {
  titleLabel()->setFont(FontBWAdditions::cellTitleFont());
  unplayedLabel()->setFont(FontBWAdditions::cellDetailFont());
  upNextLabel()->setFont(FontBWAdditions::cellDetailFont());
}

// The gap is the wanted baseline distance less what the labels already contribute: the title's
// space below its last baseline and this label's space above its first. A scaled distance of 15
// with offsets of 4 and 9 leaves 2; larger offsets make it negative, and the frames then overlap.
double BWStationsTableViewCellDetailView::unplayedPadding() const {
  return FontBWAdditions::bw_scaledValueForValue(FontBWAdditions::cellDetailFont(), 15) -
         FontBWAdditions::bw_offsetFromLastBaselineToBottom(title_->font()) -
         FontBWAdditions::bw_offsetFromFirstBaselineToTop(unplayed_->font());
}

double BWStationsTableViewCellDetailView::upNextPadding() const {
  return FontBWAdditions::bw_scaledValueForValue(FontBWAdditions::cellDetailFont(), 20) -
         FontBWAdditions::bw_offsetFromLastBaselineToBottom(unplayed_->font()) -
         FontBWAdditions::bw_offsetFromFirstBaselineToTop(upNext_->font());
}

double BWStationsTableViewCellDetailView::heightForTitleWidth(double w) const { return fittingHeight(*title_, w); }
double BWStationsTableViewCellDetailView::heightForUnplayedWidth(double w) const { return fittingHeight(*unplayed_, w); }
double BWStationsTableViewCellDetailView::heightForUpnextWidth(double w) const { return fittingHeight(*upNext_, w); }

plat::image::Size BWStationsTableViewCellDetailView::sizeThatFits(plat::image::Size size) const {
  const double w = size.width;
  return {w, heightForTitleWidth(w) + unplayedPadding() + heightForUnplayedWidth(w) + upNextPadding() +
                 heightForUpnextWidth(w)};
}

void BWStationsTableViewCellDetailView::layoutSubviews() {
  const double w = bounds().size.width;
  const double title = heightForTitleWidth(w);
  title_->setFrame(VQRectIntegral({{0, 0}, {w, title}}));
  // Positions add up unrounded heights and each frame is rounded on its own, so rounding does not
  // accumulate down the stack.
  const double unplayedY = title + unplayedPadding();
  const double unplayed = heightForUnplayedWidth(w);
  unplayed_->setFrame(VQRectIntegral({{0, unplayedY}, {w, unplayed}}));
  upNext_->setFrame(VQRectIntegral({{0, unplayedY + unplayed + upNextPadding()}, {w, heightForUpnextWidth(w)}}));
}
