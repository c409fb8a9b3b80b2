/*
 * Shows a station's podcasts as rows, one settings object each, and lets a person play, reorder,
 * delete and mark them. Only makeForPlaylist attaches the feed, reachability and query observers;
 * restore gives a bare screen that gets its station uuid in decodeRestorableState. Data is read
 * inside blocks of the main queue context, while regeneration runs on the private context, and
 * results return to the main queue through weak references. Normally the list holds the visible
 * podcasts that have episodes; editing switches it to the station's whole list, which moveRow
 * relies on. Edits run in saving blocks, mostly followed by a regeneration.
 */
#include "podcasts/Source/Classes/View Controllers/BWPlaylistGroupByPodcastListViewController.h"

#include <algorithm>

#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/StateRestoration.h"
#include "platform/ui/TransitionCoordinator.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWFeedUpdateManager.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWManagedObjectContext.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/FRC/BWAllPropertyChangesQueryObserver.h"
#include "podcasts/Source/Classes/Database/FRC/BWUuidQueryObserver.h"
#include "podcasts/Source/Classes/Database/Feed/BWBaseFeedManager.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"
#include "podcasts/Source/Classes/Extensions/BarButtonItemBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/RefreshControlBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Utility/BWPlaylistUtil.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionFactory.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSelectPodcastListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSettingsUpcomingViewController.h"
#include "podcasts/Source/Classes/Views/BWStationGroupByTableViewCell.h"

PLAT_UI_REGISTER_CLASS(BWPlaylistGroupByPodcastListViewController, "BWListViewController");

using Ops = ManagedObjectContextBWAdditions;
using Screen = BWPlaylistGroupByPodcastListViewController;

namespace {

// The value itself does not matter: initialising it runs the lambda during static initialisation,
// so the class is registered before any restoration asks for it. The identifier path is ignored
// and only the saved state goes on to restore().
const bool kRestorable = [] {
  plat::ui::StateRestoration::registerRestorationClass(
      Screen::kRestorationIdentifier,
      [](const std::vector<std::string>&, const plat::ValueRef& state) -> plat::ui::ViewControllerRef {
        return Screen::restore(state);
      });
  return true;
}();

// The pools of the screen's work off the main queue: the regeneration's
// default one and the preview's play, which a person waits for.
plat::ConcurrentQueue& pool(bool high) {
  // Both queues are made on the first call, whichever is asked for. The pointers are allocated and
  // never deleted, so work still running at process exit cannot meet a destroyed queue.
  static auto* normal = new std::shared_ptr<plat::ConcurrentQueue>(
      plat::ConcurrentQueue::create("BWPlaylistGroupByPodcastListViewController.default"));
  static auto* urgent = new std::shared_ptr<plat::ConcurrentQueue>(
      plat::ConcurrentQueue::create("BWPlaylistGroupByPodcastListViewController.high"));
  return high ? **urgent : **normal;
}

// Ascending by sortOrder. The list and the uuid observer both use it, so the two see the rows in
// the same order.
std::vector<plat::objectgraph::SortDescriptor> rowOrder() { return {{"sortOrder", true}}; }

// The cast is unchecked: pass only weak pointers taken from a Screen. A screen that has gone gives
// null, which callers test before use. Call it on the main queue, because the returned pointer may
// turn out to be the last one.
std::shared_ptr<Screen> screenOf(const std::weak_ptr<plat::ui::ViewController>& weak) {
  return std::static_pointer_cast<Screen>(weak.lock());
}

}  // namespace

// Reachability holds its observers shared and may call from any thread: this
// one reaches the screen weakly, on the main queue.
class BWPlaylistGroupByPodcastListViewController::Relay : public BWReachabilityObserver {
 public:
  void reachabilityChangedFrom(bool, bool) override {
    // The weak pointer is copied into the block, so the block does not depend on the relay still
    // being there when the main queue reaches it.
    plat::SerialQueue::main()->async([weak = screen] {
      if (auto s = screenOf(weak)) s->reachabilityChanged();
    });
  }
  std::weak_ptr<plat::ui::ViewController> screen;
};

BWPlaylistGroupByPodcastListViewController::BWPlaylistGroupByPodcastListViewController() : Layout() {}

BWPlaylistGroupByPodcastListViewController::BWPlaylistGroupByPodcastListViewController(const std::string& playlistUuid)
    : Layout(BWPodcastPlaylistSettings::kEntityName, stationPodcastPredicateForPlaylist(playlistUuid),
                           rowOrder()),
      playlistUuid_(playlistUuid) {}

