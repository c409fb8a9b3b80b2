/*
 * Runs the list of stations as a table whose section 0 holds the row for a new station and whose
 * later sections are those of the base class, shifted by one. Table paths pass through
 * controllerPath on their way to the base class or the results, and found paths come back through
 * tablePath. Deleting, moving and creating stations write inside a save block and then mark the
 * playlists for syncing. Feed notifications hop to the main queue and switch the refreshing state,
 * which in turn disables the edit button and the row for a new station.
 */
#include "podcasts/Source/Classes/View Controllers/BWStationsViewController.h"

#include <algorithm>

#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/StateRestoration.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWFeedUpdateManager.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/Feed/BWBaseFeedManager.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"
#include "podcasts/Source/Classes/Extensions/RefreshControlBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSelectPodcastListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWSupportedInterfaceOrientationsNavigationController.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"
#include "podcasts/Source/Classes/Views/BWTableViewCell.h"

PLAT_UI_REGISTER_CLASS(BWStationsViewController, "BWBasePodcastListViewController");

using Ops = ManagedObjectContextBWAdditions;
using plat::ui::TableViewCellEditingStyle;
using plat::ui::ViewAnimation;

namespace {

// The initialiser does the work: it runs while the program's statics are set up, so the class is
// registered before a screen is restored. The same string is the restoration identifier set in the
// constructor, so a rename has to touch both.
const bool kRestorable = [] {
  plat::ui::StateRestoration::registerRestorationClass(
      "BWStationsViewController",
      [](const std::vector<std::string>&, const plat::ValueRef&) -> plat::ui::ViewControllerRef {
        return BWStationsViewController::restoredStationsScreen();
      });
  return true;
}();

}  // namespace

BWStationsViewController::BWStationsViewController()
    : BWStationsViewController(BWPlaylist::kEntityName, BWPlaylist::topLevelPlaylistsPredicate(),
                               BWPlaylist::sortDescriptors()) {}

BWStationsViewController::BWStationsViewController(std::string entityName, PredicateRef predicate, Sorts sorts)
    : BWBasePodcastListViewController(std::move(entityName), std::move(predicate), std::move(sorts)) {
  setRestorationIdentifier("BWStationsViewController");
}

// The handlers hold only weak references, so a task one of them has already put on the main queue
// finds nothing to lock once the screen is gone.
BWStationsViewController::~BWStationsViewController() {
  for (auto t : tokens_) plat::LocalNotificationCenter::shared().removeObserver(t);
}

// Builds the plain top-level list and sets up its results controller before handing it back. The
// path and state given to the registered function are not used here.
std::shared_ptr<BWStationsViewController> BWStationsViewController::restoredStationsScreen() {
  auto screen = plat::ui::ViewController::make<BWStationsViewController>();
  screen->initializeFrc();
  return screen;
}

void BWStationsViewController::encodeRestorableState(plat::Value::Dict& out) {
  BWBasePodcastListViewController::encodeRestorableState(out);
  // Written only when something is selected, so a missing key means there was no selection.
  if (selectedUuid()) out[kSelectedUuidKey] = plat::Value::string(*selectedUuid());
}

// ---- View ----

// Creation in the Part's sense: the screen needs itself as the refresh
// target and as the observer, which it has only once it is shared.
void BWStationsViewController::observeFeeds() {
  // A second pass would add a second pair of observers, and each notification would then be
  // handled twice.
  if (observing_) return;
  observing_ = true;
  // The notification centre keeps the handlers. A strong reference in them would keep the screen
  // alive, and the destructor that removes them would never run.
  std::weak_ptr<plat::ui::ViewController> weak = self();
  if (refreshable_) {
    setTargetForRefreshControl(weak);
    setSelectorForRefreshControl([weak] {
      if (auto s = weak.lock()) static_cast<BWStationsViewController&>(*s).refresh();
    });
  }
  // The hop to the main queue lets the handlers touch views whichever thread posts the
  // notification. The screen is locked only when the queued task runs, since it may go away in
  // between.
  auto observe = [&](const char* name, void (BWStationsViewController::*handler)()) {
    tokens_.push_back(plat::LocalNotificationCenter::shared().addObserver(
        name, [weak, handler](const std::string&, const plat::ValueRef&) {
          plat::SerialQueue::main()->async([weak, handler] {
            if (auto s = weak.lock()) (static_cast<BWStationsViewController&>(*s).*handler)();
          });
        }));
  };
  observe(BWBaseFeedManager::kDidEndUpdatingAllFeedsNotification, &BWStationsViewController::feedUpdateDidComplete);
  observe(BWBaseFeedManager::kDidStartUpdatingFeedNotification, &BWStationsViewController::feedUpdateDidStart);
}

