// BWPlaylistGroupByPodcastListViewController: the list a station's layout
// container shows for a station grouped by podcast: one row per per-podcast
// settings object of the station (BWStationGroupByTableViewCell), in their
// "sortOrder".
//
// - Outside editing (and while editing started by a swipe) the rows are the
//   station's visible settings objects that have episodes; full editing
//   (the edit item or the container) lists every one of them.
// - Choosing a row plays the whole station from that podcast's first
//   episode; its info button, or committing a preview of the row (a pointer
//   held still on the table, then a tap), opens the podcast's episodes
//   within the station, titled "Episodes Header".
// - Rows whose shown episode is not downloaded are disabled while the
//   network is unreachable; every reachability change reloads the table.
// - Pull to refresh updates the feeds of the station's podcasts, then
//   regenerates it; while a feed update runs no row can be edited and the
//   edit buttons are disabled.
// - "Settings" and "Download All" (in the footer) as BWPlaylistLayoutList
//   gives them.
// - Every change the screen makes to the library itself (removing a
//   podcast's episodes, a reorder) is user driven: the table follows it
//   through an observer of the shown settings objects, which reloads it.
// - A reorder sets the station to manual order and its stations' sync flag;
//   deleting the station saves first and sets the flag after.
// - Restorable by class under "uuid": a restored screen has its station
//   uuid only (no fetch, title or observers of its own).
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/PreviewingContext.h"
#include "podcasts/Source/Classes/View Controllers/BWListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutList.h"
#include "podcasts/Source/Classes/View Controllers/BWSourceListDelegate.h"

class BWAllPropertyChangesQueryObserver;
class BWPlaylistSelectPodcastListViewController;
class BWUuidQueryObserver;
class BWManagedObjectContext;

