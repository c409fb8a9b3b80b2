/*
 * Shows the episodes of one station, or of one settings object, as rows in the order that object
 * holds them. The rows are a list of uuids, items_, and _loadItems is where they are read from the
 * library, compared with the old list and turned into table changes. Two watched fetches, the
 * episodes and the object that owns the list, only signal that something changed. Edits go to the
 * library and come back through that signal; moveRow alone updates items_ itself and mutes the
 * signal meanwhile. Rows are read on the main queue's context.
 */
#include "podcasts/Source/Classes/View Controllers/BWBasePlaylistEpisodeListViewController.h"

#include <algorithm>

#include "platform/dispatch/SerialQueue.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionFactory.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"
#include "podcasts/Source/Classes/Views/BWSectionHeaderView.h"

PLAT_UI_REGISTER_CLASS(BWBasePlaylistEpisodeListViewController, "BWEpisodeListViewController");

using plat::ui::IndexPath;
using plat::ui::TableViewRowAnimation;
using Ops = ManagedObjectContextBWAdditions;

// ---- OrderedUuids ----

BWBasePlaylistEpisodeListViewController::OrderedUuids::OrderedUuids(std::vector<std::string> uuids) {
  // A repeated uuid keeps its first place only: a, b, a becomes a, b. Each uuid therefore has
  // exactly one row.
  list_.reserve(uuids.size());
  index_.reserve(uuids.size());
  for (auto& u : uuids) append(u);
}

int64_t BWBasePlaylistEpisodeListViewController::OrderedUuids::indexOf(const std::string& uuid) const {
  auto it = index_.find(uuid);
  return it == index_.end() ? kNotFound : int64_t(it->second);
}

void BWBasePlaylistEpisodeListViewController::OrderedUuids::append(const std::string& uuid) {
  // The size before the push is the new element's position. For a uuid already present emplace
  // inserts nothing, and the list stays as it is.
  if (index_.emplace(uuid, list_.size()).second) list_.push_back(uuid);
}

void BWBasePlaylistEpisodeListViewController::OrderedUuids::insert(const std::string& uuid, size_t at) {
  if (contains(uuid)) return;
  // A position past the end means the end.
  at = std::min(at, list_.size());
  list_.insert(list_.begin() + std::ptrdiff_t(at), uuid);
  // Every element from here on has shifted. Inserting x at 1 into a, b, c gives a, x, b, c, and
  // the index is rewritten for x, b and c.
  reindexFrom(at);
}

void BWBasePlaylistEpisodeListViewController::OrderedUuids::removeAt(size_t at) {
  if (at >= list_.size()) return;
  // The index entry goes first, because its key is read from the list element erased next.
  index_.erase(list_[at]);
  list_.erase(list_.begin() + std::ptrdiff_t(at));
  reindexFrom(at);
}

void BWBasePlaylistEpisodeListViewController::OrderedUuids::reindexFrom(size_t at) {
  for (size_t i = at; i < list_.size(); ++i) index_[list_[i]] = i;
}

// ---- Creation ----

BWBasePlaylistEpisodeListViewController::BWBasePlaylistEpisodeListViewController(
    plat::objectgraph::PredicateRef predicate)
    : BWEpisodeListViewController(nullptr) {
  // Only a change signal: the rows are read from the station.
  auto episodes = BWGraphstoreResultsController::create(
      BWEpisode::kEntityName, predicate ? std::move(predicate) : PredicateBWAdditions::falsePredicate(), std::nullopt,
      BWEpisodeLockup::dependentPropertyKeys());
  // The episodes' fetch must stay child 0: watchSource and refetchSignal look it up by that
  // position.
  setCompositeResultsController(BWCompositeResultsController::controllerWithControllers({episodes}));
}

// The object graph counts a to-many relation but cannot test membership in
// one: the episodes of a station are named by uuid, and the station (or the
// settings object) itself is watched for changes of its list.
plat::objectgraph::PredicateRef BWBasePlaylistEpisodeListViewController::predicateForPlaylistUuid(
    const std::string& playlistUuid) {
  std::vector<std::string> uuids;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    // An unknown station leaves the list empty, so the predicate matches no episode.
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid))
      for (const BWEpisode& e : p.episodes()) uuids.push_back(e.uuid());
  });
  return PredicateBWAdditions::format("%K IN %@", {"uuid", uuids});
}

