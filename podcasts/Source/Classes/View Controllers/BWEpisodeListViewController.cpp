/*
 * Runs a table of episodes in which at most one row is expanded and the rest share one height
 * computed from the table's width and cell style. Work comes from the player's notifications,
 * taps, results batches and size changes; most of it ends in setCellStyle, setExpandedEpisodeUuid
 * or updateNowPlayingGlyph, which change the visible cells in place, while configureCell gives
 * later cells the same state. Style, expanded uuid and sizes are cached, so caches must be cleared
 * or refilled before reloadRowHeights makes the table ask again. Work put off to the main queue
 * mostly holds the screen weakly and is dropped once it is gone.
 */
#include "podcasts/Source/Classes/View Controllers/BWEpisodeListViewController.h"

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

#include "platform/device/Hardware.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWVisitedEpisodeManager.h"
#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/BarButtonItemBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ViewBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"

PLAT_UI_REGISTER_CLASS(BWEpisodeListViewController, "BWListViewController");

using plat::ui::IndexPath;

namespace {

// Passed as the height to sizeThatFits, so the width alone limits the measured cell.
constexpr double kHuge = std::numeric_limits<double>::max();
constexpr int32_t kPlayStateSourceUser = 1;

// Gives an empty BWEpisode when there is no managed object or it is of another entity, so callers
// must test the result before reading its uuid.
BWEpisode episodeOf(const BWResultsObject& object) {
  const auto& o = object.managedObject();
  if (!o || o->entity().name() != BWEpisode::kEntityName) return BWEpisode();
  return BWEpisode(o);
}

}  // namespace

// The two notifications differ in their handlers: an item change updates the marks at once, a
// state change does so just where a paused episode loses its mark.
BWEpisodeListViewController::BWEpisodeListViewController(Composite composite)
    : BWListViewController(std::move(composite)) {
  observe(RWAVPlayer::kNotificationMediaItemDidChange, &BWEpisodeListViewController::nowPlayingItemChanged);
  observe(RWAVPlayer::kNotificationDidStateChange, &BWEpisodeListViewController::nowPlayingStateChanged);
}

BWEpisodeListViewController::~BWEpisodeListViewController() {
  // The observers capture a bare this, so they must be gone before the members are.
  for (auto token : tokens_) plat::LocalNotificationCenter::shared().removeObserver(token);
  // Detaches the control's target and state observer, which also capture this; the control itself
  // may outlive the screen through another owner.
  bwSetRefreshControl(nullptr);
}

// The screen is not shared while it is made: the observers find it through
// a weak reference taken once it is (they run on the main thread only).
void BWEpisodeListViewController::observe(const char* name, void (BWEpisodeListViewController::*handler)()) {
  tokens_.push_back(plat::LocalNotificationCenter::shared().addObserver(
      name, [this, handler](const std::string&, const plat::ValueRef&) {
        // Null once the screen is going away (its destructor waits for this call).
        std::weak_ptr<plat::ui::ViewController> weak =
            std::static_pointer_cast<plat::ui::ViewController>(weak_from_this().lock());
        // A notification may arrive on another thread, while cells may be touched on the main one
        // alone. The screen is locked again there, so a handler queued before it died does
        // nothing.
        plat::SerialQueue::main()->async([weak, handler] {
          if (auto screen = weak.lock()) (static_cast<BWEpisodeListViewController&>(*screen).*handler)();
        });
      }));
}

// ---- Style, heights, margins ----

void BWEpisodeListViewController::updateCellStyle() {
  // Without a view there is no width to choose from; viewWillAppear calls this again once there is
  // one.
  if (!isViewLoaded()) return;
  // The toolkit's table keeps no layout margins of its own.
  const double width = tableView().frame().size.width;
  setCellStyle(BWEpisodeCell::styleForWidth(width, showsArtwork_));
}

// The style is stored even without a view; configureCell and willDisplayCell hand it to cells
// later. An unchanged style returns early, which keeps repeated calls from updateCellStyle cheap.
void BWEpisodeListViewController::setCellStyle(uint64_t style) {
  if (style == cellStyle_) return;
  cellStyle_ = style;
  if (!isViewLoaded()) return;
  for (const auto& cell : tableView().visibleCells())
    if (auto* episodeCell = dynamic_cast<BWEpisodeCell*>(cell.get())) {
      episodeCell->setStyle(style);
      episodeCell->layoutIfNeeded();
    }
  // Must come before reloadRowHeights: heightForRow answers with fixedHeight_, so the other order
  // would lay the rows out at the old style's height.
  updateEstimatedRowHeight();
  reloadRowHeights();
}

