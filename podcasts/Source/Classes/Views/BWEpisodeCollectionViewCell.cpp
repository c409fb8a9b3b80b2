/*
 * Hosts one lockup in a container and decides how the row is marked and how tall it claims to be.
 * Highlight, selection, editing and swipe changes go to the base cell and then meet in
 * updateOverlayForSelectedOrIsNew(), which derives colours and corners from the state as it
 * stands, not from the change that led there. Taps and size changes in the lockup come back
 * through this cell to its delegate.
 */
#include "podcasts/Source/Classes/Views/BWEpisodeCollectionViewCell.h"

#include <algorithm>
#include <limits>

#include "platform/ui/ViewAnimation.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Views/BWEpisodeCollectionViewCellHeightCache.h"

PLAT_UI_REGISTER_CLASS(BWEpisodeCollectionViewCell, "BWCollectionViewCell");

namespace {

constexpr plat::image::Color kWhite{1, 1, 1, 1};

}  // namespace

BWEpisodeCollectionViewCell::BWEpisodeCollectionViewCell(plat::image::Rect frame) : BWCollectionViewCell(frame) {
  setClipsToBounds(true);
  contentView()->setAutoresizingMask(plat::ui::autoresizing::kFlexibleHeight);
  contentView()->addSubview(lockupContainer());
  lockupContainer()->addSubview(episodeLockup());
  // White lasts until the first overlay update, which clears the cell's background unless the row
  // is selected in editing.
  setBackgroundColor(kWhite);
  // The base cell's swipe-revealed more action is not used.
  setShowsMoreButton(false);
}

BWEpisodeCollectionViewCell::~BWEpisodeCollectionViewCell() {
  // episodeLockup() hands out a shared pointer, so the lockup can outlive the cell while holding a
  // raw pointer to it. The pointer is cleared only if it is still this cell; another owner's
  // delegate stays.
  if (lockup_ && lockup_->delegate() == this) lockup_->setDelegate(nullptr);
}

double BWEpisodeCollectionViewCell::estimatedHeightForWidth(double width, uint64_t style) {
  auto& cache = BWEpisodeCollectionViewCellHeightCache::sharedInstance();
  // 0 stands for a miss, so a height of 0 would be measured again on each call. A miss costs a
  // whole sample lockup, built and laid out.
  if (const double cached = cache.cachedHeightForWidth(width, style); cached != 0) return cached;
  const double h = BWEpisodeLockup::estimatedHeightForWidth(width, style);
  cache.addCachedHeight(h, width, style);
  return h;
}

const std::shared_ptr<BWEpisodeLockup>& BWEpisodeCollectionViewCell::episodeLockup() {
  if (!lockup_) {
    lockup_ = plat::ui::View::make<BWEpisodeLockup>();
    lockup_->setDelegate(this);
    lockup_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleHeight);
  }
  return lockup_;
}

const plat::ui::ViewRef& BWEpisodeCollectionViewCell::lockupContainer() {
  if (!container_) {
    container_ = plat::ui::View::make<plat::ui::View>();
    container_->setBackgroundColor(kWhite);
    container_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleHeight);
  }
  return container_;
}

void BWEpisodeCollectionViewCell::setStyle(uint64_t style) {
  if (style != episodeLockup()->style()) episodeLockup()->setStyle(style);
}

void BWEpisodeCollectionViewCell::setEpisode(const BWEpisode& episode) {
  episodeLockup()->setEpisode(episode);
  // setSelected() leaves the overlay alone while the lockup has no episode, so a selection made
  // before the episode arrived is drawn here.
  updateOverlayForSelectedOrIsNew();
}

void BWEpisodeCollectionViewCell::setExpanded(bool expanded) {
  episodeLockup()->setExpanded(expanded);
  setNeedsLayout();
}

void BWEpisodeCollectionViewCell::clearLayer(plat::ui::Layer& layer) {
  layer.setBackgroundColor(std::nullopt);
  layer.setBorder(0, plat::image::Color{0, 0, 0, 0});
}

// Each branch sets both backgrounds and both radii, so nothing is left over from the previous
// state. Selected outside editing: the lockup gets radius 4 and the colour. Selected in editing:
// both get the colour and the cell the radius. Merely highlighted in editing: all cleared.
void BWEpisodeCollectionViewCell::updateOverlayForSelectedOrIsNew() {
  auto& lockup = *episodeLockup();
  lockup.layer()->setBorder(0, plat::image::Color{0, 0, 0, 0});
  const bool marked = isHighlighted() || isSelected();
  if (!isEditing() && marked) {
    lockup.layer()->setCornerRadius(kCornerRadius);
    lockup.setBackgroundColor(ColorBWAdditions::cellHighlightedColor());
    setBackgroundColor(std::nullopt);
    layer()->setCornerRadius(0);
  } else if (isEditing() && !exposedActions() && isSelected()) {
    lockup.layer()->setCornerRadius(0);
    lockup.setBackgroundColor(ColorBWAdditions::cellHighlightedColor());
    setBackgroundColor(ColorBWAdditions::cellHighlightedColor());
    layer()->setCornerRadius(kCornerRadius);
  } else {
    lockup.layer()->setCornerRadius(0);
    lockup.setBackgroundColor(std::nullopt);
    setBackgroundColor(std::nullopt);
    layer()->setCornerRadius(0);
  }
  setNeedsLayout();
}