void BWStationsViewController::clearRefreshTarget() {
  // observeFeeds reads this flag, so clearing before the view loads keeps the target from being
  // installed at all, while clearing later removes the one already set.
  refreshable_ = false;
  setTargetForRefreshControl({});
  setSelectorForRefreshControl({});
}

void BWStationsViewController::viewDidLoad() {
  // Comes before the base class's viewDidLoad, so the refresh target is already in place while the
  // base class sets up its view.
  observeFeeds();
  BWBasePodcastListViewController::viewDidLoad();
  // A folder's list keeps the base class's look and gets no edit button in its bar.
  if (isFolder()) return;
  navigationItem().setLeftBarButtonItem(editButtonItem());
  tableView().setDisableRefreshControlWhileEditing(true);
  tableView().setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  updateEditButton();
}

void BWStationsViewController::viewWillAppear(bool animated) {
  BWBasePodcastListViewController::viewWillAppear(animated);
  updateEditButton();
  // Read again at each appearance, as the date of the last update may have changed while the
  // screen was hidden.
  setAttributedTitleForRefreshControl(attributedTitleForRefreshControl());
}

// ---- Sections and rows ----

bool BWStationsViewController::showsNewStation() const {
  // This decides the row count of section 0, so a change in the answer has to go with a reload of
  // that section, as in setEditing. A swipe to delete also counts as editing, but the row stays
  // during it and no reload is needed.
  if (isFolder()) return false;
  if (isEditing()) return inSwipeToDeleteMode();
  return true;
}

// Section 0 is counted even when it has no rows, as in a folder, so the stations start at section
// 1 in every state.
int64_t BWStationsViewController::numberOfSections(plat::ui::TableView& table) {
  return BWBasePodcastListViewController::numberOfSections(table) + 1;
}

int64_t BWStationsViewController::numberOfRows(plat::ui::TableView& table, int64_t section) {
  // Table section 1 asks the base class for its section 0, and so on upwards.
  if (section == 0) return showsNewStation() ? 1 : 0;
  return BWBasePodcastListViewController::numberOfRows(table, section - 1);
}

std::shared_ptr<plat::ui::TableViewCell> BWStationsViewController::cellForRow(plat::ui::TableView& table,
                                                                              const IndexPath& path) {
  if (path.section != 0) return BWBasePodcastListViewController::cellForRow(table, controllerPath(path));
  auto cell = std::dynamic_pointer_cast<BWTableViewCell>(table.dequeueReusableCell(kNewStationIdentifier));
  if (!cell) {
    cell = plat::ui::View::make<BWTableViewCell>(plat::ui::TableViewCellStyle::kDefault, kNewStationIdentifier);
    cell->init();
    // Template rendering draws the image's shape in the tint colour instead of its own colours.
    if (auto image = RWImage::imageNamed("NowPlayingSubscribe"); image && image->image())
      cell->imageView()->setImage(image->image()->imageWithRenderingMode(plat::image::RenderingMode::kAlwaysTemplate));
    cell->setPlatformSeparatorInset({0, 15, 0, 0});
  }
  // Set on reused cells as well: the preferred text size and the refreshing state may have changed
  // since the cell was made.
  cell->textLabel()->setFont(FontBWAdditions::bw_preferredFontForTextStyle("body"));
  cell->textLabel()->setText(RWLocalization::string("NEW_PLAYLIST_BUTTON"));
  cell->setEnabled(!isRefreshing());
  return cell;
}