void BWEpisodeListViewController::setShowsArtworkInCells(bool shows) {
  if (shows == showsArtwork_) return;
  showsArtwork_ = shows;
  updateCellStyle();
}

// Despite the name, this is the real height of every collapsed row, not a first guess that the
// table later corrects.
void BWEpisodeListViewController::updateEstimatedRowHeight() {
  if (!isViewLoaded()) return;
  fixedHeight_ = BWEpisodeCell::estimatedHeightForWidth(tableView().frame().size.width, cellStyle_);
}

void BWEpisodeListViewController::reloadRowHeights() {
  if (!isViewLoaded()) return;
  tableView().beginUpdates();
  tableView().endUpdates();
}

// The cached size is keyed by its width. At a table width of 375, a measurement of 360 by 212 is
// stored as 375 by 212, and further calls at 375 return 212 without measuring. Assigning {} to
// expandedSize_ forces a new measurement at the next non-zero width.
double BWEpisodeListViewController::expandedHeight(const BWEpisode& episode) {
  const double width = tableView().frame().size.width;
  if (expandedSize_.width != width) {
    // A throwaway cell that never enters the table, so the height is known even when the expanded
    // row is off screen and has no cell.
    auto sizing = plat::ui::View::make<BWEpisodeCell>(plat::ui::TableViewCellStyle::kDefault, "FOR_SIZING_ONLY");
    sizing->setEpisode(episode);
    sizing->setStyle(cellStyle_);
    sizing->setExpanded(true);
    expandedSize_ = sizing->sizeThatFits({width, kHuge});
    // The fitted width may differ from the one asked for; storing the table's width is what makes
    // the test above match next time.
    expandedSize_.width = width;
    ++expandedMeasurements_;
  }
  return expandedSize_.height;
}

// Compares uuids rather than index paths, so the expansion follows the episode when rows move.
// With nothing expanded the object lookup is skipped, which matters because the table asks for
// many rows.
std::optional<double> BWEpisodeListViewController::heightForRow(plat::ui::TableView&, const IndexPath& path) {
  if (expandedUuid_) {
    const BWEpisode episode = episodeOf(objectAtIndexPath(path));
    if (episode && episode.uuid() == *expandedUuid_) return expandedHeight(episode);
  }
  return fixedHeight_;
}

// All-zero insets mean "not computed yet". The first call computes and stores them, and they stay
// until something sets margins_ back to {}.
plat::ui::EdgeInsets BWEpisodeListViewController::layoutMargins() {
  if (margins_ == plat::ui::EdgeInsets{}) margins_ = layoutMarginsForViewWidth(isViewLoaded() ? view()->bounds().size.width : 0);
  return margins_;
}

plat::ui::EdgeInsets BWEpisodeListViewController::layoutMarginsForViewWidth(double w) {
  // Stored margins win whatever width is passed, so a new width has an effect only after margins_
  // has been cleared, as viewWillTransitionToSize does.
  if (margins_ != plat::ui::EdgeInsets{}) return margins_;
  const double max = BWEpisodeLockup::maximumContentWidthForStyle(BWEpisodeLockup::styleForWidth(w, showsArtwork_));
  plat::ui::EdgeInsets m = ViewBWAdditions::bw_layoutMarginsForWidth(w);
  // Content wider than the lockup's maximum is centred: with w 1000, side margins of 20 and a
  // maximum of 700, 960 exceeds 700 and both sides become 150. Otherwise, where margins are not
  // generous, the left one alone shrinks by a quarter, say from 16 to 12.
  if (w - m.left - m.right > max) {
    m.left = m.right = RWRoundToPixel((w - max) * 0.5);
  } else if (!ViewBWAdditions::bw_areMarginsGenerousForWidth(w)) {
    m.left = RWRoundToPixel(m.left * 0.75);
  }
  margins_ = m;
  return m;
}

// Gives nothing for a missing or empty uuid and for one the library does not know, so callers can
// pass expandedUuid_ without testing it first.
std::optional<IndexPath> BWEpisodeListViewController::indexPathForEpisodeUuid(const std::optional<std::string>& uuid) {
  if (!uuid || uuid->empty()) return std::nullopt;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  BWEpisode episode;
  // The call waits for the block, so filling the local by reference is fine and the episode is
  // ready on the next line.
  ctx->performAndWait([&] { episode = BWEpisode::episodeForUuid(*ctx, *uuid); });
  if (!episode) return std::nullopt;
  return indexPathForObject(BWResultsObject(episode.object()));
}