// Tokens and the relay exist only on screens from makeForPlaylist, and ownPreviewing_ only once
// the view has loaded. The relay has to be removed by hand because Reachability shares ownership
// of it and would go on calling it.
BWPlaylistGroupByPodcastListViewController::~BWPlaylistGroupByPodcastListViewController() {
  for (auto t : tokens_) plat::LocalNotificationCenter::shared().removeObserver(t);
  if (relay_) BWReachability::sharedInstance().removeObserver(relay_);
  if (ownPreviewing_) ownPreviewing_->unregister();
}

// The way to get a working screen: the constructor only sets up the query, and the observers are
// attached here, once there is a finished object to refer to weakly. An unknown uuid still gives a
// screen, but without a title; viewDidAppear then pops it.
std::shared_ptr<Screen> BWPlaylistGroupByPodcastListViewController::makeForPlaylist(const std::string& playlistUuid) {
  auto screen = plat::ui::ViewController::make<Screen>(playlistUuid);
  screen->setRestorationIdentifier(kRestorationIdentifier);
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid)) screen->setTitle(p.title());
  });
  // Neither handler looks at what the notification carries, so an update of a feed outside this
  // station also disables the edit buttons until the end notification has been handled.
  screen->observeFeeds(BWBaseFeedManager::kDidEndUpdatingAllFeedsNotification, &Screen::feedUpdateDidComplete);
  screen->observeFeeds(BWBaseFeedManager::kDidStartUpdatingFeedNotification, &Screen::feedUpdateDidStart);
  screen->relay_ = std::make_shared<Relay>();
  // Set before addObserver: from that call on, another thread may read this pointer through
  // reachabilityChangedFrom.
  screen->relay_->screen = screen->self();
  BWReachability::sharedInstance().addObserver(screen->relay_);
  // viewDidLoad and viewDidAppear test this flag before they start their query observers, so a
  // screen from restore(), which does not come through here, starts none.
  screen->observing_ = true;
  return screen;
}

std::shared_ptr<Screen> BWPlaylistGroupByPodcastListViewController::restore(const plat::ValueRef&) {
  return plat::ui::ViewController::make<Screen>();
}

// The rows outside editing: this station's settings that are visible and have at least one
// episode. A podcast with 0 episodes, or with visible = 0, drops out of the list but stays in the
// station.
plat::objectgraph::PredicateRef BWPlaylistGroupByPodcastListViewController::stationPodcastPredicateForPlaylist(
    const std::string& playlistUuid) {
  return PredicateBWAdditions::format("episodes.@count != 0 && %K = %@ && %K = 1",
                                      {"playlist.uuid", playlistUuid, "visible"});
}

// The rows while editing: every settings object of the station, without the episode and visibility
// conditions, so empty and hidden podcasts can be moved and deleted as well.
plat::objectgraph::PredicateRef BWPlaylistGroupByPodcastListViewController::allPodcastsPredicateForPlaylist(
    const std::string& playlistUuid) {
  return PredicateBWAdditions::format("%K = %@", {"playlist.uuid", playlistUuid});
}

// The centre may call on any thread; the screen works on the main one.
void BWPlaylistGroupByPodcastListViewController::observeFeeds(const char* name, void (Screen::*handler)()) {
  std::weak_ptr<plat::ui::ViewController> weak = self();
  tokens_.push_back(plat::LocalNotificationCenter::shared().addObserver(
      name, [weak, handler](const std::string&, const plat::ValueRef&) {
        plat::SerialQueue::main()->async([weak, handler] {
          if (auto screen = screenOf(weak)) ((*screen).*handler)();
        });
      }));
}

// ---- Rows ----

int64_t BWPlaylistGroupByPodcastListViewController::numberOfRows(plat::ui::TableView& table, int64_t section) {
  // A screen from the plain initialiser has no query behind it, so it answers 0 itself until it
  // has a station.
  if (playlistUuid_.empty()) return 0;
  return BWListViewController::numberOfRows(table, section);
}

std::string BWPlaylistGroupByPodcastListViewController::reuseIdentifierForRow(const IndexPath&) {
  return kCellIdentifier;
}

std::shared_ptr<plat::ui::TableViewCell> BWPlaylistGroupByPodcastListViewController::newCellInstanceWithReuseIdentifier(
    const std::string& identifier) {
  auto cell = plat::ui::View::make<BWStationGroupByTableViewCell>(plat::ui::TableViewCellStyle::kDefault, identifier);
  cell->init();
  return cell;
}

std::optional<double> BWPlaylistGroupByPodcastListViewController::heightForRow(plat::ui::TableView&, const IndexPath&) {
  return BWStationGroupByTableViewCell::rowHeightForContentWidth(view()->bounds().size.width);
}

