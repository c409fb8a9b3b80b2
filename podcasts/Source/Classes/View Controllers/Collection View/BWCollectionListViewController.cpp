/*
 * Runs a collection-view list with columns, one expandable item, an empty state and an editing
 * mode. Size, column and text-size changes compute an item size and install a fresh copy of the
 * layout; expansion installs a copy too, and keeps it in transitioning_ while the animation runs.
 * Result changes end in updateListStateAnimated(), which shows or removes the empty overlay and
 * may end editing. Editing passes through setEditing(), which updates cells, bars, toolbar and
 * mark buttons together; inSwipeToDeleteMode_ must be set before it starts for a swipe.
 */
#include "podcasts/Source/Classes/View Controllers/Collection View/BWCollectionListViewController.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TransitionCoordinator.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/FRC/BWNullResultsController.h"
#include "podcasts/Source/Classes/Views/BWCollectionViewFlowLayout.h"

PLAT_UI_REGISTER_CLASS(BWCollectionListViewController, "BWFetchedCollectionWithSectionsViewController");

using plat::image::Rect;
using plat::image::Size;
using plat::ui::IndexPath;
using plat::ui::ViewAnimation;

namespace {

// Serves as an unlimited height when a cell is asked how tall it wants to be at a fixed width.
constexpr double kHuge = std::numeric_limits<double>::max();

// The scale is read from the main screen once and kept for the life of the process.
double screenScale() {
  static const double scale = plat::ui::Screen::main().scale();
  return scale;
}

}  // namespace

// The layout is made directly here, because a virtual call such as makeFlowLayout() cannot reach a
// subclass while the base is being constructed.
BWCollectionListViewController::BWCollectionListViewController(std::shared_ptr<BWCompositeResultsController> composite)
    : BWFetchedCollectionWithSectionsViewController(std::make_shared<BWCollectionViewFlowLayout>(),
                                                    std::move(composite)) {}

BWCollectionListViewController::~BWCollectionListViewController() {
  // The notification centre is shared and outlives this screen, so the observer has to be taken
  // out by its token.
  if (textSizeToken_) plat::LocalNotificationCenter::shared().removeObserver(textSizeToken_);
  dismissMarkSheet();
}

std::shared_ptr<BWBaseCollectionViewFlowLayout> BWCollectionListViewController::makeFlowLayout() {
  return std::make_shared<BWCollectionViewFlowLayout>();
}

std::shared_ptr<BWCollectionViewCell> BWCollectionListViewController::makeSizingCell() {
  return plat::ui::View::make<BWCollectionViewCell>();
}

std::shared_ptr<plat::ui::CollectionView> BWCollectionListViewController::makeCollectionView(
    Rect frame, std::shared_ptr<plat::ui::CollectionViewLayout> layout) {
  return plat::ui::View::make<BWCollectionView>(frame, std::move(layout));
}

BWCollectionView& BWCollectionListViewController::bwCollectionView() {
  // The cast is unchecked: an override of makeCollectionView() must still return a
  // BWCollectionView.
  return static_cast<BWCollectionView&>(*collectionView());
}

BWBaseCollectionViewFlowLayout& BWCollectionListViewController::layout() {
  // The cast is unchecked, so each installed layout must derive from
  // BWBaseCollectionViewFlowLayout. Size updates and expansion replace the layout object, so fetch
  // it again afterwards and do not keep the reference.
  return static_cast<BWBaseCollectionViewFlowLayout&>(*collectionView()->collectionViewLayout());
}

const std::shared_ptr<BWCollectionViewCell>& BWCollectionListViewController::sizingCell() {
  if (!sizingCell_) sizingCell_ = makeSizingCell();
  return sizingCell_;
}

// The flag is a function static shared by all instances: only the first list laid out in the
// process gets the initial offset.
bool& BWCollectionListViewController::initialOffsetApplied() {
  static bool applied = false;
  return applied;
}