// ---- Footer ----

plat::ui::ViewRef BWEpisodeListViewController::footerView() const {
  return showFooterView_ ? BWListViewController::footerView() : nullptr;
}

void BWEpisodeListViewController::setShowFooterView(bool show) {
  // Set before footerView() is called below, since that method returns null while the flag is
  // false.
  showFooterView_ = show;
  if (!isViewLoaded()) return;
  auto& table = tableView();
  // Hiding installs a plain view of height 0, as wide as the table, instead of removing the
  // footer.
  table.setTableFooterView(show ? footerView()
                                : plat::ui::View::make<plat::ui::View>(
                                      plat::image::makeRect(0, 0, table.bounds().size.width, 0)));
  table.setNeedsLayout();
}

// ---- Now playing ----

bool BWEpisodeListViewController::shouldShowNowPlayingGlyphWhenPaused() { return plat::device::interfaceIdiom() != 2; }

std::optional<std::string> BWEpisodeListViewController::nowPlayingGlyphEpisodeUuid() {
  std::optional<std::string> playing;
  if (auto player = BWPlayerController::sharedInstance()) {
    if (player->isPlaying() || shouldShowNowPlayingGlyphWhenPaused())
      if (auto item = player->currentItem()) playing = item->episodeUuid();
  }
  return playing;
}

// Reaches visible cells alone; rows that scroll in later get their mark from configureCell. The
// cast is to the protocol, so cells other than BWEpisodeCell that implement it are marked too. A
// cell with no episode loses its mark.
void BWEpisodeListViewController::updateNowPlayingGlyph() {
  const std::optional<std::string> playing = nowPlayingGlyphEpisodeUuid();
  if (!isViewLoaded()) return;
  for (const auto& cell : tableView().visibleCells()) {
    auto* episodeCell = dynamic_cast<BWEpisodeCellProtocol*>(cell.get());
    if (!episodeCell) continue;
    const BWEpisode& episode = episodeCell->episode();
    if (playing && episode && episode.uuid() == *playing)
      episodeCell->setPlaying(true);
    else if (episodeCell->isPlaying())
      episodeCell->setPlaying(false);
  }
}

// ---- Selection and expansion ----

void BWEpisodeListViewController::selectedItemAtIndexPath(const IndexPath& path) {
  // The selection serves as a tap here, so the highlight is dropped at once, even when the row
  // turns out to hold no episode.
  tableView().deselectRow(path, false);
  const BWEpisode episode = episodeOf(objectAtIndexPath(path));
  if (!episode) return;
  const std::string uuid = episode.uuid();
  auto player = BWPlayerController::sharedInstance();
  // Both tests are needed: the player's current episode while paused takes the other branch, so a
  // tap on it goes to playEpisodeAtIndexPath instead of collapsing the row.
  if (player && player->isPlayingEpisodeUuid(uuid) && player->isPlaying()) {
    toggleExpansionForEpisodeUuid(uuid);
  } else {
    playEpisodeAtIndexPath(path);
    // Does nothing when the row is already expanded, so starting an episode never collapses it.
    setExpandedEpisodeUuid(uuid);
  }
  if (auto d = delegate()) d->detailListControllerDidSelectRow(*this, path);
}

void BWEpisodeListViewController::playEpisodeAtIndexPath(const IndexPath&) {
  // Without an override the exception leaves selectedItemAtIndexPath before the row expands or the
  // delegate is told.
  throw std::logic_error("Subclasses must override playEpisodeAtIndexPath:");
}

void BWEpisodeListViewController::toggleExpansionForEpisodeUuid(const std::string& uuid) {
  if (expandedUuid_ && *expandedUuid_ == uuid)
    setExpandedEpisodeUuid(std::nullopt);
  else
    setExpandedEpisodeUuid(uuid);
}