std::string BWStationsViewController::reuseIdentifierForRow(const IndexPath&) { return kCellIdentifier; }

std::shared_ptr<plat::ui::TableViewCell> BWStationsViewController::newCellInstanceWithReuseIdentifier(
    const std::string& identifier) {
  if (identifier == kCellIdentifier) {
    auto cell = plat::ui::View::make<BWStationTableViewCell>(plat::ui::TableViewCellStyle::kDefault, identifier);
    cell->init();
    return cell;
  }
  return BWBasePodcastListViewController::newCellInstanceWithReuseIdentifier(identifier);
}

void BWStationsViewController::configureCell(plat::ui::TableViewCell& cell, const ObjectRef& object,
                                             const IndexPath&) {
  auto* row = dynamic_cast<BWStationTableViewCell*>(&cell);
  if (!row || !object) return;
  row->updateWithObject(object);
  // Through this delegate a press on the cell's play button arrives at stationCellPlayPressed.
  row->setDelegate(std::dynamic_pointer_cast<BWStationTableViewCellDelegate>(self()));
}

// ---- Editing ----

int64_t BWStationsViewController::minEditableRow() const {
  // Finds the first station that can be edited. The callers treat that row and all below it as
  // editable, which relies on the fixed stations being sorted first. When none can be edited the
  // result lies beyond the last row: two fixed stations give 3, while the rows are 0 and 1.
  const auto stations = fetchedObjects();
  for (size_t i = 0; i < stations.size(); ++i)
    if (BWPlaylist(stations[i]).isEditable()) return int64_t(i);
  return int64_t(stations.size()) + 1;
}

bool BWStationsViewController::canEditRow(plat::ui::TableView&, const IndexPath& path) {
  // During a refresh no row can be edited, in step with the disabled edit button.
  if (path.section == 0 || isRefreshing()) return false;
  return path.row >= minEditableRow();
}

bool BWStationsViewController::canMoveRow(plat::ui::TableView&, const IndexPath& path) {
  return path.section != 0 && path.row >= minEditableRow();
}

std::optional<TableViewCellEditingStyle> BWStationsViewController::editingStyleForRow(plat::ui::TableView&,
                                                                                      const IndexPath& path) {
  if (path.section != 0 && path.row >= minEditableRow()) return TableViewCellEditingStyle::kDelete;
  return TableViewCellEditingStyle::kNone;
}

bool BWStationsViewController::shouldIndentWhileEditingRow(const IndexPath& path) const {
  return path.row >= minEditableRow();
}

// Keeps a dragged station below the fixed ones. With the first editable row at 2, a drop proposed
// at row 0 of section 1, or anywhere in section 0, lands at row 2 of section 1; a drop at row 4
// stays there.
std::optional<plat::ui::IndexPath> BWStationsViewController::targetIndexPathForMove(plat::ui::TableView&,
                                                                                    const IndexPath&,
                                                                                    const IndexPath& proposed) {
  const int64_t first = minEditableRow();
  if (proposed.section >= 1 && proposed.row >= first) return proposed;
  return IndexPath{1, first};
}

// Has to run after anything that changes its two inputs, the stations and the refreshing state.
// When the button goes disabled during full editing, editing ends too, as the user would have no
// button left to end it with. A swipe to delete is left to finish by itself.
void BWStationsViewController::updateEditButton() {
  bool anyEditable = false;
  for (const ObjectRef& o : fetchedObjects()) anyEditable = anyEditable || BWPlaylist(o).isEditable();
  const bool enabled = anyEditable && !isRefreshing();
  editButtonItem()->setEnabled(enabled);
  if (!enabled && isEditing() && !inSwipeToDeleteMode()) setEditing(false, true);
}

