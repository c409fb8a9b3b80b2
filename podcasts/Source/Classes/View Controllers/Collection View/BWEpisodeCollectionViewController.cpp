/*
 * Drives a grid of episode cells that share one style, with one expanded episode, cached side
 * margins and a small refresh state machine. Expansion is kept as a uuid in
 * setExpandedEpisodeUuid, which looks up the index path and hands it to the base list screen. List
 * changes arrive in two steps: willUpdateCollectionView while the old index paths still hold,
 * didUpdateCollectionView afterwards. Reachability and now-playing notices are passed to the main
 * queue and find the screen through weak pointers. Reachability notices reach the screen once
 * viewDidLoad has filled in the relay.
 */
#include "podcasts/Source/Classes/View Controllers/Collection View/BWEpisodeCollectionViewController.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/TransitionCoordinator.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWVisitedEpisodeManager.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/BarButtonItemBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ViewBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

PLAT_UI_REGISTER_CLASS(BWEpisodeCollectionViewController, "BWCollectionListViewController");

using plat::ui::IndexPath;

namespace {

constexpr int32_t kPlayStateSourceUser = 1;

// Wraps the row's managed object when it is an episode. A missing object or one of another entity
// gives an empty BWEpisode, which tests false, so callers check the result before using it.
BWEpisode episodeOf(const BWResultsObject& object) {
  const auto& o = object.managedObject();
  if (!o || o->entity().name() != BWEpisode::kEntityName) return BWEpisode();
  return BWEpisode(o);
}

}  // namespace

// Reachability holds its observers shared and may call from any thread: this
// one reaches the screen weakly, on the main queue.
class BWEpisodeCollectionViewController::Relay : public BWReachabilityObserver {
 public:
  // Ignores the old and new values, since the screen reloads the same way for either. The weak
  // pointer is copied into the block, so neither the relay nor the screen is kept alive while the
  // block waits in the queue.
  void reachabilityChangedFrom(bool, bool) override {
    plat::SerialQueue::main()->async([weak = screen] {
      if (auto s = weak.lock()) static_cast<BWEpisodeCollectionViewController&>(*s).reachabilityChanged();
    });
  }
  // Empty until viewDidLoad sets it; a notice that comes earlier finds nothing to lock and does
  // nothing.
  std::weak_ptr<plat::ui::ViewController> screen;
};

// Registers both observers at once, before a shared pointer to the screen exists. That is why the
// relay starts without its screen, and why the now-playing callback asks weak_from_this at call
// time instead of capturing a weak pointer here.
BWEpisodeCollectionViewController::BWEpisodeCollectionViewController(
    std::shared_ptr<BWCompositeResultsController> composite)
    : BWCollectionListViewController(std::move(composite)), relay_(std::make_shared<Relay>()) {
  BWReachability::sharedInstance().addObserver(relay_);
  nowPlayingToken_ = plat::LocalNotificationCenter::shared().addObserver(
      RWAVPlayer::kNotificationMediaItemDidChange, [this](const std::string&, const plat::ValueRef&) {
        // Null once the screen is going away (its destructor waits for this call).
        std::weak_ptr<plat::ui::ViewController> weak =
            std::static_pointer_cast<plat::ui::ViewController>(weak_from_this().lock());
        // The screen is locked again on the main queue, because it may have been destroyed between
        // the notice and this block.
        plat::SerialQueue::main()->async([weak] {
          if (auto s = weak.lock()) static_cast<BWEpisodeCollectionViewController&>(*s).nowPlayingItemChanged();
        });
      });
}

// Undoes the registrations while the members are still alive. Clearing the refresh control matters
// even when the control outlives the screen: its target and its state observer both hold a raw
// pointer to this object.
BWEpisodeCollectionViewController::~BWEpisodeCollectionViewController() {
  BWReachability::sharedInstance().removeObserver(relay_);
  bwSetRefreshControl(nullptr);
  plat::LocalNotificationCenter::shared().removeObserver(nowPlayingToken_);
}

std::shared_ptr<BWCollectionViewCell> BWEpisodeCollectionViewController::makeSizingCell() {
  return plat::ui::View::make<BWEpisodeCollectionViewCell>();
}

double BWEpisodeCollectionViewController::sizingCellMaximumContentWidth() {
  return BWEpisodeCollectionViewCell::maximumContentWidth();
}