// Collapses the old cell, expands the new one, then has the table ask for heights, and scrolls a
// turn later. An equal uuid returns first, so repeated calls neither measure nor scroll.
void BWEpisodeListViewController::setExpandedEpisodeUuid(const std::optional<std::string>& uuid) {
  if (uuid == expandedUuid_) return;
  // No cells exist yet, so the uuid is just recorded; heightForRow and configureCell apply it once
  // the table is there.
  if (!isViewLoaded()) {
    expandedUuid_ = uuid;
    expandedSize_ = {};
    return;
  }
  auto& table = tableView();
  // Must run while expandedUuid_ still names the old episode. A row off screen has no cell and
  // needs no change, as configureCell sets the state when it returns.
  if (auto previous = indexPathForEpisodeUuid(expandedUuid_))
    if (auto* cell = dynamic_cast<BWEpisodeCell*>(table.cellForRow(*previous).get())) cell->setExpanded(false);
  expandedUuid_ = uuid;
  expandedSize_ = {};
  if (uuid && !uuid->empty()) {
    if (auto at = indexPathForEpisodeUuid(uuid))
      if (auto* cell = dynamic_cast<BWEpisodeCell*>(table.cellForRow(*at).get())) {
        cell->setExpanded(true);
        // Measures the live cell, which spares expandedHeight its sizing cell as long as the cell
        // is as wide as the table; at another width the key differs and it measures again.
        expandedSize_ = cell->sizeThatFits({cell->bounds().size.width, kHuge});
        expandedSize_.width = cell->bounds().size.width;
        ++expandedMeasurements_;
      }
  }
  reloadRowHeights();
  std::weak_ptr<plat::ui::ViewController> weak = self();
  // Scrolling waits for the next turn of the main queue, after the new heights have been
  // requested. After a collapse the call finds no expanded uuid and returns.
  plat::SerialQueue::main()->async([weak] {
    if (auto screen = weak.lock()) static_cast<BWEpisodeListViewController&>(*screen).scrollToExpandedEpisodeAnimated(true);
  });
}

// Brings the row and its section header into view together, without moving when there is no
// expanded episode or it has no row here.
void BWEpisodeListViewController::scrollToExpandedEpisodeAnimated(bool animated) {
  if (!expandedUuid_ || expandedUuid_->empty() || !isViewLoaded()) return;
  auto at = indexPathForEpisodeUuid(expandedUuid_);
  if (!at) return;
  auto& table = tableView();
  const plat::ui::EdgeInsets in = table.contentInset();
  // The height left between the content insets, which bars may cover.
  const double visible = table.frame().size.height - in.top - in.bottom;
  plat::image::Rect rect = table.rectForRow(*at);
  // The rect grows upwards by the header's height, so a header resting at the top does not hide
  // the row's start. A row at y 300, 200 high, under a header of 40 gives y 260 and height 240; a
  // row at y 20 is held at 0.
  if (auto header = table.headerViewForSection(at->section))
    if (const double h = header->frame().size.height; h > 0) {
      rect.origin.y = std::max(rect.origin.y - h, 0.0);
      rect.size.height += h;
    }
  // A rect taller than the visible area is cut from the bottom, so its top is what shows: 240 high
  // in 200 visible points becomes 200, still starting at y 260.
  rect.size.height = std::min(rect.size.height, visible);
  // Ends a scroll still in motion, which would otherwise compete with the new target.
  table.stopScrolling();
  table.scrollRectToVisible(rect, animated);
}

void BWEpisodeListViewController::scrollToLatestIfNeeded(bool animated) {
  // One scroll per request: viewDidLoad and refetchWithSortDescriptors set the flag and this
  // clears it. Without a view the flag stays set, so the request is not lost.
  if (!needsScrollAdjust_ || !isViewLoaded()) return;
  needsScrollAdjust_ = false;
  auto& table = tableView();
  // An expanded episode takes precedence over either end of the list.
  if (auto at = indexPathForEpisodeUuid(expandedUuid_)) {
    table.scrollToRow(*at, plat::ui::TableViewScrollPosition::kTop, animated);
    return;
  }
  auto first = std::dynamic_pointer_cast<BWGraphstoreResultsController>(controllerForSection(0));
  // The last sort descriptor decides the end: ascending aims at the bottom of section 0, anything
  // else at the top.
  if (first && !first->sortDescriptors().empty() && first->sortDescriptors().back().ascending) {
    double y = 0;
    const uint64_t n = first->numberOfObjects();
    if (n > 0) y = table.rectForRow({0, int64_t(n - 1)}).origin.y + table.rectForRow({0, int64_t(n - 1)}).size.height;
    // With the last row ending at 3000 and a table 800 high, y is 2200, or 2244 in compact width,
    // where 44 less is subtracted. Content shorter than the table gives 0, and the max keeps y
    // from going negative.
    const double h = table.bounds().size.height;
    if (table.contentSize().height < h)
      y = 0;
    else
      y = std::max(0.0, y - (isHorizontallyCompact() ? h - 44 : h));
    table.scrollRectToVisible(plat::image::makeRect(0, y, 0, 0), animated);
    return;
  }
  table.scrollRectToVisible(plat::image::makeRect(0, 0, 0, 0), true);
}