std::shared_ptr<BWBasePlaylistEpisodeListViewController> BWBasePlaylistEpisodeListViewController::makeWithPlaylist(
    const std::string& playlistUuid) {
  auto screen = plat::ui::ViewController::make<BWBasePlaylistEpisodeListViewController>(
      predicateForPlaylistUuid(playlistUuid));
  // Loads the rows at once, before the view exists, so the table starts from a filled list.
  screen->setPlaylistUuid(playlistUuid);
  screen->setShowsArtworkInCells(true);
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    // If the station is not found, the title and the editable flag keep the values they had.
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid)) {
      screen->setTitle(p.title());
      screen->setEditable(!p.isVendoroPlaylist());
    }
  });
  return screen;
}

void BWBasePlaylistEpisodeListViewController::setPlaylistUuid(const std::string& uuid) {
  playlistUuid_ = uuid;
  // The uuid must be stored before this call, as both the watched fetch and the rows are chosen by
  // it.
  watchSource();
  _loadItems();
}

void BWBasePlaylistEpisodeListViewController::setSettingsUuid(const std::optional<std::string>& uuid) {
  // While a settings uuid is set it takes precedence over the station; passing none returns the
  // rows to the station.
  settingsUuid_ = uuid;
  watchSource();
  _loadItems();
}

// Child 1 of the composite: the object whose list the rows are.
void BWBasePlaylistEpisodeListViewController::watchSource() {
  auto composite = compositeResultsController();
  auto episodes = composite ? composite->controllerAtIndex(0) : nullptr;
  if (!episodes) return;
  const bool settings = settingsUuid_.has_value();
  auto source = BWGraphstoreResultsController::create(
      settings ? BWPodcastPlaylistSettings::kEntityName : BWPlaylist::kEntityName,
      PredicateBWAdditions::format("%K == %@", {"uuid", settings ? *settingsUuid_ : playlistUuid_}), std::nullopt);
  // The composite is rebuilt around the existing episodes' fetch, which keeps its current
  // predicate; only the second child is new.
  setCompositeResultsController(BWCompositeResultsController::controllerWithControllers({episodes, source}));
}

// ---- Rows ----

void BWBasePlaylistEpisodeListViewController::_loadItems() {
  std::vector<std::string> uuids;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    std::vector<BWEpisode> episodes;
    // A settings uuid that finds nothing gives an empty list. It does not fall back to the
    // station.
    if (settingsUuid_) {
      if (auto s = BWPodcastPlaylistSettings::podcastPlaylistSettingsForUuid(*ctx, *settingsUuid_)) episodes = s.episodes();
    } else if (auto p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_)) {
      episodes = p.episodes();
    }
    uuids.reserve(episodes.size());
    for (const BWEpisode& e : episodes) uuids.push_back(e.uuid());
  });
  OrderedUuids fresh(std::move(uuids));
  // Neither list holds duplicates, so equal sizes with every uuid known mean the same set. Going
  // from a, b to b, a moves rows but leaves this false, and the episodes' fetch needs no new
  // predicate.
  const bool membersChanged =
      fresh.size() != items_.size() ||
      std::any_of(fresh.list().begin(), fresh.list().end(), [&](const std::string& u) { return !items_.contains(u); });
  // The same list changes nothing: no batch at all, so the table's last
  // batch stays the one that moved its rows.
  if (loaded_ && fresh == items_) {
    // Marks may have changed on the same rows, so the buttons are brought up to date even when no
    // row moves.
    if (isEditing()) updateMarkButtonsAndTitle();
    return;
  }
  if (isViewLoaded()) {
    auto& table = tableView();
    table.beginUpdates();
    // On the first load there is no old list to compare with, so null is passed and every row
    // counts as inserted.
    updateTableWithEpisodes(table, fresh, loaded_ ? &items_ : nullptr, false, 0);
    // Replaced only after the comparison above, which still needs the old list, and before the
    // batch is closed, so that rows read from then on come from the new one.
    items_ = std::move(fresh);
    table.endUpdates();
  } else {
    items_ = std::move(fresh);
  }
  loaded_ = true;
  // If the refetch reports a change, _loadItems runs once more, finds the same list and stops
  // there, so the two do not chase each other.
  if (membersChanged) refetchSignal();
  updateListStateAnimated(false);
  if (isEditing()) updateMarkButtonsAndTitle();
}