void BWStationsViewController::finishedEditing() {
  // The swipe flag is still set during this call, so setEditing takes its short path for swipes.
  // With the flag cleared first, it would reload section 0 and might scroll the list.
  setEditing(false, true);
  setInSwipeToDeleteMode(false);
  if (!isHorizontallyCompact()) restoreSelection();
}

void BWStationsViewController::setEditing(bool editing, bool animated) {
  // Both are read before the base class call, which changes the editing state. A call that changes
  // nothing stops after it, so the section is not reloaded and the list does not scroll twice.
  const bool was = isEditing();
  const bool swipe = inSwipeToDeleteMode();
  BWBasePodcastListViewController::setEditing(editing, animated);
  if (was == editing || !isViewLoaded()) return;
  auto& table = tableView();
  if (editing) {
    // The row for a new station stays during a swipe, so there is nothing to reload or scroll.
    if (swipe) return;
    // The offset and the row's rectangle are taken before the reload, which removes the row. With
    // a top inset of 64, an offset of -40 and a row 44 high at the top, 24 points are scrolled
    // away; 24 is less than 44, so the list moves to -64.
    const plat::image::Point offset = table.contentOffset();
    const double top = table.contentInset().top;
    const plat::image::Rect row = table.rectForSection(0);
    table.reloadSections({0}, plat::ui::TableViewRowAnimation::kTop);
    // The row was at least partly on screen: the list moves up to its top.
    if (offset.y + top < row.origin.y + row.size.height) {
      ViewAnimation::animate(kEditingScrollSeconds, [&] { table.setContentOffset({offset.x, -top}); });
    }
    return;
  }
  if (!isHorizontallyCompact()) restoreSelection();
  if (swipe) {
    updateEditButton();
    return;
  }
  const plat::image::Point offset = table.contentOffset();
  const double top = table.contentInset().top;
  ViewAnimation::performWithoutAnimation([&] { table.reloadSections({0}, plat::ui::TableViewRowAnimation::kNone); });
  // Measured after the reload, once the row is back. With a top inset of 64, an offset of 36 and a
  // row 44 high, the list is 100 points down and the offset goes to 80. At the very top the sum is
  // 0 and the row just appears.
  const plat::image::Rect row = table.rectForSection(0);
  // Scrolled down: the rows on screen stay where they were.
  if (offset.y + top > 0)
    ViewAnimation::animate(kEditingScrollSeconds,
                           [&] { table.setContentOffset({offset.x, offset.y + row.size.height}); });
}

void BWStationsViewController::commitEditing(plat::ui::TableView&, TableViewCellEditingStyle style,
                                             const IndexPath& path) {
  if (path.section == 0 || style != TableViewCellEditingStyle::kDelete || !frc()) return;
  const ObjectRef object = objectAtIndexPath(controllerPath(path));
  // The object comes from the results controller, so it is changed in that controller's context
  // and on that context's queue.
  auto ctx = frc()->context();
  if (!object || !ctx) return;
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    BWPlaylist station(object);
    station.setHidden(true);
    BWPlaylist::deletePlaylist(*ctx, station);
  });
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
  // The deleted station may have been the selected one.
  if (!isHorizontallyCompact()) restoreSelection();
}

void BWStationsViewController::moveRow(plat::ui::TableView&, const IndexPath& from, const IndexPath& to) {
  // Stays set until the save has finished, because the save is what makes the results controller
  // report the new order. The block is waited for, so clearing the flag after it is late enough.
  setChangeIsUserDriven(true);
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  const auto fetched = fetchedObjects();
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    std::vector<ObjectRef> stations = fetched;
    if (from.row < 0 || size_t(from.row) >= stations.size()) return;
    ObjectRef moved = stations[size_t(from.row)];
    // The target row counts without the moved station. Moving row 1 to row 3 of four leaves three
    // stations after the erase; 3 is not below 3, so the station is appended and ends up as row 3.
    stations.erase(stations.begin() + from.row);
    if (to.row < 0 || size_t(to.row) >= stations.size())
      stations.push_back(moved);
    else
      stations.insert(stations.begin() + to.row, moved);
    const int64_t count = int64_t(stations.size());
    // The order counts down from the top: four stations get 3, 2, 1 and 0. Every station is
    // renumbered, so the values stay distinct whatever they were before. One that the writing
    // context cannot find is skipped.
    for (int64_t i = 0; i < count; ++i) {
      // The fetched objects live in the main-queue context; the write goes
      // to the context it runs in.
      BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, BWPlaylist(stations[size_t(i)]).uuid());
      if (station) station.setInt64("sortOrder", count - 1 - i);
    }
  });
  setChangeIsUserDriven(false);
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
}

