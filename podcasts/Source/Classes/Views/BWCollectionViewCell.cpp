/*
 * Drives a row's swipe from the offset of an inner scroll view. Dragging, setOpen and layout
 * attributes all end in setSwipeState, which derives the cell's editing flag from the state and
 * reports to the collection view; the collection view may answer by calling setEditing on this or
 * another cell. The state is therefore stored before anything is called, and repeated values
 * return early, which ends the recursion. Layout and scrollViewDidScroll both place the button
 * container and must agree on its position.
 */
#include "podcasts/Source/Classes/Views/BWCollectionViewCell.h"

#include <cmath>

#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Extensions/ImageBWAdditions.h"
#include "podcasts/Source/Classes/Views/BWCollectionView.h"
#include "podcasts/Source/Classes/Views/BWCollectionViewFlowLayoutAttributes.h"

PLAT_UI_REGISTER_CLASS(BWCollectionViewCell, "CollectionViewCell");

using plat::image::makeRect;

namespace {

// The multi-select marks, from the glyph tool's masks: the checkmark a
// template that shows in the tint, the empty circle made light grey once
// (main thread; tried again while the bundle has no glyph).
plat::image::ImageRef checkedMark() { return ImageBWAdditions::multiCheckIcon(); }

const plat::image::ImageRef& uncheckedMark() {
  static plat::image::ImageRef image;
  if (!image)
    image = ImageRWAdditions::rwFlatImageWithColor(ImageBWAdditions::multiUncheckIcon(),
                                                   {199 / 255.0, 199 / 255.0, 204 / 255.0, 1});
  return image;
}

// Rounds to whole device pixels: at scale 3, 10.4 becomes 31 / 3 = 10.33. A scale of zero counts
// as 1.
double roundToPixel(double v) {
  const double s = plat::ui::TraitCollection::main().displayScale;
  const double scale = s > 0 ? s : 1;
  return std::round(v * scale) / scale;
}

std::shared_ptr<plat::ui::Button> actionButton(const char* key, plat::image::Color background) {
  auto b = plat::ui::Button::buttonWithType(plat::ui::Button::kSystem);
  b->setTitleColor({1, 1, 1, 1}, plat::ui::controlstate::kNormal);
  b->setBackgroundColor(background);
  b->titleLabel()->setFont(plat::ui::Font::system(18));
  b->setTitle(RWLocalization::string(key, ""), plat::ui::controlstate::kNormal);
  b->setAutoresizingMask(plat::ui::autoresizing::kFlexibleLeftMargin);
  return b;
}

}  // namespace

BWCollectionViewCell::BWCollectionViewCell(plat::image::Rect frame)
    : CollectionViewCell(frame),
      scroller_(std::make_shared<plat::ui::ScrollView>(makeRect(0, 0, frame.size.width, frame.size.height))),
      content_(std::make_shared<plat::ui::View>()),
      editingControl_(std::make_shared<plat::ui::ImageView>()),
      container_(std::make_shared<BWActionButtonContainerView>()) {
  // The toolkit cell's content view holds the swipe scroller.
  scroller_->setShowsHorizontalScrollIndicator(false);
  scroller_->setShowsVerticalScrollIndicator(false);
  scroller_->setClipsToBounds(true);
  scroller_->setDelegate(this);
  scroller_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleHeight);
  // The qualified call is needed: this class's own contentView() returns content_, which goes
  // inside the scroller.
  CollectionViewCell::contentView()->addSubview(scroller_);
  scroller_->addSubview(content_);
  // Index 0 puts the buttons behind the content, which uncovers them as it slides.
  scroller_->insertSubview(container_, 0);
  editingControl_->setImage(uncheckedMark(), "MultiSelectUnchecked");
  editingControl_->sizeToFit();
  scroller_->addSubview(editingControl_);
  // showsMore_ starts false, so this call gets past the early return and fills the container,
  // creating both buttons.
  setShowsMoreButton(true);
}

// The scroller is shared and can outlive the cell, while its delegate is a plain pointer.
BWCollectionViewCell::~BWCollectionViewCell() { scroller_->setDelegate(nullptr); }

const std::shared_ptr<plat::ui::Button>& BWCollectionViewCell::deleteButton() {
  if (!delete_) {
    delete_ = actionButton("Delete", {1, 0.23, 0.19, 1});
    delete_->addTarget(
        this, "deleteButtonTapped:", [this](plat::ui::Control&) { deleteButtonTapped(); },
        plat::ui::controlevent::kTouchUpInside);
  }
  return delete_;
}

const std::shared_ptr<plat::ui::Button>& BWCollectionViewCell::moreButton() {
  if (!more_) {
    more_ = actionButton("More", {0.78, 0.78, 0.8, 1});
    more_->addTarget(
        this, "moreButtonTapped:", [this](plat::ui::Control&) { moreButtonTapped(); },
        plat::ui::controlevent::kTouchUpInside);
  }
  return more_;
}

BWCollectionView* BWCollectionViewCell::bwCollectionView() const {
  // Null unless the cell is a direct subview of a BWCollectionView, so callers test it.
  return dynamic_cast<BWCollectionView*>(superview());
}