void BWEpisodeCollectionViewCell::updateCurrentRowHeight() {
  const plat::image::Size fits = sizeThatFits({bounds().size.width, std::numeric_limits<double>::max()});
  // The cell does not resize itself here: a difference from the present bounds just asks for a
  // layout.
  if (fits.width != bounds().size.width || fits.height != bounds().size.height) setNeedsLayout();
}

void BWEpisodeCollectionViewCell::setEditing(bool editing, bool animated) {
  if (editing == isEditing()) return;
  episodeLockup()->setEditing(editing);
  BWCollectionViewCell::setEditing(editing, animated);
  plat::ui::ViewAnimation::performWithoutAnimation([&] {
    // Calls the base class, not the override below, whose half-second fade would start here. The
    // overlay is then drawn once, without animation, after the editing state has changed.
    BWCollectionViewCell::setSelected(false);
    updateCurrentRowHeight();
    updateOverlayForSelectedOrIsNew();
  });
}

void BWEpisodeCollectionViewCell::setHighlighted(bool highlighted) {
  BWCollectionViewCell::setHighlighted(highlighted);
  updateOverlayForSelectedOrIsNew();
}

void BWEpisodeCollectionViewCell::setSelected(bool selected) {
  BWCollectionViewCell::setSelected(selected);
  if (!episodeLockup()->episode()) return;
  // Outside list editing the mark fades in or out; in list editing it changes at once.
  if (!isEditing() || exposedActions())
    plat::ui::ViewAnimation::animate(kSelectionFadeDuration, [this] { updateOverlayForSelectedOrIsNew(); });
  else
    updateOverlayForSelectedOrIsNew();
}

void BWEpisodeCollectionViewCell::setSwipeState(uint64_t state) {
  BWCollectionViewCell::setSwipeState(state);
  // Whether the actions are exposed decides the mark, so each swipe step redraws it: a drag takes
  // the highlight off and closing brings it back.
  updateOverlayForSelectedOrIsNew();
}

void BWEpisodeCollectionViewCell::prepareForReuse() {
  episodeLockup()->prepareForReuse();
  // The lockup's own reset drops its delegate. Without setting it again, more-button taps and size
  // changes in a reused row would no longer reach the cell.
  episodeLockup()->setDelegate(this);
  BWCollectionViewCell::prepareForReuse();
}

void BWEpisodeCollectionViewCell::layoutSubviews() {
  BWCollectionViewCell::layoutSubviews();
  // Works from the outside in: each frame is read from the bounds of the view around it, which
  // must be final by then.
  lockupContainer()->setFrame(contentView()->bounds());
  episodeLockup()->setFrame(lockupContainer()->bounds());
}

// Reads lockup_ directly, since the getter that makes it is not const; with no lockup yet the
// estimate for style 0 answers. The proposed width is returned unchanged, even where the lockup is
// measured narrower.
plat::image::Size BWEpisodeCollectionViewCell::sizeThatFits(plat::image::Size size) const {
  if (lockup_ && lockup_->isExpanded()) {
    const double w = std::min(size.width, maximumContentWidth());
    return {size.width, lockup_->sizeThatFits({w, std::numeric_limits<double>::max()}).height};
  }
  return {size.width, estimatedHeightForWidth(size.width, lockup_ ? lockup_->style() : 0)};
}

plat::ui::ViewRef BWEpisodeCollectionViewCell::hitTest(plat::image::Point point) {
  plat::ui::ViewRef hit = BWCollectionViewCell::hitTest(point);
  // The lockup's bare area counts as the cell, while buttons inside the lockup keep their own
  // touches.
  if (hit && hit == lockup_) return self();
  return hit;
}

void BWEpisodeCollectionViewCell::lockupMoreButtonTapped(BWEpisodeLockup&, plat::ui::Button& button) {
  // The base class holds the plain delegate type, so the wider interface is looked for at run
  // time; a delegate without it, or none, is not told.
  if (auto* d = dynamic_cast<BWEpisodeCollectionViewCellDelegate*>(delegate())) d->cellMoreButtonTapped(*this, button);
}

void BWEpisodeCollectionViewCell::lockupDidChangeSize(BWEpisodeLockup&) {
  if (auto* d = dynamic_cast<BWEpisodeCollectionViewCellDelegate*>(delegate())) d->cellDidChangeSize(*this);
}