// Fills a cell from its settings object. A cell of another type, or a row without a managed
// object, is left untouched; a podcast without a uuid leaves the old contents in place but still
// gets the info button block.
void BWPlaylistGroupByPodcastListViewController::configureCell(plat::ui::TableViewCell& cell,
                                                               const BWResultsObject& object, const IndexPath& path) {
  auto* row = dynamic_cast<BWStationGroupByTableViewCell*>(&cell);
  if (!row || !object.managedObject()) return;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    BWPodcastPlaylistSettings settings(object.managedObject());
    BWPodcast podcast = settings.podcast();
    const std::string uuid = podcast ? podcast.uuid() : std::string();
    if (uuid.empty()) return;
    // The artwork is requested at the size that fits the table's current width, so a cell must be
    // configured again after the width changes; the reload in viewWillTransitionToSize brings that
    // about.
    const auto size = BWPodcastBaseTableViewCell::imageSizeForViewWidth(tableView().frame().size.width);
    row->sourceImageView()->setImage(BWPodcast::artworkForPodcastUuid(uuid, size.width, size.height));
    row->setEnabled(true);
    row->setNetworkIsReachable(BWReachability::sharedInstance().isReachable());
    row->updateWithSettings(settings);
  });
  std::weak_ptr<plat::ui::ViewController> weak = self();
  // The block keeps the path given here, and configuring the cell again replaces it. The weak
  // reference avoids a cycle, since the screen's view owns the table and the table its cells.
  row->setInfoButtonBlock([weak, path] {
    if (auto screen = screenOf(weak)) screen->_showDetailViewControllerForIndexPath(path, true);
  });
}

std::optional<std::optional<plat::ui::IndexPath>> BWPlaylistGroupByPodcastListViewController::willSelectRow(
    plat::ui::TableView& table, const IndexPath& path) {
  auto cell = std::dynamic_pointer_cast<BWTableViewCell>(table.cellForRow(path));
  // The outer optional is set and the inner one empty: this answers "select no row", where an
  // empty outer optional would mean no answer at all.
  if (cell && !cell->isEnabled()) return std::optional<IndexPath>();
  return BWListViewController::willSelectRow(table, path);
}

// Playing a row plays the whole station and passes the row's first episode along with it. If the
// podcast has no episodes, first stays empty and the player gets the station alone.
void BWPlaylistGroupByPodcastListViewController::selectedItemAtIndexPath(const IndexPath& path) {
  std::optional<std::string> first;
  const BWResultsObject object = objectAtIndexPath(path);
  if (!object.managedObject()) return;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  // Only the uuid string leaves the block. The episodes belong to the context and must not be used
  // outside its queue.
  ctx->performAndWait([&] {
    const auto episodes = BWPodcastPlaylistSettings(object.managedObject()).episodes();
    if (!episodes.empty()) first = episodes.front().uuid();
  });
  BWEpisodeActionFactory::player().playPlaylistUuid(playlistUuid_, first);
}

void BWPlaylistGroupByPodcastListViewController::configureAllVisibleCells() {
  if (!isViewLoaded()) return;
  auto& table = tableView();
  for (const auto& path : table.indexPathsForVisibleRows())
    if (auto cell = table.cellForRow(path)) configureCell(*cell, objectAtIndexPath(path), path);
}

// ---- Bars and footer ----

BWListViewController::Items BWPlaylistGroupByPodcastListViewController::editingToolbarItems() {
  return BarButtonItemBWAdditions::flexiblySpacedBarButtonItems(
      {markButtonItem(), saveButtonItem(), deleteButtonItem()});
}

// Built on the first call and kept, so its size comes from the table's bounds at that moment. The
// const_cast is there because a const getter has to create the button and place it.
plat::ui::ViewRef BWPlaylistGroupByPodcastListViewController::footerView() const {
  if (!footer_) {
    auto* self = const_cast<Screen*>(this);
    auto& button = self->downloadButton();
    const auto bounds = self->tableView().bounds();
    footer_ = makeDownloadFooter(
        plat::image::makeRect(bounds.origin.x, bounds.origin.y, bounds.size.width, kFooterHeight), button);
    auto frame = button->frame();
    // Centres the button: with a table 320 wide and a button 200 wide, x is (320 - 200) / 2 = 60
    // from the left edge.
    frame.origin.x = bounds.origin.x + (bounds.size.width - frame.size.width) / 2;
    frame.origin.y = kFooterButtonTop;
    button->setFrame(frame);
  }
  return footer_;
}

// ---- The podcast's episodes and previews ----

std::shared_ptr<plat::ui::ViewController> BWPlaylistGroupByPodcastListViewController::episodeListForSettings(
    const std::string& settingsUuid) {
  return plat::ui::ViewController::make<BWPlaylistSettingsUpcomingViewController>(settingsUuid);
}

