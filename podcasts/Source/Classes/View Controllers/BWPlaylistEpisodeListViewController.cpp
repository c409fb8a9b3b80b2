/*
 * Ties a station's list to its stored playlist. Short reads run on the main-queue context and
 * finish before the caller goes on, while _updatePlaylist regenerates on the private-queue context
 * and then returns to the main queue to show the result. Blocks that may outlive the screen hold
 * it weakly and do nothing once it is gone. Feed notifications move the refresh state from start
 * to end, with a regeneration in between. Editing passes both ways between list and container, and
 * followingContainer_ stops a change that came from the container from being reported back.
 */
#include "podcasts/Source/Classes/View Controllers/BWPlaylistEpisodeListViewController.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/RefreshControl.h"
#include "podcasts/Source/Classes/Database/BWFeedUpdateManager.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/FRC/BWAllPropertyChangesQueryObserver.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/RefreshControlBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWPlaylistUtil.h"

PLAT_UI_REGISTER_CLASS(BWPlaylistEpisodeListViewController, "BWBasePlaylistEpisodeListViewController");

using Ops = ManagedObjectContextBWAdditions;

BWPlaylistEpisodeListViewController::~BWPlaylistEpisodeListViewController() {
  // A handler already queued on the main queue may still run after this; it finds its weak pointer
  // empty and does nothing.
  for (auto t : tokens_) plat::LocalNotificationCenter::shared().removeObserver(t);
}

std::shared_ptr<BWPlaylistEpisodeListViewController> BWPlaylistEpisodeListViewController::makeForPlaylist(
    const std::string& playlistUuid) {
  auto list = plat::ui::ViewController::make<BWPlaylistEpisodeListViewController>(
      predicateForPlaylistUuid(playlistUuid));
  list->setPlaylistUuid(playlistUuid);
  list->setShowsArtworkInCells(true);
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  // The block finishes before the call returns, so capturing locals by reference is sound. When no
  // playlist has this uuid, the list is still returned, with neither title nor editable state set
  // here.
  ctx->performAndWait([&] {
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid)) {
      list->setTitle(p.title());
      list->setEditable(!p.isVendoroPlaylist());
    }
  });
  return list;
}

plat::objectgraph::PredicateRef BWPlaylistEpisodeListViewController::stationPodcastPredicateForPlaylist(
    const std::string& playlistUuid) {
  // Arguments fill the format in order, key paths for %K: for uuid "abc" this reads playlist.uuid
  // = "abc" AND visible = 1.
  return PredicateBWAdditions::format("%K = %@ AND %K = 1", {"playlist.uuid", playlistUuid, "visible"});
}

// ---- Download ----

plat::ui::ViewRef BWPlaylistEpisodeListViewController::footerView() const {
  // Built on the first call and kept, so the button stays in one footer and the extra height is
  // added once.
  if (!footer_) {
    auto& button = const_cast<BWPlaylistEpisodeListViewController*>(this)->downloadButton();
    footer_ = makeDownloadFooter(button->bounds(), button);
    auto frame = footer_->frame();
    frame.size.height += kFooterExtraHeight;
    footer_->setFrame(frame);
  }
  return footer_;
}

// ---- Settings and regeneration ----

void BWPlaylistEpisodeListViewController::playlistSettingsDidChangeSetting() {
  // This only queues the regeneration. The title and settings below are read without waiting for
  // it, and its own block sets the title again later.
  _updatePlaylist();
  bool any = false;
  std::optional<std::string> title;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid())) {
      title = p.title();
      // After a settings change the edit buttons depend on per-podcast settings objects, not on
      // episodes as in viewDidLoad. A missing playlist disables them and leaves the title alone.
      any = !p.settings().empty();
    }
  });
  if (title) setTitle(*title);
  enableEditButtons(any);
}