// The identifier registered here must be the one reuseIdentifierForItemAtIndexPath returns, and
// the factory must make the cell class that configureCell casts to.
void BWEpisodeCollectionViewController::registerCollectionViewClasses() {
  BWCollectionListViewController::registerCollectionViewClasses();
  collectionView()->registerCell(kCellIdentifier, [] { return plat::ui::View::make<BWEpisodeCollectionViewCell>(); });
}

void BWEpisodeCollectionViewController::viewDidLoad() {
  BWCollectionListViewController::viewDidLoad();
  // The first point in this class where the relay learns its screen; the constructor could not do
  // it because self() needs an owning shared pointer.
  relay_->screen = self();
  // Arms one scroll for scrollToLatestIfNeeded, which disarms it again.
  needsScrollAdjust_ = true;
}

void BWEpisodeCollectionViewController::reachabilityChanged() {
  // With no view loaded there are no cells to refresh, and the cells made later are configured
  // from the state of that time.
  if (isViewLoaded()) collectionView()->reloadData();
}

void BWEpisodeCollectionViewController::viewWillDisappear(bool animated) {
  BWCollectionListViewController::viewWillDisappear(animated);
  // Hands over the visits that willDisplayCell started, as soon as the screen begins to leave.
  BWVisitedEpisodeManager::sharedInstance().flushVisitedEpisodes();
}

void BWEpisodeCollectionViewController::viewDidDisappear(bool) {
  // Leaves editing without animation, since the screen is already out of sight.
  if (isEditing()) setEditing(false, false);
}

// The cached margins belong to the old width, so they are dropped before the base handles the new
// size; otherwise layoutMarginsForViewWidth would go on returning them. The sheets of the visible
// cells are closed alongside the transition, through a weak pointer in case the screen is gone by
// then.
void BWEpisodeCollectionViewController::viewWillTransitionToSize(plat::image::Size size,
                                                                 plat::ui::TransitionCoordinator& coordinator) {
  margins_ = {};
  BWCollectionListViewController::viewWillTransitionToSize(size, coordinator);
  std::weak_ptr<plat::ui::ViewController> weak = self();
  coordinator.animateAlongside({}, [weak](plat::ui::TransitionCoordinator&) {
    if (auto s = weak.lock()) static_cast<BWEpisodeCollectionViewController&>(*s).dismissActionSheetsAndPopovers();
  });
}

bool BWEpisodeCollectionViewController::isHorizontallyCompact() {
  return traitCollection().horizontalSizeClass == plat::ui::SizeClass::kCompact;
}

// ---- Styles and sizes ----

void BWEpisodeCollectionViewController::setShowsArtworkInCells(bool shows) {
  // An unchanged value stops here, so the style is worked out again just when the artwork setting
  // really flips.
  if (shows == showsArtwork_) return;
  showsArtwork_ = shows;
  updateCellStyle();
}

// Derives the style from two inputs, the estimated cell width and the artwork setting, so it has
// to be called again whenever one of them changes.
void BWEpisodeCollectionViewController::updateCellStyle() {
  setCellStyle(BWEpisodeCollectionViewCell::styleForWidth(currentEstimatedCellSize().width, showsArtwork_));
}

void BWEpisodeCollectionViewController::setCellStyle(uint64_t style) {
  if (style == cellStyle_) return;
  cellStyle_ = style;
  // Before the view loads it is enough to store the style: configureCell gives it to each episode
  // cell it sets up. Once loaded, the cells already on screen are updated below, as they are not
  // configured again here.
  if (!isViewLoaded()) return;
  for (const auto& cell : collectionView()->visibleCells())
    if (auto* episodeCell = dynamic_cast<BWEpisodeCollectionViewCell*>(cell.get())) episodeCell->setStyle(style);
}

// The base goes first because updateCellStyle reads the estimated cell size, which has to be the
// new one by then.
void BWEpisodeCollectionViewController::updateCellSizesWithSize(plat::image::Size size) {
  BWCollectionListViewController::updateCellSizesWithSize(size);
  updateCellStyle();
}

void BWEpisodeCollectionViewController::contentSizeCategoryDidChange() {
  BWCollectionListViewController::contentSizeCategoryDidChange();
  // An empty margin value means not cached, so the next request computes the margins again for the
  // new text size.
  margins_ = {};
}