// The one place that turns a row into its episode screen; the info button, the preview and the
// preview's commit all come through it. It gives null without a path or a managed object, and
// callers take that as "do nothing".
std::shared_ptr<plat::ui::ViewController> BWPlaylistGroupByPodcastListViewController::_detailViewControllerForIndexPath(
    const std::optional<IndexPath>& path) {
  if (!path) return nullptr;
  const BWResultsObject object = objectAtIndexPath(*path);
  if (!object.managedObject()) return nullptr;
  std::string uuid;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] { uuid = BWPodcastPlaylistSettings(object.managedObject()).uuid(); });
  auto detail = episodeListForSettings(uuid);
  detail->setTitle(RWLocalization::string("Episodes Header"));
  return detail;
}

void BWPlaylistGroupByPodcastListViewController::_showDetailViewControllerForIndexPath(const IndexPath& path,
                                                                                       bool animated) {
  auto detail = _detailViewControllerForIndexPath(path);
  if (!detail) return;
  if (auto* nav = navigationController()) nav->pushViewController(detail, animated);
}

std::shared_ptr<plat::ui::ViewController> BWPlaylistGroupByPodcastListViewController::previewingViewControllerForLocation(
    plat::ui::PreviewingContext&, plat::image::Point location) {
  const auto path = tableView().indexPathForRowAtPoint(location);
  auto detail = _detailViewControllerForIndexPath(path);
  // Remembered only when there is something to preview, so a press outside the rows does not
  // replace the path that a commit would use.
  if (detail) previewIndexPath_ = path;
  return detail;
}

// The previewed controller is not pushed. A new one is built from the remembered path, without
// animation, and the path is then cleared so that a second commit does nothing.
void BWPlaylistGroupByPodcastListViewController::previewingCommitViewController(
    plat::ui::PreviewingContext&, const std::shared_ptr<plat::ui::ViewController>&) {
  if (!previewIndexPath_) return;
  const IndexPath path = *previewIndexPath_;
  _showDetailViewControllerForIndexPath(path, false);
  previewIndexPath_.reset();
}

std::vector<plat::ui::PreviewAction> BWPlaylistGroupByPodcastListViewController::previewActionItems() {
  if (!hasItems()) return {};
  std::weak_ptr<plat::ui::ViewController> weak = self();
  plat::ui::PreviewAction play{RWLocalization::string("Play"), plat::ui::PreviewAction::Style::kDefault,
                               [weak](const plat::ui::PreviewAction&, plat::ui::ViewController&) {
                                 auto screen = screenOf(weak);
                                 if (!screen) return;
                                 // The process's player is made here, on the main queue, if it is not yet.
                                 BWEpisodeActionFactory::player();
                                 // The captures are evaluated here on the main queue, after the
                                 // line above has made sure of the player. The worker gets the
                                 // player and a copy of the uuid and does not touch the screen.
                                 pool(true).async([player = BWPlayerController::sharedInstance(),
                                                   uuid = screen->playlistUuid()] {
                                   if (player) player->playPlaylistUuid(uuid, std::nullopt);
                                 });
                               }};
  return {play};
}

// ---- View ----

void BWPlaylistGroupByPodcastListViewController::viewDidLoad() {
  BWListViewController::viewDidLoad();
  std::optional<double> updated;
  std::string message;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    // Date and message are copied out of the context's block and applied to the views after it. If
    // the station is not found, the list keeps its default message and the refresh control gets no
    // date.
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_)) {
      updated = updatedDateOf(p);
      message = BWPlaylistUtil::stringForEmptyMessage(p);
    }
  });
  if (!message.empty()) setEmptyListMessage(message);

  // Kept in a member as well as in the table, because updateEditingState takes it off the table
  // while editing and needs it again afterwards.
  refreshControl_ = plat::ui::View::make<plat::ui::RefreshControl>();
  refreshControl_->beginRefreshing();
  refreshControl_->endRefreshing();
  std::weak_ptr<plat::ui::ViewController> weak = self();
  refreshControl_->addTarget(this, "refreshPlaylist:", [weak](plat::ui::Control&) {
    if (auto screen = screenOf(weak)) screen->refreshPlaylist();
  }, plat::ui::controlevent::kValueChanged);
  RefreshControlBWAdditions::setLastRefreshDate(*refreshControl_, updated);
  tableView().setRefreshControl(refreshControl_);

  tableView().setRowHeight(BWStationGroupByTableViewCell::rowHeightForContentWidth(view()->bounds().size.width));
  setDownloadButtonEnabled(true);
  // For a restored screen this is skipped, as the flag is not set on it.
  if (observing_) addUUIDQueryObserver();
  ownPreviewing_ = plat::ui::PreviewingContext::registerForPreviewing(
      std::dynamic_pointer_cast<plat::ui::PreviewingDelegate>(self()), tableView());
}