// The episodes' fetch follows the rows, after the batch that asked (a
// controller is not refetched inside its own callbacks).
void BWBasePlaylistEpisodeListViewController::refetchSignal() {
  auto composite = compositeResultsController();
  auto episodes = std::dynamic_pointer_cast<BWGraphstoreResultsController>(
      composite ? composite->controllerAtIndex(0) : nullptr);
  if (!episodes) return;
  // Built now from the current rows; the queued block uses this copy even if items_ changes before
  // it runs.
  auto predicate = PredicateBWAdditions::format("%K IN %@", {"uuid", items_.list()});
  std::weak_ptr<BWGraphstoreResultsController> weak = episodes;
  plat::SerialQueue::main()->async([weak, predicate] {
    // The fetch is held weakly: if the screen drops it before the block runs, nothing is reloaded.
    if (auto c = weak.lock()) {
      c->setPredicate(predicate);
      c->reloadData();
    }
  });
}

void BWBasePlaylistEpisodeListViewController::updateTableWithEpisodes(plat::ui::TableView& table,
                                                                      const OrderedUuids& episodes,
                                                                      const OrderedUuids* original, bool animated,
                                                                      int64_t section) {
  const auto animation = animated ? TableViewRowAnimation::kFade : TableViewRowAnimation::kNone;
  const bool firstLoad = !original || original->empty();
  // A changed order over many rows: the section's reload alone, as the
  // toolkit takes no row changes of a section beside its reload.
  if (original && !(*original == episodes) &&
      double(episodes.size()) > 1.5 * double(table.indexPathsForVisibleRows().size())) {
    // Taken when the new list has over one and a half times as many rows as are visible. With 10
    // visible rows, 16 episodes reload the section and 15 get single row changes. A first load
    // without an old list never comes here.
    table.reloadSections({section}, TableViewRowAnimation::kAutomatic);
    return;
  }
  // Deleted rows are numbered by the old list and inserted rows by the new one. From a, b, c to c,
  // a, d, row 1 (b) is deleted, row 2 (d) is inserted, and the moves are 2 to 0 for c and 0 to 1
  // for a.
  std::vector<IndexPath> deleted, inserted;
  if (original)
    for (size_t i = 0; i < original->size(); ++i)
      if (!episodes.contains((*original)[i])) deleted.push_back({section, int64_t(i)});
  for (size_t i = 0; i < episodes.size(); ++i)
    if (firstLoad || !original->contains(episodes[i])) inserted.push_back({section, int64_t(i)});
  if (!inserted.empty()) table.insertRows(inserted, animation);
  if (!deleted.empty()) table.deleteRows(deleted, animation);
  // Without an old list nothing can have moved.
  if (!original || *original == episodes) return;
  for (size_t t = 0; t < episodes.size(); ++t) {
    const int64_t f = original->indexOf(episodes[t]);
    // An episode missing from the old list was already inserted above, and one with the same index
    // in both lists needs no move.
    if (f != kNotFound && f != int64_t(t)) table.moveRow({section, f}, {section, int64_t(t)});
  }
}

BWResultsObject BWBasePlaylistEpisodeListViewController::objectAtIndexPath(const IndexPath& path) const {
  // The sign is tested before the cast, since a negative row would become a huge unsigned number.
  // A bad path gives an empty object, as does an episode no longer in the library.
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= items_.size()) return {};
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  BWResultsObject out;
  ctx->performAndWait([&] {
    if (BWEpisode e = BWEpisode::episodeForUuid(*ctx, items_[size_t(path.row)])) out = BWResultsObject(e.object());
  });
  return out;
}

std::optional<IndexPath> BWBasePlaylistEpisodeListViewController::indexPathForObject(
    const BWResultsObject& object) const {
  // The object is read as an episode, so a caller that may hold a station must check its entity
  // first, as controllerDidChangeObject does.
  if (!object.managedObject()) return std::nullopt;
  const int64_t row = items_.indexOf(BWEpisode(object.managedObject()).uuid());
  if (row == kNotFound) return std::nullopt;
  return IndexPath{0, row};
}

// ---- Behaviour ----

void BWBasePlaylistEpisodeListViewController::playEpisodeAtIndexPath(const IndexPath& path) {
  const BWResultsObject object = objectAtIndexPath(path);
  if (!object.managedObject()) return;
  BWEpisodeActionFactory::player().playPlaylistUuid(playlistUuid_, BWEpisode(object.managedObject()).uuid());
}