void BWEpisodeListViewController::refetchWithSortDescriptors(Sorts sorts, bool animated) {
  BWListViewController::refetchWithSortDescriptors(std::move(sorts), animated);
  // Set after the base call, so the scroll below works from the new sort descriptors and each new
  // sort gets its own scroll.
  needsScrollAdjust_ = true;
  scrollToLatestIfNeeded(animated);
}

void BWEpisodeListViewController::dismissActionSheetsAndPopovers() {
  if (!isViewLoaded()) return;
  for (const auto& cell : tableView().visibleCells())
    if (auto* c = dynamic_cast<BWEpisodeCell*>(cell.get())) c->dismissActionSheetsAndPopovers();
}

void BWEpisodeListViewController::updateActionSheetsAndPopovers() {
  if (!isViewLoaded()) return;
  for (const auto& cell : tableView().visibleCells())
    if (auto* c = dynamic_cast<BWEpisodeCell*>(cell.get())) c->updateActionSheetsAndPopovers();
}

// ---- Editing and row actions ----

void BWEpisodeListViewController::setEditing(bool editing, bool animated) {
  // The base goes first, so the buttons and the delegate below see the new editing state.
  BWListViewController::setEditing(editing, animated);
  // Collapse the expanded row for editing, in one batch of height changes.
  if (!inSwipeToDeleteMode() && isViewLoaded()) {
    tableView().beginUpdates();
    if (editing) setExpandedEpisodeUuid(std::nullopt);
    tableView().endUpdates();
  }
  refreshBarButtons();
  if (auto d = delegate()) d->detailListControllerDidChangeEditing(*this, editing, animated);
  // refreshControl_ keeps the control alive while the table has none, so it can be put back when
  // editing ends. Meanwhile the observer from bwSetRefreshControl ignores its changes, as it is
  // not the table's control.
  if (refreshControl_ && disablesPullWhileEditing_ && isViewLoaded())
    tableView().setRefreshControl(editing ? nullptr : refreshControl_);
}

BWListViewController::Items BWEpisodeListViewController::editingToolbarItems() {
  return BarButtonItemBWAdditions::flexiblySpacedBarButtonItems({markButtonItem(), saveButtonItem(), deleteButtonItem()});
}

// Episodes are gathered from the selection first and changed afterwards in one block with a single
// save.
void BWEpisodeListViewController::markSelectedItems(bool played) {
  std::vector<BWEpisode> episodes;
  if (isViewLoaded())
    for (const IndexPath& p : tableView().indexPathsForSelectedRows())
      if (BWEpisode e = episodeOf(objectAtIndexPath(p))) episodes.push_back(e);
  if (!episodes.empty()) {
    auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
    ManagedObjectContextBWAdditions::performBlockAndWaitWithSave(*ctx, [&] {
      for (const BWEpisode& e : episodes) {
        // Managed objects belong to their own context, and this one may differ from the rows', so
        // each episode is looked up again by uuid; one no longer found is skipped.
        BWEpisode here = BWEpisode::episodeForUuid(*ctx, e.uuid());
        if (here) here.setPlayed(played, !played, kPlayStateSourceUser);
      }
    });
  }
  updateMarkButtonsAndTitle();
}

void BWEpisodeListViewController::markSelectedItemsAsSaved(bool saved) {
  std::vector<std::string> uuids;
  // insert().second is true the first time a uuid is seen, so a selection of a, b, a gives a, b in
  // order. Episodes with fromVendora() true are left out before they reach the set.
  std::set<std::string> seen;
  if (isViewLoaded())
    for (const IndexPath& p : tableView().indexPathsForSelectedRows())
      if (BWEpisode e = episodeOf(objectAtIndexPath(p)); e && !e.fromVendora() && seen.insert(e.uuid()).second)
        uuids.push_back(e.uuid());
  if (!uuids.empty()) BWLibrary::sharedInstance().markAsSaved(saved, uuids);
  updateMarkButtonsAndTitle();
}

// Ends a swipe alone; regular editing is left as it is. It also runs after an action is performed
// in a sheet.
void BWEpisodeListViewController::dismissSwipeToDeleteMode() {
  if (inSwipeToDeleteMode() && isViewLoaded()) tableView().setEditing(false, true);
}