// ---- View events ----

void BWCollectionListViewController::viewDidLoad() {
  BWFetchedCollectionWithSectionsViewController::viewDidLoad();
  collectionView()->setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  // Neither the observer nor the queued block keeps the screen alive. The block runs later on the
  // main queue, so it locks the pointer again in case the screen has gone in between.
  std::weak_ptr<plat::ui::ViewController> weak = self();
  textSizeToken_ = plat::LocalNotificationCenter::shared().addObserver(
      plat::ui::kContentSizeCategoryDidChangeNotification, [weak](const std::string&, const plat::ValueRef&) {
        plat::SerialQueue::main()->async([weak] {
          if (auto s = weak.lock()) static_cast<BWCollectionListViewController&>(*s).contentSizeCategoryDidChange();
        });
      });
  updateMarkButtons();
}

void BWCollectionListViewController::contentSizeCategoryDidChange() {
  // Item sizes are renewed first, so the reload lays out its cells with heights that suit the new
  // text size.
  updateCellSizes();
  layout().invalidateLayout();
  collectionView()->reloadData();
}

void BWCollectionListViewController::viewWillAppear(bool animated) {
  // This comes first because an empty list may end editing, and the navigation items below are
  // chosen from isEditing().
  updateListStateAnimated(animated);
  updateNavigationItemsForEditing(isEditing());
  refreshBarButtons();
  viewDidLayoutSubviews();
}

void BWCollectionListViewController::viewWillDisappear(bool animated) {
  // Ending editing here also hides the editing toolbar and gives the tab bar back before another
  // screen shows.
  if (isEditing()) setEditing(false, animated);
}

void BWCollectionListViewController::viewDidLayoutSubviews() {
  auto cv = collectionView();
  const Rect b = view()->bounds();
  if (overlay_) {
    const plat::ui::EdgeInsets in = cv->contentInset();
    ViewAnimation::performWithoutAnimation([&] {
      // The overlay lives inside the scrolling content, so it starts at 0 and loses both insets in
      // height: 800 high with insets of 60 and 40 leaves 700.
      overlay_->setFrame(plat::image::makeRect(0, 0, b.size.width, b.size.height - in.top - in.bottom));
    });
  }
  updateMarkButtons();
  plat::ui::EdgeInsets inset = cv->contentInset();
  // The refresh control's own share of the top inset is kept; writing plain 0 would drop the room
  // it holds open.
  inset.top = cv->refreshControl() ? cv->refreshControl()->appliedInsets().top : 0;
  inset.bottom = 0;
  cv->setContentInset(inset);
  cv->setScrollIndicatorInsets(inset);
  if (!initialOffsetApplied()) {
    initialOffsetApplied() = true;
    cv->setContentOffset(initialLayoutContentOffset());
  }
}

void BWCollectionListViewController::viewWillTransitionToSize(Size size, plat::ui::TransitionCoordinator& coordinator) {
  ViewController::viewWillTransitionToSize(size, coordinator);
  std::weak_ptr<ViewController> weak = self();
  // The target size is passed in for the animation. The completion block then works from the
  // view's actual bounds, which the expansion inset is measured against.
  coordinator.animateAlongside(
      [weak, size](plat::ui::TransitionCoordinator&) {
        if (auto s = weak.lock()) static_cast<BWCollectionListViewController&>(*s).updateCellSizesWithSize(size);
      },
      [weak](plat::ui::TransitionCoordinator&) {
        auto s = weak.lock();
        if (!s) return;
        auto& list = static_cast<BWCollectionListViewController&>(*s);
        list.layout().invalidateLayout();
        list.calculateSectionInsetDueToExpansion();
        list.viewDidLayoutSubviews();
      });
}

void BWCollectionListViewController::scrollViewDidScroll(plat::ui::ScrollView&) {
  if (!isViewLoaded()) return;
  // The layout is told the scroll position on each scroll, and copyLayout() passes the same value
  // to a replacement.
  layout().setAppliedYOffset(bwCollectionView().appliedContentOffset().y);
}