std::optional<plat::ui::TableViewCellEditingStyle> BWBasePlaylistEpisodeListViewController::editingStyleForRow(
    plat::ui::TableView&, const IndexPath&) {
  bool smart = false;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_)) smart = p.isVendoroSmartPlaylist();
  });
  // Rows of a smart station cannot be removed by hand. A station that is not found is treated like
  // an ordinary one.
  return smart ? plat::ui::TableViewCellEditingStyle::kNone : plat::ui::TableViewCellEditingStyle::kDelete;
}

void BWBasePlaylistEpisodeListViewController::commitEditing(plat::ui::TableView&,
                                                            plat::ui::TableViewCellEditingStyle style,
                                                            const IndexPath& path) {
  if (style != plat::ui::TableViewCellEditingStyle::kDelete) return;
  if (path.row < 0 || size_t(path.row) >= items_.size()) return;
  // Copied, because removing the episode may change items_ through the change callbacks.
  const std::string uuid = items_[size_t(path.row)];
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_);
    BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid);
    // Only the library is changed here. The row disappears when the watched station reports its
    // change and _loadItems reads the list again.
    if (p && e) p.removeEpisode(e);
  });
}

void BWBasePlaylistEpisodeListViewController::moveRow(plat::ui::TableView&, const IndexPath& from,
                                                      const IndexPath& to) {
  if (from.row < 0 || size_t(from.row) >= items_.size() || to.row < 0) return;
  // The table has already moved the row by hand. Until the flag is cleared,
  // controllerDidChangeContent does not call _loadItems, which would otherwise compare against an
  // items_ that is still in the old order.
  setChangeIsUserDriven(true);
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_);
    if (!p) return;
    auto episodes = p.episodes();
    if (size_t(from.row) < episodes.size()) {
      BWEpisode moved = episodes[size_t(from.row)];
      episodes.erase(episodes.begin() + from.row);
      // The target counts rows with the moved one taken out. Moving row 0 to 2 in a, b, c leaves
      // b, c and then gives b, c, a. A target past the end is cut to the end.
      episodes.insert(episodes.begin() + std::min<std::ptrdiff_t>(to.row, std::ptrdiff_t(episodes.size())), moved);
      p.setEpisodes(episodes);
    }
    p.setInt64("containerOrder", 2);
  });
  const std::string uuid = items_[size_t(from.row)];
  // The same removal and insertion on the screen's own list, so that it matches the saved order
  // before the flag is cleared.
  items_.removeAt(size_t(from.row));
  if (size_t(to.row) > items_.size())
    items_.append(uuid);
  else
    items_.insert(uuid, size_t(to.row));
  setChangeIsUserDriven(false);
}

void BWBasePlaylistEpisodeListViewController::removeSelectedItems() {
  if (!isViewLoaded()) return;
  auto& table = tableView();
  auto paths = table.indexPathsForSelectedRows();
  std::sort(paths.begin(), paths.end());
  std::reverse(paths.begin(), paths.end());
  std::vector<std::string> uuids;
  // Each selected row is asked for its editing style, so nothing is removed from a smart station
  // even if its rows are selected.
  for (const IndexPath& p : paths)
    if (editingStyleForRow(table, p) == plat::ui::TableViewCellEditingStyle::kDelete)
      if (p.section == 0 && p.row >= 0 && size_t(p.row) < items_.size()) uuids.push_back(items_[size_t(p.row)]);
  if (uuids.empty()) return;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, playlistUuid_);
    if (!station) return;
    std::vector<BWEpisode> episodes;
    for (const auto& u : uuids)
      if (BWEpisode e = BWEpisode::episodeForUuid(*ctx, u)) episodes.push_back(e);
    // All episodes go in one call, and selected ones that are no longer in the library are
    // skipped.
    if (!episodes.empty()) station.removeEpisodes(episodes);
  });
}

void BWBasePlaylistEpisodeListViewController::markSelectedItems(bool played) {
  BWEpisodeListViewController::markSelectedItems(played);
  // Marking comes first, because the station's contents are worked out again from the episodes'
  // new state.
  if (!playlistUuid_.empty()) regenerateAndReload();
}