double BWEpisodeCollectionViewController::estimatedCellHeightForWidth(double width) {
  return BWEpisodeCollectionViewCell::estimatedHeightForWidth(width, uint64_t(0));
}

// True for the expanded episode's row alone. The row is looked up from the uuid at each call
// instead of being remembered, so it follows the episode when the list shifts; with nothing
// expanded the answer is false for each path.
bool BWEpisodeCollectionViewController::shouldCalculateDynamicHeightForIndexPath(const IndexPath& path) {
  const auto at = indexPathForEpisodeUuid(expandedUuid_);
  return at && *at == path;
}

void BWEpisodeCollectionViewController::setNumberOfColumns(uint64_t columns) {
  // Setting the same count again must not close sheets the user has open, so it returns before the
  // dismissals. For a new count the sheets are closed before the base changes the grid.
  if (columns == numberOfColumns()) return;
  // Sheets are the alert center's: the screen's mark sheet and its cells' action sheets.
  dismissMarkSheet();
  dismissActionSheetsAndPopovers();
  BWCollectionListViewController::setNumberOfColumns(columns);
}

plat::ui::EdgeInsets BWEpisodeCollectionViewController::layoutMargins() {
  return layoutMarginsForViewWidth(view()->bounds().size.width);
}

// Computes the side margins once and caches them. The cache does not remember its width: until
// margins_ is emptied, a call with another width gets the first answer. Size transitions and text
// size changes empty it, and setLayoutMargins replaces it.
plat::ui::EdgeInsets BWEpisodeCollectionViewController::layoutMarginsForViewWidth(double w) {
  if (margins_ != plat::ui::EdgeInsets{}) return margins_;
  double content = BWEpisodeLockup::maximumContentWidthForStyle(BWEpisodeLockup::styleForWidth(w, showsArtwork_));
  // Before the view is loaded the margins are computed as for a single column.
  const uint64_t n = isViewLoaded() ? numberOfColumns() : 1;
  // Each further column adds one content width plus 100 points. With a content width of 600, two
  // columns need 600 + 700 = 1300 and three need 600 + 1400 = 2000.
  if (n > 1) content += (content + 100) * double(n - 1);
  plat::ui::EdgeInsets m = ViewBWAdditions::bw_layoutMarginsForWidth(w);
  // Room to spare inside the standard margins: the content is centred. For a width of 1600 and a
  // content of 600 each side gets (1600 - 600) * 0.5 = 500, rounded to a pixel.
  if (content < w - m.left - m.right) {
    m.left = m.right = RWRoundToPixel((w - content) * 0.5);
  } else if (!ViewBWAdditions::bw_areMarginsGenerousForWidth(w)) {
    // In a narrow view the left margin alone shrinks to three quarters, so 20 becomes 15; the
    // right one stays.
    m.left = RWRoundToPixel(m.left * 0.75);
  }
  margins_ = m;
  return m;
}

// ---- Selection and expansion ----

void BWEpisodeCollectionViewController::selectedItemAtIndexPath(const IndexPath& path) {
  const BWEpisode episode = episodeOf(objectAtIndexPath(path));
  if (episode) {
    const std::string uuid = episode.uuid();
    auto player = BWPlayerController::sharedInstance();
    // The episode must be both the player's current one and actually playing. A paused episode
    // takes the other branch, so choosing it plays it again and leaves it expanded.
    if (player && player->isPlayingEpisodeUuid(uuid) && player->isPlaying()) {
      toggleExpansionForEpisodeUuid(uuid);
    } else {
      playEpisodeAtIndexPath(path);
      setExpandedEpisodeUuid(uuid);
    }
  }
  // Deselects in each case, even for a row without an episode, so that a tap leaves no lasting
  // selection behind.
  collectionView()->deselectItem(path, false);
}

// Logs first so that the reason is on record before the process stops.
void BWEpisodeCollectionViewController::playEpisodeAtIndexPath(const IndexPath&) {
  RWLogger::sharedLogger().logFile(__FILE__, __LINE__, "Subclasses must override playEpisodeAtIndexPath:");
  std::abort();
}

void BWEpisodeCollectionViewController::toggleExpansionForEpisodeUuid(const std::string& uuid) {
  if (expandedUuid_ && *expandedUuid_ == uuid)
    setExpandedEpisodeUuid(std::nullopt);
  else
    setExpandedEpisodeUuid(uuid);
}