// ---- Selection ----

void BWStationsViewController::didSelectRow(plat::ui::TableView& table, const IndexPath& path) {
  if (path.section == 0) {
    addStation();
    table.deselectRow(path, true);
    return;
  }
  if (isEditing()) {
    table.deselectRow(path, true);
    return;
  }
  // The base class version is called directly because the path is already converted. This class's
  // own handleRowSelection takes a table path and would convert it a second time.
  BWBasePodcastListViewController::handleRowSelection(controllerPath(path));
}

void BWStationsViewController::accessoryButtonTappedForRow(const IndexPath& path) {
  if (isEditing()) {
    tableView().deselectRow(path, true);
    return;
  }
  if (path.section != 0) BWBasePodcastListViewController::handleRowSelection(controllerPath(path));
}

void BWStationsViewController::handleRowSelection(const IndexPath& path) {
  if (path.section == 0) return;
  BWBasePodcastListViewController::handleRowSelection(controllerPath(path));
}

void BWStationsViewController::getObjectIdAndIndexPath(plat::objectgraph::ObjectID* objectId,
                                                       std::optional<IndexPath>* path, const std::string& uuid) {
  // Before the results controller exists, the main-queue context answers instead.
  auto ctx = frc() ? frc()->context() : BWLibrary::sharedInstance().mainQueueContext();
  if (!ctx) return;
  ctx->performAndWait([&] {
    const plat::objectgraph::ObjectID id = BWPlaylist::playlistIdWithUuid(*ctx, uuid);
    // Either output may be null. The path is written only when the station is among the results,
    // so a caller should pass one that starts out empty.
    if (objectId) *objectId = id;
    BWPlaylist station = BWPlaylist::playlistWithID(*ctx, id);
    if (!station || !path) return;
    if (auto found = indexPathForObject(station.object())) *path = tablePath(*found);
  });
}

void BWStationsViewController::restoreSelection() {
  if (const auto& uuid = selectedUuid()) {
    auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
    bool folder = false;
    // The station is read on its context's queue, and only the plain flag leaves the block.
    ctx->performAndWait([&] {
      if (BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, *uuid)) folder = station.isFolder();
    });
    // A folder is not selected again: its saved key is removed before the base class restores the
    // selection.
    if (folder) BWUserDefaults::removeObject(kDefaultsKey);
  }
  BWBasePodcastListViewController::restoreSelection();
}

std::optional<plat::ui::IndexPath> BWStationsViewController::firstValidIndexPath() {
  if (!isViewLoaded()) return std::nullopt;
  // The counts come from this class's own overrides, so the path returned exists in the table.
  // Section 0 is never offered, which keeps the row for a new station from being selected
  // automatically.
  if (numberOfSections(tableView()) > 1 && numberOfRows(tableView(), 1) > 0) return IndexPath{1, 0};
  return std::nullopt;
}

// ---- Play ----

void BWStationsViewController::stationCellPlayPressed(BWStationTableViewCell& cell) {
  playPlaylist(cell, !isHorizontallyCompact());
}