// ---- Sizes ----

void BWCollectionListViewController::setNumberOfColumns(uint64_t columns) {
  if (columns == layout().numberOfColumns()) return;
  // The count must be set before the sizes, since both the width calculation and the layout copy
  // read it from the current layout.
  layout().setNumberOfColumns(columns);
  updateCellSizes();
}

void BWCollectionListViewController::updateCellSizes() { updateCellSizesWithSize(collectionView()->bounds().size); }

double BWCollectionListViewController::calculateCellWidthForCurrentBounds() {
  return calculateCellWidthForSize(collectionView()->bounds().size);
}

// With fewer than two columns an item takes the full width, without the cap applied below.
// Otherwise the gaps are taken off and the rest is divided. Three columns in 1002 points with
// spacing 10 leave 1002 - 40 = 962, or 320.67 each; at scale 2 that becomes floor(641.33) / 2 =
// 320.5.
double BWCollectionListViewController::calculateCellWidthForSize(Size size) {
  const uint64_t columns = layout().numberOfColumns();
  if (columns < 2) return size.width;
  // There is one gap more than there are columns, which counts both outer edges.
  const double available = size.width - double(columns + 1) * layout().minimumInteritemSpacing();
  double perColumn = available / double(columns);
  const double scale = screenScale();
  // Rounding goes down to a whole device pixel, so the columns together cannot exceed the
  // available width.
  perColumn = scale == 1 ? std::floor(perColumn) : std::floor(perColumn * scale) / scale;
  return std::min(perColumn, sizingCellMaximumContentWidth());
}

// Builds a new layout object carrying the current settings, with the expanded path supplied by the
// caller. Only what is listed here survives: a further setting kept on the layout must be copied
// too, or the next size change or expansion loses it.
std::shared_ptr<BWBaseCollectionViewFlowLayout> BWCollectionListViewController::copyLayout(
    std::optional<IndexPath> expanded) {
  auto& current = layout();
  auto next = makeFlowLayout();
  next->setNumberOfColumns(current.numberOfColumns());
  next->setItemSize(current.itemSize());
  next->setEstimatedItemSize(current.estimatedItemSize());
  next->setMinimumLineSpacing(current.minimumLineSpacing());
  next->setMinimumInteritemSpacing(current.minimumInteritemSpacing());
  next->setExpandedIndexPath(std::move(expanded));
  next->setAppliedYOffset(bwCollectionView().appliedContentOffset().y);
  return next;
}

void BWCollectionListViewController::updateCellSizesWithSize(Size size) {
  const double width = calculateCellWidthForSize(size);
  const double height = estimatedCellHeightForWidth(width);
  // The size goes onto the old layout first because copyLayout() takes it from there. The copy is
  // then installed without animation.
  layout().setItemSize({width, height});
  auto next = copyLayout(layout().expandedIndexPath());
  next->prepareLayout();
  collectionView()->setCollectionViewLayout(next, false);
}

std::optional<Size> BWCollectionListViewController::sizeForItem(plat::ui::CollectionView&,
                                                                 plat::ui::CollectionViewFlowLayout& flow,
                                                                 const IndexPath& path) {
  // Items without dynamic height share the layout's item size, which avoids configuring a cell for
  // each of them.
  if (!shouldCalculateDynamicHeightForIndexPath(path)) return flow.itemSize();
  const auto& cell = sizingCell();
  // One sizing cell measures item after item, so what the previous one left behind is cleared
  // before it is filled in.
  cell->prepareForReuse();
  configureCell(*collectionView(), cell.get(), objectAtIndexPath(path), path);
  const double width = flow.itemSize().width;
  return Size{width, cell->sizeThatFits({width, kHuge}).height};
}