// Watches the same rows as the list outside editing and reloads the table when they change. The
// reload is queued on the main queue and checks the view again, since the screen may be gone by
// the time it runs.
void BWPlaylistGroupByPodcastListViewController::addUUIDQueryObserver() {
  uuidQueryObserver_ = BWBaseQueryObserver::create<BWUuidQueryObserver>(
      BWPodcastPlaylistSettings::kEntityName, stationPodcastPredicateForPlaylist(playlistUuid_), rowOrder());
  std::weak_ptr<plat::ui::ViewController> weak = self();
  uuidQueryObserver_->addResultsChangedHandler([weak](const auto&, const auto&) {
    plat::SerialQueue::main()->async([weak] {
      if (auto screen = screenOf(weak); screen && screen->isViewLoaded()) screen->tableView().reloadData();
    });
  });
  uuidQueryObserver_->startObserving();
}

void BWPlaylistGroupByPodcastListViewController::viewDidAppear(bool animated) {
  BWListViewController::viewDidAppear(animated);
  // Sets up the download observer once: later appearances find downloadedQuery_ set and stop here.
  // If the station is missing the member stays empty, so the next appearance checks again.
  if (downloadedQuery_ || !observing_) return;
  bool exists = false;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] { exists = bool(BWPlaylist::playlistForUuid(*ctx, playlistUuid_)); });
  if (!exists) {
    // The station went before the screen first appeared.
    if (auto* nav = navigationController()) nav->popViewController(true);
    return;
  }
  downloadedQuery_ = BWBaseQueryObserver::create<BWAllPropertyChangesQueryObserver>(
      BWPlaylist::kEntityName, PredicateBWAdditions::format("%K == %@", {"uuid", playlistUuid_}));
  std::weak_ptr<plat::ui::ViewController> weak = self();
  downloadedQuery_->addResultsChangedHandler([weak](const std::optional<BWBaseQueryObserver::Objects>& results) {
    if (!results || results->empty()) return;
    BWPlaylist p(results->back());
    // Computed inside the handler, where the station object may be read; only the bool crosses to
    // the main queue. With 3 of 5 episodes downloaded it is true, with 5 of 5 false, and for a
    // station without episodes also false.
    const bool available = p.downloadedCount() < int64_t(p.episodes().size());
    plat::SerialQueue::main()->async([weak, available] {
      if (auto screen = screenOf(weak)) screen->setDownloadsAvailable(available);
    });
  });
  downloadedQuery_->startObserving();
}

void BWPlaylistGroupByPodcastListViewController::viewWillTransitionToSize(plat::image::Size size,
                                                                          plat::ui::TransitionCoordinator& coordinator) {
  BWListViewController::viewWillTransitionToSize(size, coordinator);
  std::weak_ptr<plat::ui::ViewController> weak = self();
  // Row heights and artwork depend on the width, so the rows are reloaded as part of the
  // rotation's animation, when heightForRow can measure the new width.
  coordinator.animateAlongside([weak](plat::ui::TransitionCoordinator&) {
    if (auto screen = screenOf(weak); screen && screen->isViewLoaded()) screen->tableView().reloadData();
  });
}

// The height is worked out afresh from the cell class, and the reload makes the table ask for each
// row again, so visible cells do not keep the old text size.
void BWPlaylistGroupByPodcastListViewController::contentSizeCategoryDidChange() {
  if (!isViewLoaded()) return;
  view()->setNeedsLayout();
  tableView().setRowHeight(BWStationGroupByTableViewCell::rowHeightForContentWidth(view()->bounds().size.width));
  tableView().reloadData();
}

void BWPlaylistGroupByPodcastListViewController::reachabilityChanged() {
  // The reload sends visible rows through configureCell, which hands the new network state to each
  // cell.
  if (isViewLoaded()) tableView().reloadData();
}

// ---- Refresh ----

void BWPlaylistGroupByPodcastListViewController::refreshPlaylist() {
  feedUpdateDidStart();
  std::weak_ptr<plat::ui::ViewController> weak = self();
  updateStationFeeds(playlistUuid_, [weak] {
    if (auto screen = screenOf(weak)) screen->endRefreshing();
  });
}

void BWPlaylistGroupByPodcastListViewController::feedUpdateDidStart() {
  enableEditButtons(false);
  isRefreshing_ = true;
}

void BWPlaylistGroupByPodcastListViewController::feedUpdateDidComplete() {
  std::weak_ptr<plat::ui::ViewController> weak = self();
  // Regenerates first and ends the refresh only in the callback, so the edit buttons stay off
  // while the station is being rebuilt.
  regenerateStation(playlistUuid_, [weak](std::optional<double> date) {
    auto screen = screenOf(weak);
    if (!screen) return;
    if (screen->isViewLoaded())
      if (auto control = screen->tableView().refreshControl())
        RefreshControlBWAdditions::setLastRefreshDate(*control, date);
    screen->endRefreshing();
  });
}