void BWPlaylistEpisodeListViewController::_updatePlaylist() {
  if (playlistUuid().empty()) return;
  std::weak_ptr<plat::ui::ViewController> weak = self();
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  // The block runs later, so it owns a copy of the uuid and a reference to the context.
  ctx->perform([ctx, uuid = playlistUuid(), weak] {
    const bool changed = BWPlaylistQueryManager::updatePlaylist(uuid, *ctx);
    std::optional<std::string> title;
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, uuid)) title = p.title();
    // An unchanged station needs no save, but the screen below is reloaded in either case.
    if (changed) Ops::saveInCurrentBlock(*ctx);
    plat::SerialQueue::main()->async([weak, title] {
      auto screen = std::static_pointer_cast<BWPlaylistEpisodeListViewController>(weak.lock());
      if (!screen) return;
      if (title) screen->setTitle(*title);
      screen->reloadData();
    });
  });
}

// ---- View ----

void BWPlaylistEpisodeListViewController::viewDidLoad() {
  BWBasePlaylistEpisodeListViewController::viewDidLoad();
  std::optional<double> updated;
  bool hasEpisodes = false;
  std::string message;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid())) {
      updated = updatedDateOf(p);
      hasEpisodes = !p.episodes().empty();
      message = BWPlaylistUtil::stringForEmptyMessage(p);
    }
  });
  if (!message.empty()) setEmptyListMessage(message);

  refreshControl_ = plat::ui::View::make<plat::ui::RefreshControl>();
  refreshControl_->beginRefreshing();
  refreshControl_->endRefreshing();
  RefreshControlBWAdditions::setLastRefreshDate(*refreshControl_, updated);
  // The table can lose its control during editing; refreshControl_ keeps the same object so that
  // applyRefreshControlForEditing can put it back.
  tableView().setRefreshControl(refreshControl_);
  bwSetRefreshControl(refreshControl_);

  setDownloadButtonEnabled(true);
  enableEditButtons(hasEpisodes);

  if (!downloadedQuery_) {
    downloadedQuery_ = BWBaseQueryObserver::create<BWAllPropertyChangesQueryObserver>(
        BWPlaylist::kEntityName, PredicateBWAdditions::format("%K == %@", {"uuid", playlistUuid()}));
    std::weak_ptr<plat::ui::ViewController> weak = self();
    downloadedQuery_->addResultsChangedHandler([weak](const std::optional<BWBaseQueryObserver::Objects>& results) {
      auto screen = std::static_pointer_cast<BWPlaylistEpisodeListViewController>(weak.lock());
      // Absent or empty results leave the last known download state in place.
      if (!screen || !results || results->empty()) return;
      BWPlaylist p(results->back());
      // With 3 episodes, 2 downloaded gives 2 < 3 and downloads are available; 3 downloaded gives
      // 3 < 3 and they are not. An empty station gives 0 < 0, also not.
      screen->setDownloadsAvailable(p.downloadedCount() < int64_t(p.episodes().size()));
    });
    downloadedQuery_->startObserving();
  }

  observeFeeds(BWBaseFeedManager::kDidEndUpdatingAllFeedsNotification,
               &BWPlaylistEpisodeListViewController::feedUpdateDidComplete);
  observeFeeds(BWBaseFeedManager::kDidStartUpdatingFeedNotification,
               &BWPlaylistEpisodeListViewController::feedUpdateDidStart);
}

// The centre may call on any thread; the screen works on the main one.
void BWPlaylistEpisodeListViewController::observeFeeds(const char* name,
                                                       void (BWPlaylistEpisodeListViewController::*handler)()) {
  std::weak_ptr<plat::ui::ViewController> weak = self();
  tokens_.push_back(plat::LocalNotificationCenter::shared().addObserver(
      name, [weak, handler](const std::string&, const plat::ValueRef&) {
        // The handler is queued even when the post came from the main thread, so it is not run
        // inside the post. The weak pointer is locked only there, when the screen is needed.
        plat::SerialQueue::main()->async([weak, handler] {
          if (auto screen = weak.lock()) (static_cast<BWPlaylistEpisodeListViewController&>(*screen).*handler)();
        });
      }));
}