void BWStationsViewController::playPlaylist(BWStationTableViewCell& cell, bool selectCell) {
  if (!isViewLoaded()) return;
  const auto path = tableView().indexPathForCell(cell);
  // The cell may have left the table by the time of the press, and then it has no path.
  if (!path || path->section == 0) return;
  const ObjectRef object = objectAtIndexPath(controllerPath(*path));
  if (!object) return;
  std::string uuid;
  std::optional<std::string> next;
  auto ctx = frc()->context();
  // The identifiers are copied out as strings, so the player is called outside the context's
  // block. Without a next episode the second one stays empty.
  ctx->performAndWait([&] {
    BWPlaylist station(object);
    uuid = station.uuid();
    if (BWEpisode e = station.nextEpisode()) next = e.uuid();
  });
  // Takes the table path as it stands, since handleRowSelection does its own conversion.
  if (selectCell) handleRowSelection(*path);
  BWPlayerController::sharedInstance()->playPlaylistUuid(uuid, next);
}

// ---- New station ----

plat::ui::Alert BWStationsViewController::makeNewStationAlertView() const {
  plat::ui::Alert alert;
  alert.title = RWLocalization::string("NEW_PLAYLIST_ALERT");
  // The order of the buttons matters: Cancel is index 0 and Save is index 1, the index
  // alertViewClickedButtonAtIndex acts on. The single text field arrives there as the first text.
  alert.actions.push_back({RWLocalization::string("Cancel"), plat::ui::AlertAction::Style::kCancel});
  alert.actions.push_back({RWLocalization::string("Save Playlist"), plat::ui::AlertAction::Style::kDefault});
  alert.textFields.push_back({RWLocalization::string("TITLE_PLACEHOLDER")});
  return alert;
}

plat::ui::Alert BWStationsViewController::makeNewStationAlertController() const {
  // The same form; its actions do nothing of their own.
  return makeNewStationAlertView();
}

plat::image::Color BWStationsViewController::defaultSystemTintColor() {
  // A fresh view that is in no window inherits no tint, so it reports the default one. The colour
  // is worked out at the first call and kept.
  static const plat::image::Color color = plat::ui::View::make<plat::ui::View>()->tintColor();
  return color;
}

void BWStationsViewController::addStation() {
  std::weak_ptr<plat::ui::ViewController> weak = self();
  newStationAlertId_ = plat::ui::AlertCenter::shared().present(
      makeNewStationAlertView(), [weak](size_t action, const std::vector<std::string>& texts) {
        if (auto s = weak.lock())
          static_cast<BWStationsViewController&>(*s).alertViewClickedButtonAtIndex(int64_t(action),
                                                                                   texts.empty() ? "" : texts[0]);
      });
}

void BWStationsViewController::alertViewClickedButtonAtIndex(int64_t index, const std::string& name) {
  // Cancelling, or saving with an empty name, creates nothing.
  if (index != 1 || name.empty()) return;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  size_t podcasts = 0;
  ctx->performAndWait([&] {
    plat::objectgraph::FetchRequest request(BWPodcast::kEntityName);
    request.predicate = BWPodcastPredicate::predicateForAllPodcasts();
    auto ids = ctx->fetchObjectIDs(request);
    // A failed fetch counts as no podcasts, so the station is still created, only without the step
    // of choosing.
    podcasts = ids.ok() ? ids->size() : 0;
  });
  if (podcasts == 0) {
    createPlaylistWithName(name, false, {});
    return;
  }
  auto chooser = plat::ui::ViewController::make<BWPlaylistSelectPodcastListViewController>(
      BWPodcast::kEntityName, BWPodcastPredicate::predicateForAllPodcasts(), BWLibrary::currentPodcastSortDescriptors());
  chooser->setPlaylistName(name);
  // The choice starts empty; each tap in the chooser comes back through
  // sourceListDidSelectItemUuid, which toggles that podcast in it.
  chooser->setPodcastUuids(std::make_shared<BWPlaylistSelectPodcastListViewController::UuidSet>());
  chooser->setDelegate(std::dynamic_pointer_cast<BWSourceListDelegate>(self()));
  std::weak_ptr<plat::ui::ViewController> weak = self();
  using Item = plat::ui::BarButtonItem;
  // This screen holds the chooser, and the chooser holds its buttons, so a strong reference here
  // would close a cycle.
  chooser->navigationItem().setLeftBarButtonItem(Item::withSystemItem(Item::SystemItem::kCancel, [weak](Item&) {
    if (auto s = weak.lock()) static_cast<BWStationsViewController&>(*s).cancelNewPlaylist();
  }));
  chooser->navigationItem().setRightBarButtonItem(Item::withSystemItem(Item::SystemItem::kDone, [weak](Item&) {
    if (auto s = weak.lock()) static_cast<BWStationsViewController&>(*s).doneNewPlaylist();
  }));
  auto nav = plat::ui::ViewController::make<BWSupportedInterfaceOrientationsNavigationController>(chooser);
  // The station's name goes in only as the format's argument.
  chooser->navigationItem().setPrompt(
      plat::text::format(RWLocalization::string("Add Podcast Prompt"), name));
  // The chooser is held strongly because its name and choice are read after the sheet has been
  // told to go. The navigation controller is held weakly and may already be gone when it is
  // dismissed.
  newPlaylistController_ = chooser;
  newPlaylistNavigation_ = nav;
  if (!isHorizontallyCompact()) nav->setModalPresentationStyle(plat::ui::ModalPresentationStyle::kPageSheet);
  present(nav, true);
}