// The single place that changes expandedUuid_. When the uuid is already the current one it returns
// without calling the completion, so callers must not rely on the completion for work that has to
// happen regardless. Otherwise the completion goes to the base along with the index path.
void BWEpisodeCollectionViewController::setExpandedEpisodeUuid(const std::optional<std::string>& uuid,
                                                               std::function<void()> completion) {
  if (uuid == expandedUuid_) return;
  const std::optional<IndexPath> at = indexPathForEpisodeUuid(uuid);
  // Stored even when the lookup found no row: configureCell compares uuids, so the episode's cell
  // is shown expanded if it is configured later. It is set before the base call, so that
  // shouldCalculateDynamicHeightForIndexPath already answers for the new episode.
  expandedUuid_ = uuid;
  setExpandedIndexPath(at, std::move(completion));
}

// Goes from uuid to episode to list position. The result is empty for a missing or empty uuid, for
// an episode the library does not know, and when the list has no path for the object.
std::optional<IndexPath> BWEpisodeCollectionViewController::indexPathForEpisodeUuid(
    const std::optional<std::string>& uuid) {
  if (!uuid || uuid->empty()) return std::nullopt;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  BWEpisode episode;
  // The context's objects are read on its own queue; the call waits, so the captured local is
  // filled in before the next line reads it.
  ctx->performAndWait([&] { episode = BWEpisode::episodeForUuid(*ctx, *uuid); });
  if (!episode) return std::nullopt;
  return indexPathForObject(BWResultsObject(episode.object()));
}

void BWEpisodeCollectionViewController::expandCollectionViewCell(plat::ui::CollectionViewCell* cell) {
  BWCollectionListViewController::expandCollectionViewCell(cell);
  if (auto* episodeCell = dynamic_cast<BWEpisodeCollectionViewCell*>(cell)) episodeCell->setExpanded(true);
}

void BWEpisodeCollectionViewController::collapseCollectionViewCell(plat::ui::CollectionViewCell* cell) {
  BWCollectionListViewController::collapseCollectionViewCell(cell);
  if (auto* episodeCell = dynamic_cast<BWEpisodeCollectionViewCell*>(cell)) episodeCell->setExpanded(false);
}

// Acts at most once per arming by viewDidLoad. The call brings the current player item's episode
// to the top, or goes to the start of the content when there is no player, no item, or no such
// episode in this list.
void BWEpisodeCollectionViewController::scrollToLatestIfNeeded(bool animated) {
  // A call made before the view loads returns without using up the flag, so a later call still
  // scrolls.
  if (!needsScrollAdjust_ || !isViewLoaded()) return;
  needsScrollAdjust_ = false;
  auto cv = collectionView();
  if (auto player = BWPlayerController::sharedInstance())
    if (auto item = player->currentItem())
      if (auto at = indexPathForEpisodeUuid(item->episodeUuid())) {
        cv->scrollToItem(*at, plat::ui::CollectionViewScrollPosition::kTop, animated);
        return;
      }
  cv->setContentOffset({0, 0});
}

// ---- Editing ----

void BWEpisodeCollectionViewController::setEditing(bool editing, bool animated) {
  // Read before the base call, which changes isEditing(). It is true just for a change from not
  // editing to editing, outside a swipe, with a row expanded.
  const bool startsWithExpanded = !isEditing() && editing && !inSwipeToDeleteMode() && expandedIndexPath();
  BWCollectionListViewController::setEditing(editing, animated);
  refreshBarButtons();
  updateMarkButtons();
  // Pulling to refresh is switched off during editing by taking the control out of the collection;
  // refreshControl_ still owns it, so it can be put back when editing ends.
  if (refreshControl_) bwCollectionView().setRefreshControl(editing ? nullptr : refreshControl_);
  if (editing && !inSwipeToDeleteMode()) {
    std::weak_ptr<plat::ui::ViewController> weak = self();
    // Collapses the expanded episode. If none was expanded the completion does not run at all; if
    // one was, the content offset then moves by a point, for example from y 300 to 299.
    setExpandedEpisodeUuid(std::nullopt, [weak, startsWithExpanded] {
      auto s = weak.lock();
      if (!s || !startsWithExpanded) return;
      auto cv = static_cast<BWEpisodeCollectionViewController&>(*s).collectionView();
      const plat::image::Point o = cv->contentOffset();
      cv->setContentOffset({o.x, o.y - 1});
    });
  }
}