class BWPlaylistGroupByPodcastListViewController : public BWPlaylistLayoutList<BWListViewController>,
                                                   public BWSourceListDelegate,
                                                   public plat::ui::PreviewingDelegate {
  PLAT_UI_CLASS(BWPlaylistGroupByPodcastListViewController)
 public:
  static constexpr const char* kRestorationIdentifier = "BWPlaylistGroupByPodcastListViewController";
  static constexpr const char* kCellIdentifier = "BWStationGroupByTableViewCell";
  static constexpr const char* kUuidKey = "uuid";
  static constexpr double kFooterHeight = 100, kFooterButtonTop = 20;
  using Layout = BWPlaylistLayoutList<BWListViewController>;

  // The plain screen (the restored form): no fetch, no station.
  BWPlaylistGroupByPodcastListViewController();
  // The fetch of the station's shown settings objects only (makeForPlaylist
  // does the rest).
  explicit BWPlaylistGroupByPodcastListViewController(const std::string& playlistUuid);
  ~BWPlaylistGroupByPodcastListViewController() override;
  // As the station's layout container makes it: the station's fetch, title,
  // restoration names and observers.
  static std::shared_ptr<BWPlaylistGroupByPodcastListViewController> makeForPlaylist(const std::string& playlistUuid);
  static std::shared_ptr<BWPlaylistGroupByPodcastListViewController> restore(const plat::ValueRef& coder);
  // The station's visible settings objects that have episodes.
  static plat::objectgraph::PredicateRef stationPodcastPredicateForPlaylist(const std::string& playlistUuid);
  // Every settings object of the station.
  static plat::objectgraph::PredicateRef allPodcastsPredicateForPlaylist(const std::string& playlistUuid);

  const std::string& playlistUuid() const { return playlistUuid_; }
  void setPlaylistUuid(std::string uuid) { playlistUuid_ = std::move(uuid); }
  bool isRefreshing() const { return isRefreshing_; }
  void setIsRefreshing(bool refreshing) { isRefreshing_ = refreshing; }
  const std::optional<IndexPath>& previewIndexPath() const { return previewIndexPath_; }
  const std::shared_ptr<plat::ui::PreviewingContext>& previewingContext() const { return previewingContext_; }
  void setPreviewingContext(std::shared_ptr<plat::ui::PreviewingContext> c) { previewingContext_ = std::move(c); }
  // The chooser finishedAdding applies (nothing in the application sets it).
  void setAddPodcastsViewController(std::shared_ptr<BWPlaylistSelectPodcastListViewController> chooser) {
    addPodcastsViewController_ = std::move(chooser);
  }

  // Rows.
  int64_t numberOfRows(plat::ui::TableView& table, int64_t section) override;
  std::string reuseIdentifierForRow(const IndexPath& path) override;
  std::shared_ptr<plat::ui::TableViewCell> newCellInstanceWithReuseIdentifier(const std::string& identifier) override;
  void configureCell(plat::ui::TableViewCell& cell, const BWResultsObject& object, const IndexPath& path) override;
  std::optional<double> heightForRow(plat::ui::TableView&, const IndexPath&) override;
  std::optional<std::optional<IndexPath>> willSelectRow(plat::ui::TableView& table, const IndexPath& path) override;
  void selectedItemAtIndexPath(const IndexPath& path) override;
  void configureAllVisibleCells();

  // Bars and the footer holding "Download All": the table's width, the
  // button centred near its top.
  Items editingToolbarItems() override;
  plat::ui::ViewRef footerView() const override;
  std::string metricsName() const { return "Playlist"; }

  // The podcast's episodes within the station.
  std::shared_ptr<plat::ui::ViewController> episodeListForSettings(const std::string& settingsUuid);
  std::shared_ptr<plat::ui::ViewController> _detailViewControllerForIndexPath(const std::optional<IndexPath>& path);
  void _showDetailViewControllerForIndexPath(const IndexPath& path, bool animated);
  // Previews of a row (this screen as the table's previewing delegate).
  std::shared_ptr<plat::ui::ViewController> previewingViewControllerForLocation(plat::ui::PreviewingContext& context,
                                                                               plat::image::Point location) override;
  void previewingCommitViewController(plat::ui::PreviewingContext& context,
                                      const std::shared_ptr<plat::ui::ViewController>& preview) override;
  // Offered when another screen previews this one: "Play" while it has rows.
  std::vector<plat::ui::PreviewAction> previewActionItems();

  // Layout protocol and settings changes.
  void updateEditingState(bool editing, bool animated) override;
  using Layout::playlistSettingsDidChangeSetting;
  void playlistSettingsDidChangeSetting() override;
  void _updatePlaylist() { _updatePlaylistSuppressUpdates(false); }
  void _updatePlaylistSuppressUpdates(bool suppress);

  // Refresh.
  void refreshPlaylist();
  void feedUpdateDidStart();
  void feedUpdateDidComplete();
  void endRefreshing();
  void reachabilityChanged();

  // Editing.
  void setEditing(bool editing, bool animated) override;
  void transitionToState(int64_t state, bool animated) override;
  bool canEditRow(plat::ui::TableView&, const IndexPath&) override { return !isRefreshing_; }
  std::optional<plat::ui::TableViewCellEditingStyle> editingStyleForRow(plat::ui::TableView&,
                                                                        const IndexPath&) override;
  bool canMoveRow(plat::ui::TableView&, const IndexPath&) override { return !inSwipeToDeleteMode(); }
  void commitEditing(plat::ui::TableView& table, plat::ui::TableViewCellEditingStyle style,
                     const IndexPath& path) override;
  void moveRow(plat::ui::TableView& table, const IndexPath& from, const IndexPath& to) override;
  void markSelectedItems(bool played) override;
  void markSelectedItemsAsSaved(bool saved) override;
  // The uuids of the rows' episodes, row after row, handed to `block` after
  // a save on `ctx`; nothing at all without rows.
  void _modifyEpisodesForSettingsWithBlock(const std::function<void(const std::vector<std::string>&)>& block,
                                           const std::vector<IndexPath>& paths, BWManagedObjectContext& ctx);
  void controllerDidChangeContent(BWResultsController& controller) override;
  void deleteStation();
  void cancel();
  void finishedAdding();

  // Source list (the add-podcasts chooser).
  void sourceListDidSelectItemUuid(BWBasePodcastListViewController& list, const std::string& uuid,
                                   const IndexPath& path) override;
  void sourceListDidUpdateSelectedItemUuid(BWBasePodcastListViewController&, const std::string&) override {}

  void encodeRestorableState(plat::Value::Dict& out) override;
  void decodeRestorableState(const plat::ValueRef& state) override;
  // The dump names the station and the row previewed.
  void describeTable(const plat::ui::TableView& table, plat::Value::Dict& out) const override;

 protected:
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillTransitionToSize(plat::image::Size size, plat::ui::TransitionCoordinator& coordinator) override;
  void contentSizeCategoryDidChange() override;

 private:
  class Relay;
  void addUUIDQueryObserver();
  bool stationHasSettings();
  void observeFeeds(const char* name, void (BWPlaylistGroupByPodcastListViewController::*handler)());

  std::string playlistUuid_;
  std::shared_ptr<plat::ui::RefreshControl> refreshControl_;
  mutable plat::ui::ViewRef footer_;
  std::shared_ptr<BWUuidQueryObserver> uuidQueryObserver_;
  std::shared_ptr<BWAllPropertyChangesQueryObserver> downloadedQuery_;
  std::shared_ptr<BWPlaylistSelectPodcastListViewController> addPodcastsViewController_;
  bool isRefreshing_ = false, followingContainer_ = false, observing_ = false;
  std::optional<IndexPath> previewIndexPath_;
  std::shared_ptr<plat::ui::PreviewingContext> previewingContext_, ownPreviewing_;
  std::shared_ptr<Relay> relay_;
  std::vector<plat::LocalNotificationCenter::Token> tokens_;
};