void BWStationsViewController::sourceListDidSelectItemUuid(BWBasePodcastListViewController&, const std::string& uuid,
                                                           const IndexPath&) {
  if (newPlaylistController_) newPlaylistController_->togglePodcastUuid(uuid);
}

// The sheet is presented from the outermost container: it goes itself.
void BWStationsViewController::dismissNewPlaylistController() {
  if (auto nav = newPlaylistNavigation_.lock()) nav->dismiss(true);
  newPlaylistNavigation_.reset();
}

void BWStationsViewController::doneNewPlaylist() {
  // The member is cleared at the end, so a later press of Done or Cancel finds no chooser and
  // creates no second station.
  auto chooser = newPlaylistController_;
  if (!chooser) return;
  dismissNewPlaylistController();
  std::vector<std::string> uuids;
  if (const auto& set = chooser->podcastUuids()) uuids.assign(set->begin(), set->end());
  createPlaylistWithName(chooser->playlistName(), chooser->allPodcastsSelected(), uuids);
  newPlaylistController_.reset();
}

void BWStationsViewController::cancelNewPlaylist() {
  auto chooser = newPlaylistController_;
  if (!chooser) return;
  dismissNewPlaylistController();
  // Cancelling the podcasts still keeps the named station.
  createPlaylistWithName(chooser->playlistName(), false, {});
  newPlaylistController_.reset();
}

std::optional<std::string> BWStationsViewController::createPlaylistWithName(const std::string& name, bool includesAll,
                                                                           const std::vector<std::string>& podcastUuids) {
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  std::optional<std::string> uuid;
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
    station.setTitle(name);
    station.setAutomatic(true);
    station.setIncludesAllPodcasts(includesAll);
    // Without identifiers the station's podcasts are left untouched, which is the path for a
    // cancelled choice and for an empty library.
    if (!podcastUuids.empty()) {
      // The podcasts are fetched in the context that does the writing, in the library's current
      // sort order. Identifiers that match nothing drop out, and a failed fetch gives an empty
      // list.
      plat::objectgraph::FetchRequest request(BWPodcast::kEntityName);
      request.predicate = PredicateBWAdditions::format("%K in %@", {"uuid", podcastUuids});
      request.sortDescriptors = BWLibrary::currentPodcastSortDescriptors();
      std::vector<BWPodcast> podcasts;
      if (auto found = ctx->fetchObjects(request); found.ok())
        for (const auto& o : *found) podcasts.emplace_back(o);
      station.setPodcasts(podcasts);
    }
    // Its permanent id comes with the save.
    uuid = station.uuid();
  });
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
  if (uuid) selectItemWithUuid(uuid, false);
  return uuid;
}