BWCollectionListViewController::Items BWEpisodeCollectionViewController::editingToolbarItems() {
  return BarButtonItemBWAdditions::flexiblySpacedBarButtonItems({markButtonItem(), saveButtonItem(), deleteButtonItem()});
}

// Objects are gathered from the index paths before anything is changed, because the paths are
// valid for the list as it stands now. All changes then share one block and one save, and rows
// without an episode are skipped.
void BWEpisodeCollectionViewController::markSelectedItems(bool played) {
  std::vector<BWResultsObject> objects;
  for (const IndexPath& p : collectionView()->indexPathsForSelectedItems()) objects.push_back(objectAtIndexPath(p));
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ManagedObjectContextBWAdditions::performBlockAndWaitWithSave(*ctx, [&] {
    for (const auto& o : objects)
      if (const BWEpisode e = episodeOf(o)) e.setPlayed(played, !played, kPlayStateSourceUser);
  });
  updateMarkButtons();
}

// Collects each uuid once, in selection order: set insertion reports true just the first time, so
// rows a, b, a give a, b. Episodes for which fromVendora() is true are left out.
void BWEpisodeCollectionViewController::markSelectedItemsAsSaved(bool saved) {
  std::vector<std::string> uuids;
  std::set<std::string> seen;
  for (const IndexPath& p : collectionView()->indexPathsForSelectedItems())
    if (const BWEpisode e = episodeOf(objectAtIndexPath(p)); e && !e.fromVendora() && seen.insert(e.uuid()).second)
      uuids.push_back(e.uuid());
  BWLibrary::sharedInstance().markAsSaved(saved, uuids);
  updateMarkButtons();
}

void BWEpisodeCollectionViewController::dismissSwipeToDeleteMode() {
  // Ends the mode through the collection view rather than through this screen's setEditing, and
  // does nothing outside a swipe.
  if (inSwipeToDeleteMode()) bwCollectionView().setEditing(false, true);
}

// ---- Refresh ----

void BWEpisodeCollectionViewController::bwSetRefreshControl(std::shared_ptr<plat::ui::RefreshControl> control) {
  // Setting the same control again must not add a second target or a second observer.
  if (control == refreshControl_) return;
  if (refreshControl_) {
    refreshControl_->removeTarget(this, "beginRefreshing", plat::ui::controlevent::kValueChanged);
    refreshControl_->removeObserver(refreshObserver_);
    refreshObserver_ = 0;
  }
  refreshControl_ = std::move(control);
  if (!refreshControl_) return;
  refreshControl_->addTarget(this, "beginRefreshing", [this](plat::ui::Control&) { beginRefreshing(); },
                             plat::ui::controlevent::kValueChanged);
  refreshObserver_ = refreshControl_->addObserver(
      plat::ui::RefreshControl::kStateKey,
      [this](const std::string&, const plat::ValueRef& old, const plat::ValueRef& now) {
        int64_t was = 0, is = 0;
        // Reacts to a change from a non-zero state to zero, which is the control reporting its
        // end. A first value, or a change between two non-zero states, is ignored.
        if (old && old->numberAs(was) && was != 0 && now && now->numberAs(is) && is == 0) didEndRefreshing();
      });
}

// Runs a hook when the state really changes. The new state is stored first, so a hook that reads
// refreshControlState() or sets another state works from the current value.
void BWEpisodeCollectionViewController::setRefreshControlState(int32_t state) {
  if (state == refreshState_) return;
  refreshState_ = state;
  if (state == kRefreshIdle) refreshControlStateMovedToIdle();
  if (state == kRefreshRefreshing) refreshControlStateMovedToRefreshing();
  if (state == kRefreshEnding) refreshControlStateMovedToEnding();
}

// Editing is blocked while a refresh runs; endRefreshing enables the button again.
void BWEpisodeCollectionViewController::beginRefreshing() {
  setRefreshControlState(kRefreshRefreshing);
  editButtonItem()->setEnabled(false);
}