// ---- Refresh ----

void BWPlaylistEpisodeListViewController::beginRefreshing() {
  BWBasePlaylistEpisodeListViewController::beginRefreshing();
  if (auto d = layoutDelegate()) d->setEditButtonEnabled(false);
  std::weak_ptr<plat::ui::ViewController> weak = self();
  updateStationFeeds(playlistUuid(), [weak] {
    if (auto screen = std::static_pointer_cast<BWPlaylistEpisodeListViewController>(weak.lock()))
      screen->endRefreshing();
  });
}

void BWPlaylistEpisodeListViewController::feedUpdateDidStart() {
  // Calls the base version on purpose: this class's own beginRefreshing would ask for another feed
  // update in answer to a notice that one has started.
  BWBasePlaylistEpisodeListViewController::beginRefreshing();
  if (auto d = layoutDelegate()) d->setEditButtonEnabled(false);
}

void BWPlaylistEpisodeListViewController::feedUpdateDidComplete() {
  std::weak_ptr<plat::ui::ViewController> weak = self();
  // The notice covers all feeds, so this also runs for updates this list did not ask for. The date
  // is set before the refresh ends.
  regenerateStation(playlistUuid(), [weak](std::optional<double> date) {
    auto screen = std::static_pointer_cast<BWPlaylistEpisodeListViewController>(weak.lock());
    if (!screen) return;
    if (auto& control = screen->bwRefreshControl()) RefreshControlBWAdditions::setLastRefreshDate(*control, date);
    screen->endRefreshing();
  });
}

// Replaces the list's own end: the state stays at ending.
void BWPlaylistEpisodeListViewController::didEndRefreshing() {
  if (auto d = layoutDelegate()) d->setEditButtonEnabled(true);
}

// ---- Editing ----

void BWPlaylistEpisodeListViewController::applyRefreshControlForEditing(bool editing) {
  // Before the view is loaded only the settings button changes.
  if (isViewLoaded()) tableView().setRefreshControl(editing ? nullptr : refreshControl_);
  settingsButtonItem()->setEnabled(!editing);
}

void BWPlaylistEpisodeListViewController::setEditing(bool editing, bool animated) {
  BWBasePlaylistEpisodeListViewController::setEditing(editing, animated);
  applyRefreshControlForEditing(editing);
  // updateEditingState is on the stack here, so the container already knows of the change.
  if (followingContainer_) return;
  if (auto d = layoutDelegate()) d->viewControllerDidChangeEditing(*this, editing, animated);
}

// The toolkit's table and list may enter editing through setEditing again:
// nothing of this change travels back to the container.
void BWPlaylistEpisodeListViewController::updateEditingState(bool editing, bool animated) {
  // Restoring the earlier value, rather than false, keeps a nested call from clearing the flag
  // while the outer one still has steps to run.
  const bool was = followingContainer_;
  followingContainer_ = true;
  BWBasePlaylistEpisodeListViewController::setEditing(editing, animated);
  applyRefreshControlForEditing(editing);
  if (isViewLoaded()) {
    if (auto footer = tableView().tableFooterView()) footer->setHidden(editing);
    tableView().setEditing(editing, true);
  }
  refreshBarButtons();
  followingContainer_ = was;
}

void BWPlaylistEpisodeListViewController::moveRow(plat::ui::TableView& table, const IndexPath& from,
                                                  const IndexPath& to) {
  BWBasePlaylistEpisodeListViewController::moveRow(table, from, to);
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  // The station is marked in a block of its own, while the sync flag below is set without waiting
  // for it.
  ctx->perform([ctx, uuid = playlistUuid()] {
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, uuid)) p.setNeedsUpdate(true);
  });
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
}