// ---- Refreshing ----

void BWStationsViewController::refresh() {
  if (isRefreshing()) {
    RW_LOG("attempting to refresh station list while already refreshing");
    return;
  }
  // Shows the refreshing state at once, without waiting for the first feed to report.
  feedUpdateDidStart();
  std::weak_ptr<plat::ui::ViewController> weak = self();
  BWFeedUpdateManager::sharedInstance().updateAllPodcasts([weak](size_t started) {
    plat::SerialQueue::main()->async([weak, started] {
      auto s = weak.lock();
      // When no feed was started and none is still updating, nothing is left to announce an end,
      // so the state is reset here. With none started but two still running from before, it stays
      // on until feedUpdateDidComplete.
      if (s && started == 0 && BWBaseFeedManager::updatingCount() == 0)
        static_cast<BWStationsViewController&>(*s).setRefreshing(false);
    });
  });
}

void BWStationsViewController::feedUpdateDidStart() { setRefreshing(true); }

void BWStationsViewController::feedUpdateDidComplete() {
  std::weak_ptr<plat::ui::ViewController> weak = self();
  // The feeds are done, but the stations' contents still have to be worked out from them. The
  // refreshing state lasts until that has finished too, and the new date is set just before it
  // ends.
  BWPlaylistQueryManager::sharedInstance().updateAllPlaylistsWithCompletion([weak] {
    plat::SerialQueue::main()->async([weak] {
      auto s = std::static_pointer_cast<BWStationsViewController>(weak.lock());
      if (!s) return;
      s->setAttributedTitleForRefreshControl(s->attributedTitleForRefreshControl());
      s->setRefreshing(false);
    });
  });
}

void BWStationsViewController::setRefreshing(bool refreshing) {
  // Start notifications can come one after another during an update; the repeats stop here.
  if (refreshing == isRefreshing()) return;
  // The base class stores the state first, because both updates below read it back through
  // isRefreshing.
  BWBasePodcastListViewController::setRefreshing(refreshing);
  updateEditButton();
  updateNewStationCell();
}

void BWStationsViewController::updateNewStationCell() {
  if (!isViewLoaded()) return;
  // There is no cell while the row is off screen or absent. Nothing is lost then, as cellForRow
  // sets the state when it next supplies the cell.
  if (auto cell = std::dynamic_pointer_cast<BWTableViewCell>(tableView().cellForRow({0, 0})))
    cell->setEnabled(!isRefreshing());
}

plat::text::AttributedString BWStationsViewController::attributedTitleForRefreshControl() const {
  auto text = BWLibrary::sharedInstance().lastUpdatedDateString();
  // With no date of a last update, the title is empty.
  if (!text) return {};
  return RefreshControlBWAdditions::attributedTitle(*text);
}

// ---- Results ----

void BWStationsViewController::controllerDidChangeObject(FRC& controller, const ObjectRef& object,
                                                         std::optional<plat::objectgraph::IndexPath> indexPath,
                                                         plat::objectgraph::ResultsChangeType type,
                                                         std::optional<plat::objectgraph::IndexPath> newIndexPath) {
  // The controller's one section is the table's section 1.
  if (indexPath && indexPath->section == 0) indexPath->section = 1;
  // Both paths are optional, as an insertion has no old path and a deletion no new one. An
  // insertion at row 0 of the results reaches the base class as row 0 of section 1.
  if (newIndexPath && newIndexPath->section == 0) newIndexPath->section = 1;
  BWBasePodcastListViewController::controllerDidChangeObject(controller, object, indexPath, type, newIndexPath);
}

void BWStationsViewController::controllerDidChangeContent(FRC& controller) {
  BWBasePodcastListViewController::controllerDidChangeContent(controller);
  // Runs after the base class has handled the end of the changes: it may end editing and so reload
  // section 0, which should not fall in the middle of a batch of row updates.
  updateEditButton();
}