void BWEpisodeCollectionViewController::endRefreshing() {
  // The ending state has to be set before the control is told to stop. The control may report its
  // end during that call and move the state to idle; in the other order, ending would then
  // overwrite idle.
  setRefreshControlState(kRefreshEnding);
  if (refreshControl_) refreshControl_->endRefreshing();
  editButtonItem()->setEnabled(true);
  std::weak_ptr<plat::ui::ViewController> weak = self();
  // Fallback for when the control reports nothing, for instance because it was never refreshing
  // itself. It acts only if the state is still ending, so it neither repeats a finished end nor
  // cuts short a refresh begun within the 350 ms.
  plat::SerialQueue::main()->after(std::chrono::milliseconds(350), [weak] {
    auto s = weak.lock();
    if (!s) return;
    auto& screen = static_cast<BWEpisodeCollectionViewController&>(*s);
    if (screen.refreshState_ == kRefreshEnding) screen.didEndRefreshing();
  });
}

// ---- Cells and changes ----

void BWEpisodeCollectionViewController::configureCell(plat::ui::CollectionView&, plat::ui::CollectionViewCell* cell,
                                                      const BWResultsObject& object, const IndexPath&) {
  auto* episodeCell = dynamic_cast<BWEpisodeCollectionViewCell*>(cell);
  if (!episodeCell) return;
  const BWEpisode episode = episodeOf(object);
  // A row without an episode is logged and its cell left untouched, before a delegate or a style
  // is set.
  if (!episode) {
    RWLogger::sharedLogger().logFile(__FILE__, __LINE__,
                                     "Attempting to configure a collection view cell without an episode. Stack trace:\n %@",
                                     ErrorBWAdditions::callStackSymbols());
    return;
  }
  episodeCell->setEpisode(episode);
  // The screen has more than one delegate base, so the cast names the one meant here.
  episodeCell->setDelegate(static_cast<BWEpisodeCollectionViewCellDelegate*>(this));
  episodeCell->actionController()->setDelegate(this);
  episodeCell->setStyle(cellStyle_);
  // Restores the expanded look on a cell that scrolls back into view or is rebuilt by a reload.
  if (expandedUuid_ && episode.uuid() == *expandedUuid_) episodeCell->setExpanded(true);
}

void BWEpisodeCollectionViewController::willDisplayCell(plat::ui::CollectionView&, plat::ui::CollectionViewCell& cell,
                                                        const IndexPath&) {
  // The visit starts when the cell comes on screen, not when it is configured; cells without an
  // episode start none.
  if (auto* episodeCell = dynamic_cast<BWEpisodeCollectionViewCell*>(&cell))
    if (const BWEpisode& e = episodeCell->episode()) BWVisitedEpisodeManager::sharedInstance().startVisitingEpisode(e);
}

// A cell that leaves the screen must not leave its pan recognizer with the collection. The swipe
// gesture is cleared only if it is this cell's own, so that a swipe on another cell goes on.
void BWEpisodeCollectionViewController::didEndDisplayingCell(plat::ui::CollectionView&,
                                                             plat::ui::CollectionViewCell& cell, const IndexPath&) {
  auto* episodeCell = dynamic_cast<BWEpisodeCollectionViewCell*>(&cell);
  if (!episodeCell || !episodeCell->scrollView() || !isViewLoaded()) return;
  const plat::ui::PanGestureRecognizer* pan = &episodeCell->scrollView()->panGestureRecognizer();
  BWCollectionView& cv = bwCollectionView();
  if (cv.swipeGesture().get() == pan) cv.setSwipeGesture(nullptr);
  cv.removeCellPanGestureRecognizer(pan);
}

// Before the batch is applied, so the cells still stand at the old index paths.
void BWEpisodeCollectionViewController::willUpdateCollectionView(const BWFRCChanges& changes) {
  if (isViewLoaded()) {
    auto cv = collectionView();
    // Only deleted rows lose their sheets. A row that is off screen has no cell, and the cast of a
    // null pointer simply fails.
    for (const IndexPath& p : changes.deletions)
      if (auto* episodeCell = dynamic_cast<BWEpisodeCollectionViewCell*>(cv->cellForItem(p).get()))
        episodeCell->dismissActionSheetsAndPopovers();
  }
  collapseIfChangesMoveExpanded(changes);
}