std::optional<plat::ui::EdgeInsets> BWCollectionListViewController::insetForSection(
    plat::ui::CollectionView& view, plat::ui::CollectionViewFlowLayout& flow, int64_t section) {
  // An empty section gets no insets, so it leaves no gap between its neighbours.
  if (view.numberOfItems(section) == 0) return plat::ui::EdgeInsets{};
  plat::ui::EdgeInsets inset = flow.sectionInset();
  const uint64_t columns = layout().numberOfColumns();
  if (section == expandedSection_ && columns > 1 && expanded_) {
    const int64_t s = expanded_->section;
    // The division is whole-number, so the section needs at least one full row: 5 items in 3
    // columns pass, 2 items do not.
    const bool fits = s < view.numberOfSections() && uint64_t(view.numberOfItems(s)) / columns != 0;
    // The stored value is zero or negative, so adding it shortens the section.
    if (fits) inset.bottom += expandedBottomInset_;
  }
  return inset;
}

// ---- Expansion ----

void BWCollectionListViewController::setExpandedIndexPath(std::optional<IndexPath> path,
                                                          std::function<void()> completion) {
  // Setting the same path again returns at once and does not run completion.
  if (path == expanded_) return;
  const std::optional<IndexPath> old = expanded_;
  std::shared_ptr<plat::ui::CollectionViewCell> remembered;
  if (old) {
    // The old cell is looked up while the old layout is still installed, and collapsed only when
    // the transition ends.
    remembered = collectionView()->cellForItem(*old);
    expandedBottomInset_ = 0;
    expandedSection_ = -1;
  }
  expanded_ = path;
  if (path) {
    expandedSection_ = path->section;
    // The inset is worked out from the current layout's frames, before the replacement is made and
    // asks for section insets.
    calculateSectionInsetDueToExpansion();
  }
  // On a collapse the copy keeps the old expanded path while the animation runs, although
  // expanded_ is already empty; the completion block clears it.
  auto next = copyLayout(path ? path : layout().expandedIndexPath());
  transitioning_ = next;
  std::weak_ptr<ViewController> weak = self();
  const bool collapsing = !path;
  collectionView()->setCollectionViewLayout(next, true, [weak, next, collapsing, old, path, remembered,
                                                         completion](bool) {
    // This comes before the check on the screen because the block owns the layout and can finish
    // it even if the screen has gone.
    if (collapsing) next->setExpandedIndexPath(std::nullopt);
    auto s = weak.lock();
    if (!s) return;
    auto& list = static_cast<BWCollectionListViewController&>(*s);
    list.transitioning_.reset();
    if (completion) completion();
    if (remembered) list.collapseCollectionViewCell(remembered.get());
    // When expansion moves from one item to another in the same section, the inset is computed
    // again, now from the installed layout's frames.
    if (list.layout().numberOfColumns() > 1 && old && path && old->section == path->section) {
      list.calculateSectionInsetDueToExpansion();
      list.layout().invalidateLayout();
    }
  });
}

// Picks the scroll position for a layout change so that the expanded item ends up in view. The
// proposed point is ignored: with no transition, no expanded item or no attributes, the current
// offset stands.
std::optional<plat::image::Point> BWCollectionListViewController::targetContentOffsetForProposedContentOffset(
    plat::ui::CollectionView& view, plat::image::Point) {
  plat::image::Point at = view.contentOffset();
  if (!transitioning_ || !expanded_) return at;
  auto item = transitioning_->layoutAttributesForItem(*expanded_);
  if (!item) return at;
  const Rect frame = item->frame;
  double header = 0;
  if (auto size = referenceSizeForHeader(view, *transitioning_, expanded_->section)) header = size->height;
  const Rect visible{view.contentOffset(), view.bounds().size};
  // The header's height is counted as covered, so the usable area starts below it.
  const double top = visible.origin.y + header;
  // An item above the usable area, or taller than the view, is aligned at the top. With header 40
  // and line spacing 10, an item at 120 gives 120 - 40 - 10 = 70.
  if (frame.origin.y < top || frame.size.height > visible.size.height) {
    at.y = frame.origin.y - header - transitioning_->minimumLineSpacing();
    view.setContentOffset(at);
  } else if (frame.origin.y + frame.size.height > visible.origin.y + visible.size.height) {
    // An item cut off below scrolls by just the overlap: at offset 100 in a 600-high view, an item
    // ending at 800 moves the offset by 100 to 200.
    at.y += frame.origin.y + frame.size.height - (visible.origin.y + visible.size.height);
    view.setContentOffset(at);
  }
  // The incoming layout was copied before any scrolling done here, so its offset is refreshed.
  transitioning_->setAppliedYOffset(bwCollectionView().appliedContentOffset().y);
  return at;
}