std::optional<plat::ui::TableViewCellEditingStyle> BWEpisodeListViewController::editingStyleForRow(plat::ui::TableView&,
                                                                                                   const IndexPath&) {
  return plat::ui::TableViewCellEditingStyle::kDelete;
}

std::optional<std::vector<std::shared_ptr<plat::ui::TableViewRowAction>>>
BWEpisodeListViewController::trailingActionsForRow(plat::ui::TableView&, const IndexPath&) {
  // The table may hold the action for some time; a weak reference keeps it from holding the screen
  // too.
  std::weak_ptr<plat::ui::ViewController> weak = self();
  auto action = plat::ui::TableViewRowAction::make(
      plat::ui::TableViewRowAction::Style::kNormal, RWLocalization::string("Delete"),
      [weak](plat::ui::TableViewRowAction&, const IndexPath& path) {
        auto screen = weak.lock();
        if (!screen) return;
        auto& list = static_cast<BWEpisodeListViewController&>(*screen);
        list.commitEditing(list.tableView(), plat::ui::TableViewCellEditingStyle::kDelete, path);
      });
  // About 255, 59, 48 in 8-bit terms, a red, set by hand because the action has the normal style
  // and not a destructive one.
  action->backgroundColor = plat::image::Color{1, 0.231, 0.188, 1};
  return std::vector<std::shared_ptr<plat::ui::TableViewRowAction>>{action};
}

void BWEpisodeListViewController::transitionToState(int64_t state, bool animated) {
  BWListViewController::transitionToState(state, animated);
  // Told after the base has made the transition.
  if (auto d = delegate()) d->detailListControllerDidTransitionToState(*this, state);
}

// ---- Refresh ----

void BWEpisodeListViewController::bwSetRefreshControl(std::shared_ptr<plat::ui::RefreshControl> control) {
  // Setting the same control again must stop here, or its refresh state would be reset and its
  // target and observer needlessly renewed.
  if (control == refreshControl_) return;
  if (refreshControl_) {
    refreshControl_->removeTarget(this, "beginRefreshing", plat::ui::controlevent::kValueChanged);
    refreshControl_->removeObserver(refreshObserver_);
    refreshObserver_ = 0;
  }
  refreshControl_ = std::move(control);
  // A new control starts idle whatever the old one was doing, so an end that arrives for the old
  // refresh is logged and ignored by endRefreshing.
  setRefreshControlState(kRefreshIdle);
  if (!refreshControl_) return;
  refreshControl_->addTarget(this, "beginRefreshing", [this](plat::ui::Control&) { beginRefreshing(); },
                             plat::ui::controlevent::kValueChanged);
  // A bare pointer on purpose: the control holds this observer, so a shared one captured in it
  // would keep the control alive for ever.
  plat::ui::RefreshControl* watched = refreshControl_.get();
  refreshObserver_ = refreshControl_->addObserver(
      plat::ui::RefreshControl::kStateKey, [this, watched](const std::string&, const plat::ValueRef& old,
                                                           const plat::ValueRef& now) {
        if (!isViewLoaded() || tableView().refreshControl().get() != watched) return;
        int64_t was = 0, is = 0;
        // Reacts to a change from non-zero to 0 alone: 1 to 0 ends the refresh, 0 to 1 or 0 to 0
        // does not, nor does a value that is missing or not a number.
        if (old && old->numberAs(was) && was != 0 && now && now->numberAs(is) && is == 0) didEndRefreshing();
      });
}

void BWEpisodeListViewController::beginRefreshing() {
  setRefreshControlState(kRefreshRefreshing);
  if (disablesEditWhileRefreshing_) editButtonItem()->setEnabled(false);
}