// Collapses when a change would shift the expanded row. With row 5 expanded, a deletion or
// insertion at row 2 of its section collapses it and one at row 7 does not.
void BWEpisodeCollectionViewController::collapseIfChangesMoveExpanded(const BWFRCChanges& changes) {
  const auto expanded = expandedIndexPath();
  if (!expanded) return;
  const auto above = [&](const IndexPath& p) { return p.section == expanded->section && p.row < expanded->row; };
  bool collapse = std::any_of(changes.deletions.begin(), changes.deletions.end(), above) ||
                  std::any_of(changes.insertions.begin(), changes.insertions.end(), above);
  if (!collapse) {
    for (const auto& [from, to] : changes.moves) {
      if ((from.section != expanded->section && to.section != expanded->section) || from.row == to.row) continue;
      const int64_t r = expanded->row, lo = std::min(from.row, to.row), hi = std::max(from.row, to.row);
      // A move counts when it starts or ends at the expanded row or passes over it. With row 5
      // expanded, 2 to 8 gives lo 2 and hi 8 and collapses; 6 to 8 does not.
      if (from.row == r || to.row == r || (lo < r && r < hi)) {
        collapse = true;
        break;
      }
    }
  }
  if (!collapse) return;
  std::weak_ptr<plat::ui::ViewController> weak = self();
  setExpandedEpisodeUuid(std::nullopt, [weak] {
    auto s = weak.lock();
    if (!s) return;
    auto& screen = static_cast<BWEpisodeCollectionViewController&>(*s);
    // The cells on screen are told directly, then the layout is invalidated so that their heights
    // are measured again.
    for (const auto& cell : screen.collectionView()->visibleCells())
      if (auto* episodeCell = dynamic_cast<BWEpisodeCollectionViewCell*>(cell.get())) episodeCell->setExpanded(false);
    screen.layout().invalidateLayout();
  });
}

void BWEpisodeCollectionViewController::didUpdateCollectionView(const BWFRCChanges& changes) {
  BWCollectionListViewController::didUpdateCollectionView(changes);
  updateActionSheetsAndPopovers();
  // An expansion that survived the batch needs its row measured again at its possibly new
  // position.
  if (expandedIndexPath()) layout().invalidateLayout();
}

// Compares each visible cell with the player's current item. With no player or item, playing stays
// empty, so no cell matches and a cell still marked as playing is cleared.
void BWEpisodeCollectionViewController::nowPlayingItemChanged() {
  if (!isViewLoaded()) return;
  std::optional<std::string> playing;
  if (auto player = BWPlayerController::sharedInstance())
    if (auto item = player->currentItem()) playing = item->episodeUuid();
  for (const auto& cell : collectionView()->visibleCells()) {
    auto* episodeCell = dynamic_cast<BWEpisodeCollectionViewCell*>(cell.get());
    if (!episodeCell) continue;
    const BWEpisode& e = episodeCell->episode();
    if (e && playing && e.uuid() == *playing)
      episodeCell->setPlaying(true);
    else if (episodeCell->isPlaying())
      episodeCell->setPlaying(false);
  }
}

void BWEpisodeCollectionViewController::dismissActionSheetsAndPopovers() {
  if (!isViewLoaded()) return;
  for (const auto& cell : collectionView()->visibleCells())
    if (auto* episodeCell = dynamic_cast<BWEpisodeCollectionViewCell*>(cell.get()))
      episodeCell->dismissActionSheetsAndPopovers();
}

void BWEpisodeCollectionViewController::updateActionSheetsAndPopovers() {
  if (!isViewLoaded()) return;
  for (const auto& cell : collectionView()->visibleCells())
    if (auto* episodeCell = dynamic_cast<BWEpisodeCollectionViewCell*>(cell.get()))
      episodeCell->updateActionSheetsAndPopovers();
}

void BWEpisodeCollectionViewController::cellMoreButtonTapped(BWEpisodeCollectionViewCell& cell, plat::ui::Button&) {
  // Expands rather than toggles: tapping again on the expanded episode changes nothing.
  if (const BWEpisode& e = cell.episode()) setExpandedEpisodeUuid(e.uuid());
}

void BWEpisodeCollectionViewController::cellDidChangeSize(BWEpisodeCollectionViewCell& cell) {
  // A cell that is no longer part of the collection has no path, and nothing is reloaded for it.
  if (auto at = collectionView()->indexPathForCell(cell)) collectionView()->reloadItems({*at});
}
