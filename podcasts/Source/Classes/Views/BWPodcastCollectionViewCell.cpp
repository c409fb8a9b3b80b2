/*
 * Builds the grid cell's artwork, diagonal title and corner badge, and places them on each layout
 * pass. The grid cell's own label is moved into the badge, so text given to the base's
 * setBadgeText appears there and the badge's hidden flag follows the label's. State changes such
 * as setNeedsAttention set only look and text; visibility and position are settled in the next
 * layoutSubviews. Editing works on the badge's alpha instead, which layout leaves alone.
 */
#include "podcasts/Source/Classes/Views/BWPodcastCollectionViewCell.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "platform/ui/Screen.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/ViewRWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWPodcastCollectionViewCell, "RWGridCollectionViewCell");

namespace {
constexpr double kHuge = std::numeric_limits<double>::max();
// One device pixel in points, for example 0.5 on a screen of scale 2.
double hairline() { return 1.0 / plat::ui::Screen::main().scale(); }
}  // namespace

BWPodcastCollectionViewCell::BWPodcastCollectionViewCell(plat::image::Rect frame) : RWGridCollectionViewCell(frame) {
  setCanDelete(true);
  // The grid cell's label, in our badge rather than its badge image.
  unplayedBadge()->addSubview(badgeLabel());
  badgeView()->setImage(nullptr);
  badgeLabel()->setFont(plat::ui::Font::system(14));
  setImageGravity(1);
  imageView()->setContentMode(plat::ui::ContentMode::kScaleAspectFit);
  contentView()->addSubview(titleLabel());
  imageView()->setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  imageView()->layer()->setBorder(hairline(), ColorBWAdditions::artworkBorderColor());
}

const std::shared_ptr<plat::ui::Label>& BWPodcastCollectionViewCell::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = plat::ui::View::make<plat::ui::Label>();
    titleLabel_->setTextColor(plat::image::Color{0, 0, 0, 0.6});
    titleLabel_->setNumberOfLines(2);
    titleLabel_->setTextAlignment(plat::ui::TextAlignment::kCenter);
    titleLabel_->setBackgroundColor(std::nullopt);
    titleLabel_->setFont(plat::ui::Font::system(ViewRWAdditions::isHorizontallyRegular(*this) ? 17 : 11, true));
  }
  return titleLabel_;
}

// The badge sits in the content view, so hideContent's transform carries it along. Its size is
// fixed here; layout only moves it.
const std::shared_ptr<BWUnplayedBadge>& BWPodcastCollectionViewCell::unplayedBadge() {
  if (!badge_) {
    badge_ = plat::ui::View::make<BWUnplayedBadge>(plat::image::Rect{{0, 0}, BWUnplayedBadge::defaultSize()});
    contentView()->addSubview(badge_);
  }
  return badge_;
}

// Clearing the mark also clears the badge text, so a count has to be set after the mark is
// cleared, not before.
void BWPodcastCollectionViewCell::setNeedsAttention(bool needs) {
  if (needs == needsAttention_) return;
  needsAttention_ = needs;
  unplayedBadge()->setGoneDark(needs);
  setBadgeText(needs ? std::optional<std::string>(RWLocalization::string("GONE_DARK_SYMBOL")) : std::nullopt);
}

void BWPodcastCollectionViewCell::setEditing(bool editing, bool animated) {
  RWGridCollectionViewCell::setEditing(editing, animated);
  const auto& badge = unplayedBadge();
  // Alpha is used because layoutSubviews rewrites the hidden flag on each pass and would undo a
  // change made there. A duration of 0 serves the unanimated case.
  plat::ui::ViewAnimation::animate(animated ? kEditingFadeSeconds : 0, [&] { badge->setAlpha(editing ? 0 : 1); });
}

void BWPodcastCollectionViewCell::prepareForReuse() {
  RWGridCollectionViewCell::prepareForReuse();
  imageView()->setImage(nullptr);
  unplayedBadge()->setAlpha(1);
  // The text is cleared separately because setNeedsAttention(false) returns early for a cell that
  // was not marked, which would leave an old count in the badge.
  setBadgeText(std::nullopt);
  setNeedsAttention(false);
}

// Clipping goes on with the move, so the shifted content is not drawn outside the cell.
// showContent has to turn it off again, or the badge and the close box would be cut where they
// overhang the corners.
void BWPodcastCollectionViewCell::hideContent() {
  setClipsToBounds(true);
  const plat::image::Size content = contentView()->bounds().size, badge = unplayedBadge()->bounds().size;
  contentView()->setTransform(
      plat::ui::Transform3D::translation(content.height + badge.height, content.width + badge.width));
}

void BWPodcastCollectionViewCell::showContent() {
  setClipsToBounds(false);
  contentView()->setTransform(plat::ui::Transform3D());
}

void BWPodcastCollectionViewCell::layoutSubviews() {
  RWGridCollectionViewCell::layoutSubviews();
  const Rect b = bounds();
  if (hasCloseBox()) {
    const auto& box = closeBox();
    Size s = box->sizeThatFits({0, 0});
    // A fitted width of 24, for example, becomes 54 and reaches from −23 to 31.
    s.width += 30;
    s.height += 30;
    box->setFrame({{-23, -23}, s});
  }
  const auto& badge = unplayedBadge();
  const auto& label = badgeLabel();
  plat::ui::ViewAnimation::performWithoutAnimation([&] {
    const Size s = badge->frame().size;
    // The right edge lands 8 points beyond the cell: in a cell 200 wide, a badge 20 wide starts at
    // 188. Suppressing animation keeps the badge from sliding when the layout runs inside an
    // animation.
    badge->setFrame({{b.size.width - s.width + 8, -8}, s});
  });
  badge->setHidden(label->isHidden());
  plat::ui::ViewAnimation::performWithoutAnimation([&] {
    const Rect in = badge->bounds();
    const double scale = plat::ui::Screen::main().scale();
    const double offset = BWUnplayedBadge::offset();
    // The label is inset by half the offset on each side. It starts one device pixel down, except
    // at scale 1, where that would be a whole point.
    label->setFrame({{offset / 2, scale == 1 ? in.origin.y : 1 / scale},
                     {in.size.width - offset, in.size.height - 1}});
  });
  const auto& title = titleLabel();
  const Rect artwork = imageView()->bounds();
  plat::ui::ViewAnimation::performWithoutAnimation([&] {
    // The rotation is taken off while the frame is set, so that the frame describes the upright
    // text, and is put back afterwards.
    title->setTransform(plat::ui::Transform3D());
    const double inset = ViewRWAdditions::isHorizontallyRegular(*this) ? 40 : 30;
    // The line available is the diagonal of a square artwork less the inset: for a side of 200 and
    // an inset of 30, about 282.8 − 30 = 252.8.
    const Size fitted = title->sizeThatFits({std::sqrt(2.0) * artwork.size.width - inset, kHuge});
    title->setFrame(RWRectCenteredIntegralRectScale({{0, 0}, fitted}, artwork, 0));
  });
  plat::ui::ViewAnimation::performWithoutAnimation(
      [&] { title->setTransform(plat::ui::Transform3D::rotation(-std::numbers::pi / 4, 0, 0, 1)); });
  if (hasWorkingView()) workingView()->setFrame(imageView()->frame());
  // This comes last to overrule the flag copied from the label above: with no text, neither the
  // label nor an empty badge may show.
  if (label->text().empty()) {
    badge->setHidden(true);
    label->setHidden(true);
  }
}