// Leaves the busy state, whoever started it. It can run without a loaded view, when there is no
// refresh control yet, and calling it twice does no harm.
void BWPlaylistGroupByPodcastListViewController::endRefreshing() {
  if (refreshControl_) refreshControl_->endRefreshing();
  enableEditButtons(true);
  isRefreshing_ = false;
}

// ---- Settings and regeneration ----

bool BWPlaylistGroupByPodcastListViewController::stationHasSettings() {
  bool any = false;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_)) any = !p.settings().empty();
  });
  return any;
}

void BWPlaylistGroupByPodcastListViewController::playlistSettingsDidChangeSetting() {
  _updatePlaylist();
  enableEditButtons(stationHasSettings());
}

// Regenerates the station in the background: the pool queues the work on the private context, and
// the title comes back on the main queue. With suppress set, the work is bracketed by the
// user-driven flag. The call returns at once, so callers must not expect new rows straight after
// it.
void BWPlaylistGroupByPodcastListViewController::_updatePlaylistSuppressUpdates(bool suppress) {
  if (playlistUuid_.empty()) return;
  std::weak_ptr<plat::ui::ViewController> weak = self();
  // Both marks and the title go through the serial main queue, so they arrive in the order they
  // were sent: flag on, title, flag off.
  auto mark = [weak](bool on) {
    plat::SerialQueue::main()->async([weak, on] {
      if (auto screen = screenOf(weak)) screen->setChangeIsUserDriven(on);
    });
  };
  // The screen is only ever touched on the main queue: off it, only
  // whether it still lives is asked.
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  pool(false).async([ctx, weak, uuid = playlistUuid_, suppress, mark] {
    ctx->perform([ctx, weak, uuid, suppress, mark] {
      if (suppress) mark(true);
      // Testing expired() instead of locking matters: a lock here could leave this queue with the
      // last reference, and the screen would then be destroyed off the main queue.
      if (!weak.expired()) {
        const bool changed = BWPlaylistQueryManager::updatePlaylist(uuid, *ctx);
        std::optional<std::string> title;
        if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, uuid)) title = p.title();
        // Saves only when the regeneration changed something, so an unchanged station causes no
        // save and no change messages to other contexts.
        if (changed) Ops::saveInCurrentBlock(*ctx);
        plat::SerialQueue::main()->async([weak, title] {
          if (auto s = screenOf(weak); s && title) s->setTitle(*title);
        });
      }
      if (suppress) mark(false);
    });
  });
}

// ---- Editing ----

void BWPlaylistGroupByPodcastListViewController::setEditing(bool editing, bool animated) {
  if (followingContainer_) {
    BWListViewController::setEditing(editing, animated);
    return;
  }
  if (editing == isEditing()) return;
  updateEditingState(editing, animated);
  if (auto d = layoutDelegate()) d->viewControllerDidChangeEditing(*this, editing, animated);
}

// The toolkit's table and list may enter editing through setEditing again:
// nothing of this change travels back to the container.
void BWPlaylistGroupByPodcastListViewController::updateEditingState(bool editing, bool animated) {
  // The old value is restored at the end instead of false, so a nested call does not clear the
  // flag for the outer one.
  const bool was = followingContainer_;
  followingContainer_ = true;
  BWListViewController::setEditing(editing, animated);
  if (isViewLoaded()) {
    // Takes pull to refresh away while editing, so a refresh cannot be started by hand during a
    // reorder, and puts the same control back afterwards.
    tableView().setRefreshControl(editing ? nullptr : refreshControl_);
    // Swiping a row also enters editing, but there the query is left alone: changing it could
    // shift the rows under the swiped one. Full editing switches to all of the station's podcasts.
    if (!inSwipeToDeleteMode())
      refetchWithPredicate(editing ? allPodcastsPredicateForPlaylist(playlistUuid_)
                                   : stationPodcastPredicateForPlaylist(playlistUuid_));
    configureAllVisibleCells();
    if (auto footer = tableView().tableFooterView()) footer->setHidden(editing);
    tableView().setEditing(editing, true);
  }
  refreshBarButtons();
  settingsButtonItem()->setEnabled(!editing);
  followingContainer_ = was;
}