void BWCollectionViewCell::setShowsMoreButton(bool shows) {
  if (shows == showsMore_) return;
  showsMore_ = shows;
  if (shows)
    container_->setActionButtons({moreButton(), deleteButton()});
  else
    container_->setActionButtons({deleteButton()});
  setNeedsLayout();
}

bool BWCollectionViewCell::isSwipeEnabled() const { return scroller_->isScrollEnabled(); }
void BWCollectionViewCell::setSwipeEnabled(bool enabled) { scroller_->setScrollEnabled(enabled); }

void BWCollectionViewCell::setEditing(bool editing, bool animated) {
  if (editing == editing_) return;
  // Stored before hideActionsAnimated, which reaches setSwipeState(3) and from there this method
  // again with false; that inner call then returns at once.
  editing_ = editing;
  // With the actions hidden this is multi-select, or a swipe that has just ended, and scrolling is
  // the opposite of editing. With them exposed the scroller stays enabled so the row can be
  // dragged shut.
  if (!exposedActions())
    setSwipeEnabled(!editing);
  else if (!editing)
    hideActionsAnimated(animated);
  setNeedsLayout();
  // The layout pass runs inside the animation, so the circle and the content slide to their new
  // frames.
  plat::ui::ViewAnimation::animate(animated ? 0.3 : 0, [this] { layoutIfNeeded(); });
}

void BWCollectionViewCell::setSelected(bool selected) {
  CollectionViewCell::setSelected(selected);
  editingControl_->setImage(selected ? checkedMark() : uncheckedMark(),
                            selected ? "MultiSelectChecked" : "MultiSelectUnchecked");
}

void BWCollectionViewCell::setOpen(bool open, bool animated) {
  if (open) {
    exposeActionsAnimated(animated);
    addDismissRecognizer();
  } else {
    hideActionsAnimated(animated);
    removeDismissRecognizer();
  }
}

void BWCollectionViewCell::exposeActionsAnimated(bool animated) {
  // The state goes to 1 first; scrollViewDidScroll raises it to 2 once the offset reaches the
  // container's width.
  setSwipeState(1);
  scroller_->setContentOffset({targetXOffsetForExposedActions(), 0}, animated);
}

void BWCollectionViewCell::hideActionsAnimated(bool animated) {
  if (swipeState_ != 0) {
    // State 3 must be set before the offset moves, as scrollViewDidScroll would otherwise report
    // each step of the way back as 1.
    setSwipeState(3);
    scroller_->setContentOffset({0, 0}, animated);
  }
  removeDismissRecognizer();
}

double BWCollectionViewCell::targetXOffsetForExposedActions() const { return container_->frame().size.width; }

void BWCollectionViewCell::dismissDelete() {
  setOpen(false, true);
  removeDismissRecognizer();
}

void BWCollectionViewCell::deleteButtonTapped() {
  // Ends the swipe first, so the row is closed and the swiped path cleared by the time the
  // delegate hears of the delete.
  if (auto* cv = bwCollectionView()) cv->swipeEnded(*this);
  if (delegate_) delegate_->cellDidPressDelete(*this);
}

void BWCollectionViewCell::moreButtonTapped() {
  if (delegate_) delegate_->cellDidPressMore(*this);
}

void BWCollectionViewCell::moreButtonTapCancelled() {
  if (scroller_->isDragging()) moreButtonTapped();
}

plat::image::Rect BWCollectionViewCell::contentRectForEditControlWidth(double w) const {
  plat::image::Rect b = makeRect(0, 0, bounds().size.width, bounds().size.height);
  // Only multi-select moves the content. A circle 22 wide at x 8 gives w = 30, so the content
  // starts at 30 and is 30 narrower; a swiped row keeps its full width.
  if (editing_ && !exposedActions()) {
    b.origin.x += w;
    b.size.width -= w;
  }
  return b;
}

plat::image::Rect BWCollectionViewCell::editingControlRect() const {
  const plat::image::Size s = editingControl_->frame().size;
  const double y = roundToPixel((bounds().size.height - s.height) * 0.5);
  // Hidden, the circle sits at minus its width, so its right edge is 0 and layoutSubviews passes a
  // width of 0 for the content.
  const double x = editing_ && !exposedActions() ? 8 : -s.width;
  return makeRect(x, y, s.width, s.height);
}

void BWCollectionViewCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  const plat::image::Rect b = makeRect(0, 0, bounds().size.width, bounds().size.height);
  const plat::image::Rect control = editingControlRect();
  editingControl_->setFrame(control);
  content_->setFrame(contentRectForEditControlWidth(control.origin.x + control.size.width));
  scroller_->setFrame(b);
  const plat::image::Size fit = container_->sizeThatFits(b.size);
  const double y = container_->frame().origin.y;
  // The buttons lie just right of the visible content; scrolling keeps them pinned.
  const double x =
      scroller_->contentOffset().x > 0 ? b.size.width - fit.width + scroller_->contentOffset().x : b.size.width;
  container_->setFrame(makeRect(x, y, fit.width, fit.height));
  // If the buttons have grown while the row is open, the offset follows so that they stay fully
  // uncovered.
  if (swipeState_ == 2 && scroller_->contentOffset().x < fit.width) scroller_->setContentOffset({fit.width, 0});
  // The extra width makes the buttons' width the furthest resting offset.
  scroller_->setContentSize({b.size.width + fit.width, b.size.height});
}