void BWBasePlaylistEpisodeListViewController::regenerateAndReload() {
  std::weak_ptr<plat::ui::ViewController> weak = self();
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  // Runs on the private context, away from the main thread. The uuid is copied and the context is
  // held by the block, so neither depends on the screen still being there.
  ctx->perform([ctx, uuid = playlistUuid_, weak] {
    // Saved only if the update reports a change, and before the reload below is queued, so the
    // main context can see the result.
    if (BWPlaylistQueryManager::updatePlaylist(uuid, *ctx)) Ops::saveInCurrentBlock(*ctx);
    plat::SerialQueue::main()->async([weak] {
      // The rows belong to the main thread, hence the hop back. A screen closed in the meantime is
      // left out; the cast holds because the weak reference was taken from this very object.
      if (auto screen = weak.lock()) static_cast<BWBasePlaylistEpisodeListViewController&>(*screen)._loadItems();
    });
  });
}

void BWBasePlaylistEpisodeListViewController::markSelectedItemsAsSaved(bool saved) {
  if (isViewLoaded()) markEpisodesAtIndexPaths(tableView().indexPathsForSelectedRows(), saved);
  // Also runs without a loaded view, when there is no selection to mark.
  updateMarkButtonsAndTitle();
}

void BWBasePlaylistEpisodeListViewController::markEpisodesAtIndexPaths(const std::vector<IndexPath>& paths,
                                                                       bool saved) {
  std::vector<std::string> uuids;
  // Paths outside section 0 or past the end of the rows are dropped, so a stale selection does no
  // harm.
  for (const IndexPath& p : paths)
    if (p.section == 0 && p.row >= 0 && size_t(p.row) < items_.size()) uuids.push_back(items_[size_t(p.row)]);
  if (uuids.empty()) return;
  BWLibrary::sharedInstance().markAsSaved(saved, uuids);
}

plat::ui::ViewRef BWBasePlaylistEpisodeListViewController::viewForHeader(plat::ui::TableView& table,
                                                                        int64_t section) {
  auto view = BWEpisodeListViewController::viewForHeader(table, section);
  // Any other kind of header, or none, is returned as the base class made it.
  if (auto* header = dynamic_cast<BWTableSectionHeaderView*>(view.get())) {
    // Margins measured again for the header's width.
    setLayoutMargins({});
    header->setNeedsLayout();
  }
  return view;
}

// ---- Library changes ----

void BWBasePlaylistEpisodeListViewController::controllerDidChangeObject(BWResultsController&,
                                                                        const BWResultsObject& object,
                                                                        std::optional<BWIndexPath> indexPath,
                                                                        BWResultsChangeType type,
                                                                        std::optional<BWIndexPath> newIndexPath) {
  if (changeIsUserDriven() || !isViewLoaded() || !object.managedObject()) return;
  // A move whose two positions are equal is a change of content in place, so it counts as an
  // update.
  const bool update = type == BWResultsChangeType::kUpdate ||
                      (type == BWResultsChangeType::kMove && indexPath && newIndexPath && *indexPath == *newIndexPath);
  // Changes of the watched station or settings object arrive here as well, and they have no row.
  // Insertions, deletions and real moves are left to _loadItems.
  if (!update || object.managedObject()->entity().name() != BWEpisode::kEntityName) return;
  // The row is looked up in items_, because the index path passed in is a position in the fetch,
  // whose order need not be that of the rows.
  const auto path = indexPathForObject(object);
  if (!path) return;
  auto cell = tableView().cellForRow(*path);
  // A row without a cell at the moment needs no refresh here.
  if (!cell) return;
  const BWResultsObject episode = objectAtIndexPath(*path);
  if (episode) configureCell(*cell, episode, *path);
}

// The rows are read again at the end of the change: no batch is opened for
// the fetched objects themselves.
void BWBasePlaylistEpisodeListViewController::controllerWillChangeContent(BWResultsController&) {}

void BWBasePlaylistEpisodeListViewController::controllerDidChangeContent(BWResultsController& controller) {
  BWEpisodeListViewController::controllerDidChangeContent(controller);
  // Skipped during moveRow, which puts items_ in order itself.
  if (!changeIsUserDriven()) _loadItems();
}

void BWBasePlaylistEpisodeListViewController::describeTable(const plat::ui::TableView&, plat::Value::Dict& out) const {
  out["playlistUuid"] = plat::Value::string(playlistUuid_);
  // The key is left out when the rows come from the station, so its presence tells which source is
  // in use.
  if (settingsUuid_) out["settingsUuid"] = plat::Value::string(*settingsUuid_);
}