void BWEpisodeListViewController::endRefreshing() {
  // Only a refresh in progress can end. The return also keeps a second call from starting another
  // timer.
  if (refreshState_ != kRefreshRefreshing) {
    RWLogger::sharedLogger().logFile(
        __FILE__, __LINE__,
        "WARNING: We probably received back to back BWFeedUpdateDidEndUpdatingAllFeeds notifications without a "
        "BWFeedUpdateDidStartUpdatingFeed notification in between.");
    if (refreshState_ == kRefreshIdle)
      RWLogger::sharedLogger().logFile(__FILE__, __LINE__, "WARNING: Cannot end refreshing when its already been ended.");
    else if (refreshState_ == kRefreshEnding)
      RWLogger::sharedLogger().logFile(__FILE__, __LINE__,
                                       "WARNING: Cannot end refreshing while its already being ended.");
    return;
  }
  // Set before the control is told, since its state observer may call didEndRefreshing during that
  // call; in the other order this line would overwrite the idle state with ending.
  setRefreshControlState(kRefreshEnding);
  if (refreshControl_) refreshControl_->endRefreshing();
  if (disablesEditWhileRefreshing_) editButtonItem()->setEnabled(true);
  // A strong reference, unlike the other delayed blocks here: the screen lives at least until the
  // timer has run.
  std::shared_ptr<plat::ui::ViewController> keep = self();
  plat::SerialQueue::main()->after(std::chrono::milliseconds(350), [keep] {
    auto& list = static_cast<BWEpisodeListViewController&>(*keep);
    // The fallback for a control that reported nothing. If it already went idle, or a new refresh
    // began within the 350 ms, the state is no longer ending and is left alone.
    if (list.refreshState_ == kRefreshEnding) list.didEndRefreshing();
  });
}

// ---- Cells ----

std::shared_ptr<plat::ui::TableViewCell> BWEpisodeListViewController::newCellInstanceWithReuseIdentifier(
    const std::string& identifier) {
  return plat::ui::View::make<BWEpisodeCell>(plat::ui::TableViewCellStyle::kDefault, identifier);
}

void BWEpisodeListViewController::configureCell(plat::ui::TableViewCell& cell, const BWResultsObject& object,
                                                const IndexPath&) {
  auto* episodeCell = dynamic_cast<BWEpisodeCell*>(&cell);
  if (!episodeCell) return;
  const BWEpisode episode = episodeOf(object);
  // Comes before the other setters, because setting the episode also updates the playing mark,
  // which the last line then decides.
  episodeCell->setEpisode(episode);
  episodeCell->setDelegate(this);
  if (auto& controller = episodeCell->actionController()) controller->setDelegate(this);
  // Cells are reused, so the state is written in both directions; a cell that last showed the
  // expanded episode is collapsed here.
  episodeCell->setExpanded(episode && expandedUuid_ && episode.uuid() == *expandedUuid_);
  episodeCell->setStyle(cellStyle_);
  // The episode's own update read the mark from the player; a row configured
  // again (a paused episode's saved position) keeps the screen's rule.
  const std::optional<std::string> playing = nowPlayingGlyphEpisodeUuid();
  episodeCell->setPlaying(episode && playing && episode.uuid() == *playing);
}

void BWEpisodeListViewController::cellMoreButtonTapped(BWEpisodeCell& cell, plat::ui::Button&) {
  const BWEpisode& episode = cell.episode();
  // Expands but never collapses: for the row already expanded, setExpandedEpisodeUuid sees an
  // equal uuid and returns.
  if (episode) setExpandedEpisodeUuid(episode.uuid());
}

void BWEpisodeListViewController::cellDidChangeSize(BWEpisodeCell&) { reloadRowHeights(); }

void BWEpisodeListViewController::contentSizeCategoryDidChange() {
  std::weak_ptr<plat::ui::ViewController> weak = self();
  plat::SerialQueue::main()->async([weak] {
    auto screen = weak.lock();
    if (!screen || !screen->isViewLoaded()) return;
    auto& list = static_cast<BWEpisodeListViewController&>(*screen);
    list.view()->setNeedsLayout();
    // The new text size changes the collapsed height, so it is computed before reloadData makes
    // the table ask for it.
    list.updateEstimatedRowHeight();
    list.tableView().reloadData();
  });
}

void BWEpisodeListViewController::willDisplayCell(plat::ui::TableView&, plat::ui::TableViewCell& cell,
                                                  const IndexPath&) {
  auto* episodeCell = dynamic_cast<BWEpisodeCell*>(&cell);
  if (!episodeCell) return;
  // setCellStyle reaches visible cells alone; a cell configured earlier but not yet on screen may
  // still have the old style.
  if (episodeCell->style() != cellStyle_) episodeCell->setStyle(cellStyle_);
  // Visits begun here are flushed when the screen disappears.
  if (const BWEpisode& e = episodeCell->episode()) BWVisitedEpisodeManager::sharedInstance().startVisitingEpisode(e);
}

// ---- Batches ----