// Finds how much a multi-column section must be shortened when its last row holds one item and an
// earlier row is expanded. The early returns leave expandedBottomInset_ as it was, so a caller
// that needs a clean start zeroes it first.
void BWCollectionListViewController::calculateSectionInsetDueToExpansion() {
  if (!expanded_) return;
  auto cv = collectionView();
  if (expanded_->section >= cv->numberOfSections()) return;
  // The cell is expanded before the returns that follow, so this happens for one column as well,
  // and the height measured below is the expanded one.
  expandCollectionViewCell(cv->cellForItem(*expanded_).get());
  const uint64_t c = layout().numberOfColumns();
  if (c < 2) return;
  const int64_t n = cv->numberOfItems(expanded_->section);
  if (n < 2) return;
  const int64_t last = n - 1, r = expanded_->row, cc = int64_t(c);
  // Goes on only if the last item is alone in its row and the expanded one is in an earlier row,
  // outside the first column. With 3 columns and 7 items, row 4 qualifies; row 3 is in the first
  // column, and an eighth item would rule out all of them.
  if (!(last % cc == 0 && r % cc != 0 && r / cc < last / cc)) return;
  auto cell = cv->cellForItem(*expanded_);
  const double width = calculateCellWidthForCurrentBounds();
  const double h = cell ? cell->sizeThatFits({width, kHuge}).height : layout().itemSize().height;
  auto lastItem = layout().layoutAttributesForItem({expanded_->section, last});
  auto before = layout().layoutAttributesForItem({expanded_->section, n - 2});
  if (!lastItem || !before) return;
  const double B = lastItem->frame.origin.y + lastItem->frame.size.height, T = before->frame.origin.y;
  const double H = layout().itemSize().height;
  // B + h - H is the section's end if the last row moves down by the whole growth; the maximum is
  // the end actually needed. With H 100, h 250, T 110 and B 320 that is max(360, 320) - 470 =
  // -110. With h equal to H the result is 0.
  expandedBottomInset_ = std::min(0.0, std::max(T + h, B) - (B + h - H));
}

void BWCollectionListViewController::didUpdateCollectionView(const BWFRCChanges& changes) {
  if (expanded_ && layout().numberOfColumns() > 1) {
    // The inset depends on the expanded section's item count, so deletions elsewhere are passed
    // over, and the first one inside it is enough to recalculate.
    for (const IndexPath& p : changes.deletions) {
      if (p.section != expanded_->section) continue;
      expandedBottomInset_ = 0;
      expandedSection_ = -1;
      calculateSectionInsetDueToExpansion();
      layout().invalidateLayout();
      break;
    }
  }
  updateListStateAnimated(true);
}

// ---- List state ----

bool BWCollectionListViewController::hasItems() {
  // A BWNullResultsController does not count as content, even if it reports objects.
  for (const auto& child : compositeResultsController()->controllers())
    if (!std::dynamic_pointer_cast<BWNullResultsController>(child) && child->numberOfObjects() > 0) return true;
  return false;
}