void BWPlaylistGroupByPodcastListViewController::transitionToState(int64_t state, bool animated) {
  // Read before the base call. If the screen was editing, the mode is applied again afterwards
  // without animation, and with followingContainer_ set so that the layout delegate hears nothing
  // of it.
  const bool editing = isEditing();
  BWListViewController::transitionToState(state, animated);
  if (editing) {
    const bool was = followingContainer_;
    followingContainer_ = true;
    BWListViewController::setEditing(true, false);
    followingContainer_ = was;
  }
  enableEditButtons(stationHasSettings());
}

// The answer depends on the station and not on the row: if the station has any episode, every row
// can be deleted, even one whose own podcast has none.
std::optional<plat::ui::TableViewCellEditingStyle> BWPlaylistGroupByPodcastListViewController::editingStyleForRow(
    plat::ui::TableView&, const IndexPath&) {
  bool hasEpisodes = false;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_)) hasEpisodes = !p.episodes().empty();
    // Asking for a style can therefore write: whatever is pending on the main context is saved
    // here, whoever changed it.
    if (ctx->hasChanges()) Ops::saveInCurrentBlock(*ctx);
  });
  return hasEpisodes ? plat::ui::TableViewCellEditingStyle::kDelete : plat::ui::TableViewCellEditingStyle::kNone;
}

void BWPlaylistGroupByPodcastListViewController::commitEditing(plat::ui::TableView&,
                                                               plat::ui::TableViewCellEditingStyle style,
                                                               const IndexPath& path) {
  if (style != plat::ui::TableViewCellEditingStyle::kDelete) return;
  const BWResultsObject object = objectAtIndexPath(path);
  // Held over the whole save, which is synchronous, so result callbacks arriving during it see the
  // change as the user's own.
  setChangeIsUserDriven(true);
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, playlistUuid_);
    if (!station || !object.managedObject()) return;
    BWPodcastPlaylistSettings settings(object.managedObject());
    // With one podcast taken out, the station can no longer stand for all podcasts, so that
    // setting is switched off along with the removal.
    station.setIncludesAllPodcasts(false);
    station.removePodcastEpisodes(settings.podcast(), false);
    BWPlaylistQueryManager::updatePlaylist(playlistUuid_, *ctx);
  });
  setChangeIsUserDriven(false);
}

void BWPlaylistGroupByPodcastListViewController::moveRow(plat::ui::TableView&, const IndexPath& from,
                                                         const IndexPath& to) {
  setChangeIsUserDriven(true);
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, playlistUuid_);
    if (!station) return;
    // The rows' numbers index the station's ordered relation itself.
    auto settings = station.object()->toMany("settings");
    // Paths come from the table and may be older than the relation, so both ends are checked; a
    // row outside it leaves the order unchanged.
    if (from.row < 0 || to.row < 0 || size_t(from.row) >= settings.size() || size_t(to.row) >= settings.size())
      return;
    auto moved = settings[size_t(from.row)];
    settings.erase(settings.begin() + from.row);
    // The target counts positions after the removal. Moving row 0 to 2 in A B C D first gives B C
    // D, then B C A D; moving row 3 to 1 gives A D B C.
    settings.insert(settings.begin() + to.row, moved);
    station.object()->setToMany("settings", settings);
    station.setInt64("containerOrder", 2);
    station.setNeedsUpdate(true);
    BWPlaylistQueryManager::updatePlaylist(playlistUuid_, *ctx);
  });
  setChangeIsUserDriven(false);
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
}

// Collects the episode uuids of the given rows inside one block on ctx, then runs the caller's
// block after it has ended, so that block can open its own. Strings are passed because they stay
// valid outside the context. Without paths the block is not called; rows without an object are
// skipped.
void BWPlaylistGroupByPodcastListViewController::_modifyEpisodesForSettingsWithBlock(
    const std::function<void(const std::vector<std::string>&)>& block, const std::vector<IndexPath>& paths,
    BWManagedObjectContext& ctx) {
  if (paths.empty()) return;
  std::vector<std::string> uuids;
  Ops::performBlockAndWaitWithSave(ctx, [&] {
    for (const auto& path : paths) {
      const BWResultsObject object = objectAtIndexPath(path);
      if (!object.managedObject()) continue;
      BWPodcastPlaylistSettings settings(object.managedObject());
      for (const BWEpisode& e : settings.episodes()) uuids.push_back(e.uuid());
    }
  });
  block(uuids);
}

void BWPlaylistGroupByPodcastListViewController::markSelectedItems(bool played) {
  // The view check comes first because without a view there can be no selection. The loop below
  // touches the table only for these paths, so it too runs only with a loaded view.
  const auto paths = isViewLoaded() ? tableView().indexPathsForSelectedRows() : std::vector<IndexPath>{};
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  _modifyEpisodesForSettingsWithBlock(
      [&](const std::vector<std::string>& uuids) {
        Ops::performBlockAndWaitWithSave(*ctx, [&] {
          for (const auto& uuid : uuids)
            if (BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid)) e.setPlayed(played, !played, 1);
          if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_)) p.setNeedsUpdate(true);
        });
      },
      paths, *ctx);
  for (const auto& path : paths) {
    tableView().deselectRow(path, false);
    if (auto cell = tableView().cellForRow(path)) configureCell(*cell, objectAtIndexPath(path), path);
  }
  updateMarkButtonsAndTitle();
}