void BWEpisodeListViewController::controllerDidChangeObject(BWResultsController& controller,
                                                            const BWResultsObject& object,
                                                            std::optional<BWIndexPath> indexPath,
                                                            BWResultsChangeType type,
                                                            std::optional<BWIndexPath> newIndexPath) {
  std::shared_ptr<plat::ui::TableViewCell> gone;
  // The cell is fetched before the base handles the deletion, while the old index path still names
  // it, and the shared pointer keeps it alive until its sheets are dismissed below.
  if (type == BWResultsChangeType::kDelete && indexPath && isViewLoaded()) gone = tableView().cellForRow(toUI(*indexPath));
  BWListViewController::controllerDidChangeObject(controller, object, indexPath, type, newIndexPath);
  if (auto* cell = dynamic_cast<BWEpisodeCell*>(gone.get())) cell->dismissActionSheetsAndPopovers();
}

void BWEpisodeListViewController::controllerDidChangeContent(BWResultsController& controller) {
  BWListViewController::controllerDidChangeContent(controller);
  updateActionSheetsAndPopovers();
}

// ---- Action controllers ----

bool BWEpisodeListViewController::isHorizontallyCompact() {
  return traitCollection().horizontalSizeClass == plat::ui::SizeClass::kCompact;
}

// ---- View ----

void BWEpisodeListViewController::viewDidLoad() {
  BWListViewController::viewDidLoad();
  // Gives the table a height to start with; viewWillAppear then picks the style from the width and
  // computes it again if the style changes.
  updateEstimatedRowHeight();
  needsScrollAdjust_ = true;
}

void BWEpisodeListViewController::viewWillAppear(bool animated) {
  BWListViewController::viewWillAppear(animated);
  // The width may have changed while the screen was hidden, and the marks may be out of date as
  // well.
  updateCellStyle();
  updateNowPlayingGlyph();
}

void BWEpisodeListViewController::viewDidAppear(bool animated) {
  BWListViewController::viewDidAppear(animated);
  // Margins computed while the view was outside a window may be based on the old width, so they
  // are dropped once it is back on screen.
  if (sizeChangedWhileHidden_) {
    margins_ = {};
    sizeChangedWhileHidden_ = false;
  }
  if (!isHorizontallyCompact())
    if (auto selected = tableView().indexPathForSelectedRow()) tableView().deselectRow(*selected, true);
}

void BWEpisodeListViewController::viewWillDisappear(bool animated) {
  BWListViewController::viewWillDisappear(animated);
  BWVisitedEpisodeManager::sharedInstance().flushVisitedEpisodes();
  dismissActionSheetsAndPopovers();
}

void BWEpisodeListViewController::viewDidDisappear(bool animated) {
  BWListViewController::viewDidDisappear(animated);
  // Goes through setEditing, so the toolbar, the delegate and the refresh control are all
  // restored, without animation as the screen is gone.
  if (isEditing()) setEditing(false, false);
  // Flushed a second time for cells displayed between viewWillDisappear and this call.
  BWVisitedEpisodeManager::sharedInstance().flushVisitedEpisodes();
}

void BWEpisodeListViewController::didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                                                 plat::ui::FocusAnimationCoordinator& coordinator) {
  BWListViewController::didUpdateFocus(context, coordinator);
  if (auto d = delegate()) d->detailListControllerDidUpdateFocus(*this, context, coordinator);
}

void BWEpisodeListViewController::viewWillTransitionToSize(plat::image::Size size,
                                                           plat::ui::TransitionCoordinator& coordinator) {
  BWListViewController::viewWillTransitionToSize(size, coordinator);
  // Cleared now and again in the animation block, since anything asking for margins in between
  // would store them for the old width.
  margins_ = {};
  if (isViewLoaded() && !view()->window()) sizeChangedWhileHidden_ = true;
  std::weak_ptr<plat::ui::ViewController> weak = self();
  coordinator.animateAlongside(
      [weak](plat::ui::TransitionCoordinator&) {
        auto screen = weak.lock();
        if (!screen) return;
        auto& list = static_cast<BWEpisodeListViewController&>(*screen);
        // Both caches are emptied before updateCellStyle, which may make the table ask for heights
        // at once and would otherwise get the expanded size of the old layout.
        list.expandedSize_ = {};
        list.margins_ = {};
        list.updateCellStyle();
      },
      [weak](plat::ui::TransitionCoordinator&) {
        if (auto screen = weak.lock()) static_cast<BWEpisodeListViewController&>(*screen).dismissActionSheetsAndPopovers();
      });
}