void BWCollectionListViewController::setHidesFooterWhenEmpty(bool hides) {
  if (hides == hidesFooterWhenEmpty_) return;
  hidesFooterWhenEmpty_ = hides;
  // The current state is applied again so that the overlay follows the new setting at once,
  // without a fade.
  transitionToState(state_, false);
}

std::shared_ptr<BWContentUnavailableView> BWCollectionListViewController::emptyOverlay() {
  // Without a message no overlay is made and the result is null, which callers must check.
  if (!overlay_ && emptyListMessage_) {
    const plat::ui::EdgeInsets in = collectionView()->contentInset();
    const Rect b = view()->bounds();
    overlay_ = plat::ui::View::make<BWContentUnavailableView>(plat::image::makeRect(
        in.left, in.top, b.size.width - in.left - in.right, b.size.height - in.top - in.bottom));
    // Touches go through the overlay to the list beneath, so an empty list can still be dragged.
    overlay_->setUserInteractionEnabled(false);
    overlay_->setMessage(emptyListMessage_);
  } else if (overlay_ && overlay_->message() != emptyListMessage_) {
    overlay_->setMessage(emptyListMessage_);
  }
  return overlay_;
}

void BWCollectionListViewController::updateListStateAnimated(bool animated) {
  if (hasItems()) {
    // Result changes arrive often; stopping when the state is unchanged avoids rebuilding the bars
    // each time.
    if (state_ == 1) return;
    state_ = 1;
    transitionToState(1, animated);
    return;
  }
  if (state_ == 0) {
    if (overlay_) overlay_->setMessage(emptyListMessage_);
    return;
  }
  state_ = 0;
  if (isEditing()) {
    // Editing ends before the transition below, which picks its controls from isEditing().
    setEditing(false, animated);
    setInSwipeToDeleteMode(false);
  }
  transitionToState(0, animated);
}

void BWCollectionListViewController::transitionToState(int64_t state, bool animated) {
  transitionControlsForEditing(isEditing(), animated);
  refreshBarButtons();
  if (state == 1) {
    if (overlay_) {
      auto overlay = overlay_;
      // The member is released before the fade, so a list that empties again meanwhile gets a new
      // overlay; the completion block keeps the old one alive until it is removed.
      overlay_.reset();
      if (animated)
        ViewAnimation::animate(kFadeSeconds, [&] { overlay->setAlpha(0); },
                               [overlay](bool) { overlay->removeFromSuperview(); });
      else
        overlay->removeFromSuperview();
    }
    editButton()->setEnabled(true);
    editButtonItem()->setEnabled(true);
  } else if (state == 0) {
    if (hidesFooterWhenEmpty_) {
      if (auto overlay = emptyOverlay()) {
        collectionView()->addSubview(overlay);
        if (animated) {
          overlay->setAlpha(0);
          ViewAnimation::animate(kFadeSeconds, [&] { overlay->setAlpha(1); });
        } else {
          overlay->setAlpha(1);
        }
      }
    } else if (overlay_) {
      // Here the overlay is only made invisible and stays in place for reuse.
      overlay_->setAlpha(0);
    }
    editButton()->setEnabled(false);
    editButtonItem()->setEnabled(false);
  }
}

// ---- Buttons and bars ----

const std::shared_ptr<plat::ui::Button>& BWCollectionListViewController::editButton() {
  if (!editButton_) {
    editButton_ = BWListEditingControls::makeButton("Edit Playlist");
    editButton_->addTarget(this, "editButtonTapped:", [this](plat::ui::Control&) { editButtonTapped(); },
                           plat::ui::controlevent::kTouchUpInside);
  }
  return editButton_;
}

const std::shared_ptr<plat::ui::Button>& BWCollectionListViewController::doneButton() {
  if (!doneButton_) {
    doneButton_ = BWListEditingControls::makeButton("Done");
    doneButton_->addTarget(this, "finishEditing:", [this](plat::ui::Control&) { finishEditing(); },
                           plat::ui::controlevent::kTouchUpInside);
  }
  return doneButton_;
}