void BWPlaylistGroupByPodcastListViewController::markSelectedItemsAsSaved(bool saved) {
  const auto paths = isViewLoaded() ? tableView().indexPathsForSelectedRows() : std::vector<IndexPath>{};
  // Works on the copied paths, so clearing the selection first does not lose the rows whose
  // episodes are marked next.
  for (const auto& path : paths) tableView().deselectRow(path, false);
  _modifyEpisodesForSettingsWithBlock(
      [saved](const std::vector<std::string>& uuids) { BWLibrary::sharedInstance().markAsSaved(saved, uuids); },
      paths, *BWLibrary::sharedInstance().mainQueueContext());
  updateMarkButtonsAndTitle();
}

void BWPlaylistGroupByPodcastListViewController::controllerDidChangeContent(BWResultsController& controller) {
  BWListViewController::controllerDidChangeContent(controller);
  updateMarkButtonsAndTitle();
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  // Runs later on the private queue and takes the uuid by value, so it still works if the screen
  // has gone by then.
  ctx->perform([ctx, uuid = playlistUuid_] {
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, uuid)) p.recalculateEpisodeCounts();
  });
}

void BWPlaylistGroupByPodcastListViewController::deleteStation() {
  // Popped before the deletion, so the screen is already leaving when the save empties its list.
  if (auto* nav = navigationController()) nav->popViewController(true);
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  const bool saved = Ops::performBlockAndWaitWithSave(*ctx, [&] {
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_)) BWPlaylist::deletePlaylist(*ctx, p);
  });
  // After the save: a sync between the two would clear the flag without the deletion.
  if (saved) BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
}

void BWPlaylistGroupByPodcastListViewController::cancel() { dismiss(true, nullptr); }

void BWPlaylistGroupByPodcastListViewController::finishedAdding() {
  if (!addPodcastsViewController_) return;
  std::vector<std::string> chosen;
  // If the add screen has no set, chosen stays empty, the query matches nothing and the station is
  // left with no podcasts. The choice replaces the old list; it is not added to it.
  if (auto set = addPodcastsViewController_->podcastUuids()) chosen.assign(set->begin(), set->end());
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    std::vector<BWPodcast> podcasts;
    for (const auto& o : Ops::objectsInEntity(*ctx, BWPodcast::kEntityName,
                                              PredicateBWAdditions::format("%K in %@", {"uuid", chosen}), {}))
      podcasts.emplace_back(o);
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_)) p.setPodcasts(podcasts);
  });
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
  dismiss(true, nullptr);
  // Comes after the saving block, because the regeneration reads through the private context,
  // which sees the new podcasts only once they are saved.
  _updatePlaylist();
  updateMarkButtonsAndTitle();
}

void BWPlaylistGroupByPodcastListViewController::sourceListDidSelectItemUuid(BWBasePodcastListViewController&,
                                                                             const std::string& uuid,
                                                                             const IndexPath&) {
  // Toggles, so selecting the same podcast twice leaves the choice as it was. Nothing is stored
  // until finishedAdding.
  if (addPodcastsViewController_) addPodcastsViewController_->togglePodcastUuid(uuid);
}

// ---- Restoration ----

void BWPlaylistGroupByPodcastListViewController::encodeRestorableState(plat::Value::Dict& out) {
  out[kUuidKey] = plat::Value::string(playlistUuid_);
  BWListViewController::encodeRestorableState(out);
}

// Takes the uuid only if it is a string; otherwise the screen keeps the one it has, and with none
// numberOfRows stays at 0. It is set before the base class decodes, so the station is known by
// then.
void BWPlaylistGroupByPodcastListViewController::decodeRestorableState(const plat::ValueRef& state) {
  if (state)
    if (auto uuid = state->entry(kUuidKey); uuid && uuid->is(plat::Kind::String)) playlistUuid_ = uuid->str();
  BWListViewController::decodeRestorableState(state);
}

void BWPlaylistGroupByPodcastListViewController::describeTable(const plat::ui::TableView&,
                                                               plat::Value::Dict& out) const {
  out["playlistUuid"] = plat::Value::string(playlistUuid_);
  // Present only while a previewed row is remembered, which lasts until the preview is committed
  // or another row replaces it.
  if (previewIndexPath_) out["previewRow"] = plat::Value::int64(previewIndexPath_->row);
}
