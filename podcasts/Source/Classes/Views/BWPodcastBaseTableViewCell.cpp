/*
 * Lays out a row with square artwork on the leading side, a subclass's detail view beside it and
 * an optional badge on the artwork's corner. setupCell adds the views, and changes of margins,
 * direction or badge ask for a new layout. Height is worked out twice, by a static estimate that
 * needs no cell and by sizeThatFits on a real one, so a change to the spacing has to reach both as
 * well as layoutSubviews.
 */
#include "podcasts/Source/Classes/Views/BWPodcastBaseTableViewCell.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWPodcastBaseTableViewCell, "BWTableViewCell");

using plat::image::Rect;
using plat::image::Size;

namespace {

// Offered as the height when the detail is measured, so that only the width limits it.
constexpr double kUnbounded = std::numeric_limits<double>::max();

double leftMargin(const plat::ui::EdgeInsets& table) { return RWRoundToPixel(0.75 * table.left); }

}  // namespace

BWPodcastBaseTableViewCell::BWPodcastBaseTableViewCell(plat::ui::TableViewCellStyle style, std::string reuseIdentifier)
    : BWTableViewCell(style, std::move(reuseIdentifier)) {}

Size BWPodcastBaseTableViewCell::imageSizeForViewWidth(double width) {
  // A fifth of the width in whole points, up to the cap: 320 gives 64 if the cap allows it.
  const double side = std::min(kMaxArtworkSide, std::round(0.2 * width));
  return {side, side};
}

Size BWPodcastBaseTableViewCell::sizeThatFitsWithLayoutMargins(Size size, const plat::ui::EdgeInsets& tableMargins,
                                                               DetailEstimate detailViewSize) {
  const double left = leftMargin(tableMargins);
  const double side = imageSizeForViewWidth(size.width).width;
  const double detailX = RWRoundToPixel(left + side + kArtworkGap);
  // What is left beside the artwork. With a width of 320, table margins of 20 and artwork of 64,
  // the left margin is 15 and the detail gets 320 − 20 − 15 − 64 = 221, less the gap.
  const double detailWidth = RWRoundToPixel(size.width) - (tableMargins.right + detailX);
  const double h = detailViewSize({detailWidth, kUnbounded}).height;
  return {size.width, std::max(side, RWRoundToPixel(h)) + 2 * kVerticalMargin};
}

void BWPodcastBaseTableViewCell::setupCell() {
  BWTableViewCell::setupCell();
  // setupSubviews: the artwork and the subclass's detail view.
  contentView()->addSubview(sourceImageView());
  // May be null; layout and sizing then go by the artwork alone.
  detail_ = detailContentView();
  if (detail_) contentView()->addSubview(detail_);
}

const std::shared_ptr<plat::ui::ImageView>& BWPodcastBaseTableViewCell::sourceImageView() {
  if (!image_) {
    image_ = View::make<plat::ui::ImageView>();
    image_->setContentMode(plat::ui::ContentMode::kScaleAspectFit);
    image_->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
    image_->layer()->setBorder(1 / plat::ui::TraitCollection::main().displayScale,
                               ColorBWAdditions::artworkBorderColor());
  }
  return image_;
}

const std::shared_ptr<BWBadgeView>& BWPodcastBaseTableViewCell::badgeView() {
  if (!badge_) badge_ = View::make<BWBadgeView>();
  return badge_;
}

// Showing needs a layout pass, because the badge gets its frame only there and only while shown.
// Hiding just detaches the view, which is kept for the next time.
void BWPodcastBaseTableViewCell::setShowsBadge(bool shows) {
  if (shows == showsBadge_) return;
  showsBadge_ = shows;
  if (shows) {
    contentView()->addSubview(badgeView());
    setNeedsLayout();
  } else if (badge_) {
    badge_->removeFromSuperview();
  }
}

void BWPodcastBaseTableViewCell::setSuperviewLayoutMargins(const plat::ui::EdgeInsets& margins) {
  if (margins == superviewMargins_) return;
  superviewMargins_ = margins;
  setNeedsLayout();
}

void BWPodcastBaseTableViewCell::setRightToLeft(bool rtl) {
  if (rtl == rightToLeft_) return;
  rightToLeft_ = rtl;
  setNeedsLayout();
}

plat::ui::EdgeInsets BWPodcastBaseTableViewCell::adjustLayoutMargins() const {
  return {kVerticalMargin, leftMargin(superviewMargins_), kVerticalMargin, superviewMargins_.right};
}

void BWPodcastBaseTableViewCell::setHighlighted(bool highlighted, bool animated) {
  // Requests to highlight and to clear a highlight are both dropped while editing.
  if (isEditing()) return;
  BWTableViewCell::setHighlighted(highlighted, animated);
}

void BWPodcastBaseTableViewCell::prepareForReuse() {
  BWTableViewCell::prepareForReuse();
  // Keeps a badge from carrying over to the next row; margins and direction stay as they were.
  setShowsBadge(false);
}

void BWPodcastBaseTableViewCell::layoutSubviews() {
  BWTableViewCell::layoutSubviews();
  const plat::ui::EdgeInsets m = adjustLayoutMargins();
  const Rect content = contentView()->bounds();
  const double c = content.size.width;
  // The artwork is sized from the superview's width, not the content view's, so it keeps its size
  // when the content view gets narrower.
  const double s = superview() ? superview()->bounds().size.width : bounds().size.width;
  const double a = imageSizeForViewWidth(s).width;
  // Right to left, the left margin is measured from the right edge: with a content width of 320,
  // artwork of 64 and a margin of 15, x is 241.
  const double artworkX = rightToLeft_ ? c - a - m.left : m.left;
  const Rect artwork{{artworkX, (bounds().size.height - a) / 2}, {a, a}};
  sourceImageView()->setFrame(artwork);
  const double artworkMaxX = artwork.origin.x + a;
  if (detail_) {
    const double width = std::floor(c - (m.left + a + kArtworkGap + m.right));
    const Size fit = detail_->sizeThatFits({width, kUnbounded});
    // Right to left, the detail starts at the right margin, and the width computed above makes it
    // end one gap before the artwork.
    const double x = rightToLeft_ ? m.right : artworkMaxX + kArtworkGap;
    const Rect placed = RWRectCenteredYInRectScale({{x, 0}, {width, fit.height}}, content, 0);
    detail_->setFrame(VQRectIntegral(placed));
  }
  if (showsBadge_) {
    const Size fit = badgeView()->sizeThatFits({a, a});
    const Size badge{RWRoundToPixel(fit.width), RWRoundToPixel(fit.height)};
    // The badge sticks out by kBadgeOffset past the artwork's top and right edges, in both
    // directions of layout.
    badgeView()->setFrame({{RWRoundToPixel(artworkMaxX - badge.width + kBadgeOffset),
                            RWRoundToPixel(artwork.origin.y - kBadgeOffset)},
                           badge});
  }
}

Size BWPodcastBaseTableViewCell::sizeThatFits(Size size) const {
  const plat::ui::EdgeInsets m = adjustLayoutMargins();
  const double side = std::min(kMaxArtworkSide, RWRoundToPixel(0.2 * size.width));
  const double detailX = RWRoundToPixel(m.left + side + kArtworkGap);
  const double detailWidth = RWRoundToPixel(size.width) - (m.right + detailX);
  const double h = detail_ ? detail_->sizeThatFits({detailWidth, kUnbounded}).height : 0;
  // The taller of artwork and detail decides the height, so a short detail never makes the row
  // lower than its artwork.
  return {size.width, m.top + std::max(side, RWRoundToPixel(h)) + m.bottom};
}