void BWCollectionListViewController::refreshBarButtons() {
  const Items items = toolbarButtonItems();
  // With no items the toolbar header is not even requested, and whatever it showed before stays.
  if (items.empty()) return;
  const auto& header = toolbarHeader();
  header->setItems({});
  header->setItems(items);
  header->sizeToFit();
}

void BWCollectionListViewController::updateNavigationItemsForEditing(bool editing) {
  const Items right = editing ? rightEditingItems() : rightButtonItems();
  const Items left = editing ? leftEditingItems() : leftButtonItems();
  navigationItem().setRightBarButtonItems(right, false);
  navigationItem().setLeftBarButtonItems(left, false);
  // When this list is embedded in another controller, the bar shows the parent's navigation item,
  // so the same buttons are set there.
  if (auto* parent = parentViewController()) {
    parent->navigationItem().setRightBarButtonItems(right, false);
    parent->navigationItem().setLeftBarButtonItems(left, false);
  }
  navigationItem().setHidesBackButton(editing, false);
}

void BWCollectionListViewController::transitionControlsForEditing(bool editing, bool) {
  updateNavigationItemsForEditing(editing);
  // During a swipe neither branch runs, so editing goes on without the toolbar.
  if (editing && !inSwipeToDeleteMode_)
    setEditingToolbarHidden(false, false);
  else if (!editing)
    setEditingToolbarHidden(true, false);
}

void BWCollectionListViewController::setEditingToolbarHidden(bool hidden, bool) {
  // Repeated calls with the same value stop here, so tabBarChanges_ counts real switches only.
  if (isEditingToolbarHidden() == hidden) return;
  // A presented screen leaves the tab bar alone. Otherwise the bar is hidden exactly while the
  // toolbar is shown.
  if (!presentingViewController()) {
    if (auto* nav = navigationController()) nav->setTabBarExplicitlyHidden(!hidden);
    ++tabBarChanges_;
  }
  editingToolbarShown_ = !hidden;
  if (!hidden) shownToolbarItems_ = editingToolbarItems();
}

// ---- Editing ----

void BWCollectionListViewController::setEditing(bool editing, bool animated) {
  // The base class records the new state first, because the mark buttons below are updated from
  // isEditing().
  ViewController::setEditing(editing, animated);
  auto& cv = bwCollectionView();
  cv.setAllowsMultipleSelection(editing);
  cv.setEditing(editing, animated);
  transitionControlsForEditing(editing, animated);
  updateMarkButtons();
  // The delegate is told last, when cells, bars and buttons already match the new state.
  if (auto d = editingNotificationDelegate()) d->viewControllerDidSetEditing(*this, editing, animated);
}

void BWCollectionListViewController::finishEditing() {
  setEditing(false, true);
  inSwipeToDeleteMode_ = false;
}

void BWCollectionListViewController::willBeginEditingItem(plat::ui::CollectionView&, const IndexPath&) {
  // The flag must be set before editing starts, or the toolbar would appear and other cells would
  // be laid out as if in full editing.
  inSwipeToDeleteMode_ = true;
  setEditing(true, true);
}

void BWCollectionListViewController::didEndEditingItem(plat::ui::CollectionView&, const IndexPath&) {
  setEditing(false, true);
  inSwipeToDeleteMode_ = false;
}

void BWCollectionListViewController::updateMarkButtons() {
  // A view that is not loaded counts as having no selection.
  const uint64_t n = isViewLoaded() ? collectionView()->indexPathsForSelectedItems().size() : 0;
  controls_.updateTitleAndButtons(navigationItem(), n, isEditing(), title());
  saveButtonItem()->setEnabled(controls_.canSaveSelection(n));
}

auto BWCollectionListViewController::editingSelection() -> std::vector<IndexPath> {
  if (!isViewLoaded()) return {};
  return collectionView()->indexPathsForSelectedItems();
}