void BWCollectionViewCell::scrollViewDidScroll(plat::ui::ScrollView& sv) {
  const double x = sv.contentOffset().x;
  const plat::image::Rect f = scroller_->frame();
  plat::image::Rect c = container_->frame();
  if (x <= 0) {
    // The test stops the recursion: setting the offset may call this method again, and at (0, 0)
    // nothing more is set.
    if (x < 0 || sv.contentOffset().y != 0) sv.setContentOffset({0, 0});
    c.origin.x = f.origin.x + f.size.width;
    container_->setFrame(c);
    setSwipeState(0);
    return;
  }
  c.origin.x = f.origin.x + f.size.width - c.size.width + x;
  container_->setFrame(c);
  // A closing row stays at 3 until the offset reaches 0, so passing positions don't count as
  // opening again.
  if (swipeState_ != 3) setSwipeState(x >= targetXOffsetForExposedActions() ? 2 : 1);
}

void BWCollectionViewCell::scrollViewWillBeginDragging(plat::ui::ScrollView&) {
  if (more_ && more_->isTracking()) moreButtonTapCancelled();
}

void BWCollectionViewCell::scrollViewWillEndDragging(plat::ui::ScrollView&, plat::image::Point,
                                                     plat::image::Point& target) {
  const double deleteWidth = deleteButton()->frame().size.width;
  // Compares where the scroll would come to rest, not where the finger left, and with the delete
  // button alone even when "More" shows. For a delete button 80 wide, a target of 71 closes the
  // row and 73 opens it to the container's full width.
  if (target.x < double(kOpenThreshold) * deleteWidth) {
    setSwipeState(3);
    target.x = 0;
    removeDismissRecognizer();
  } else {
    setSwipeState(1);
    target.x = targetXOffsetForExposedActions();
    addDismissRecognizer();
  }
}

void BWCollectionViewCell::setSwipeState(uint64_t state) {
  if (state == swipeState_) return;
  const uint64_t was = swipeState_;
  swipeState_ = state;
  // Reads the new state, so it has to follow the assignment. The cell is editing before the
  // collection view hears of the swipe and closes the previous row.
  setEditing(exposedActions());
  auto* cv = bwCollectionView();
  if (exposedActions()) {
    // Going from 2 back to 1 reports again, which does no harm as the collection view ignores the
    // path it already holds.
    if (!(was == 1 && state == 2) && cv) cv->swipeBegan(*this);
  } else if (!(was == 3 && state == 0) && cv) {
    cv->swipeEnded(*this);
  }
}

void BWCollectionViewCell::applyLayoutAttributes(const plat::ui::CollectionViewLayoutAttributes& attributes) {
  CollectionViewCell::applyLayoutAttributes(attributes);
  auto* bw = dynamic_cast<const BWCollectionViewFlowLayoutAttributes*>(&attributes);
  if (!bw) return;
  bool open = bw->isOpen();
  // Attributes can still say open after the swipe has ended; without a swiped path the row is
  // closed.
  if (auto* cv = bwCollectionView(); open && (!cv || !cv->swipedCellIndexPath())) open = false;
  setOpen(open, false);
}

plat::ui::ViewRef BWCollectionViewCell::hitTest(plat::image::Point point) {
  plat::ui::ViewRef hit = View::hitTest(point);
  if (auto* cv = bwCollectionView()) {
    if (hit) {
      // Shares ownership with the scroller while pointing at its recogniser, so the scroller lives
      // as long as the collection view holds the gesture. A repeated touch gives the same pointer
      // and setSwipeGesture does nothing.
      auto pan = std::shared_ptr<plat::ui::PanGestureRecognizer>(scroller_, &scroller_->panGestureRecognizer());
      cv->setSwipeGesture(pan);
    } else {
      cv->setSwipeGesture(nullptr);
    }
  }
  if (hit.get() == editingControl_.get() || hit.get() == scroller_.get()) return self();
  if (hit && hit.get() != this) {
    // Looks for a control between the hit view and the cell, so a touch on a label inside a button
    // still goes to the button.
    for (plat::ui::View* v = hit.get(); v && v != this; v = v->superview())
      if (dynamic_cast<plat::ui::Control*>(v)) return hit;
    return self();  // labels and plain views: the row's
  }
  return hit;
}

void BWCollectionViewCell::prepareForReuse() {
  CollectionViewCell::prepareForReuse();
  removeDismissRecognizer();
  scroller_->setContentOffset({0, 0});
  // Covers a state that the offset change left standing, such as when the offset was already 0.
  setSwipeState(0);
  setSwipeEnabled(true);
}