void BWCollectionListViewController::markButtonTapped() {
  const uint64_t n = isViewLoaded() ? collectionView()->indexPathsForSelectedItems().size() : 0;
  // Any sheet still open is closed first, so that only one is up, with titles for the present
  // count.
  dismissMarkSheet();
  const std::string played = markAsPlayedTitleForCount(n);
  std::optional<std::string> unplayed;
  if (hasBulkMarkAsUnplayedAction()) unplayed = markAsUnplayedTitleForCount(n);
  controls_.presentMarkSheet(played, unplayed);
}

// Answered with its cancel action, which runs nothing.
void BWCollectionListViewController::dismissMarkSheet() {
  if (!controls_.markSheetId()) return;
  // Cancel comes after the other actions: index 2 behind played and unplayed, index 1 behind
  // played alone.
  controls_.dismissMarkSheet(hasBulkMarkAsUnplayedAction() ? 2 : 1);
}

void BWCollectionListViewController::removeSelectedItems() {
  if (!isViewLoaded()) return;
  removeItemsAtIndexPaths(collectionView()->indexPathsForSelectedItems());
}

// The items leave through the library change that follows: nothing is deleted here.
void BWCollectionListViewController::removeItemsAtIndexPaths(std::vector<IndexPath> paths) {
  std::sort(paths.begin(), paths.end());
  // Paths are handled from the last to the first, so an item leaving the list does not shift those
  // still to come: with rows 2 and 5, row 2 still names the same item after 5 has gone.
  for (auto p = paths.rbegin(); p != paths.rend(); ++p) {
    const BWResultsObject o = objectAtIndexPath(*p);
    // Entries without a managed object or a string uuid are skipped, and the rest are still
    // handled.
    if (!o.managedObject()) continue;
    const auto uuid = o.managedObject()->value("uuid");
    if (!uuid || !uuid->is(plat::Kind::String)) continue;
    BWLibrary::sharedInstance().setPlayedForUserActionOnEpisodeUuid(true, true, uuid->str());
  }
}

// ---- Selection and cells ----

void BWCollectionListViewController::didSelectItem(plat::ui::CollectionView&, const IndexPath& path) {
  // While editing, a tap only changes the selection count and the buttons; it opens nothing.
  if (bwCollectionView().isEditing())
    updateMarkButtons();
  else
    selectedItemAtIndexPath(path);
}

void BWCollectionListViewController::didDeselectItem(plat::ui::CollectionView&, const IndexPath& path) {
  if (bwCollectionView().isEditing())
    updateMarkButtons();
  else
    deselectedItemAtIndexPath(path);
}

std::shared_ptr<plat::ui::CollectionViewCell> BWCollectionListViewController::cellForItem(
    plat::ui::CollectionView& view, const IndexPath& indexPath) {
  auto cell = BWFetchedCollectionWithSectionsViewController::cellForItem(view, indexPath);
  auto* bw = dynamic_cast<BWCollectionViewCell*>(cell.get());
  // Cells of another class go back as the base class made them, without delegate or editing state.
  if (!bw) return cell;
  bw->setDelegate(this);
  auto& cv = bwCollectionView();
  if (cv.isEditing()) {
    // A reused cell may carry another row's state, so the swiped row is opened again without
    // animation, while the other rows stay out of editing for the length of the swipe.
    if (inSwipeToDeleteMode_ && cv.swipedCellIndexPath() == indexPath) {
      bw->setOpen(true, false);
      return cell;
    }
    bw->setEditing(!inSwipeToDeleteMode_, false);
  } else {
    bw->setEditing(false, false);
  }
  return cell;
}

void BWCollectionListViewController::cellDidPressDelete(BWCollectionViewCell& cell) {
  // The path is looked up at the moment of the press, since rows may have moved after the cell was
  // configured; a cell that no longer has one is ignored.
  if (auto path = collectionView()->indexPathForCell(cell)) removeItemsAtIndexPaths({*path});
}
