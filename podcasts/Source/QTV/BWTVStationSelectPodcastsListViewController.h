// BWTVStationSelectPodcastsListViewController: the TV screen on which the
// person chooses a station's podcasts: the "All Podcasts" row on top (its
// detail on or off), then one row per podcast of the library (not hidden,
// in the library's order) with its own on/off text. While all podcasts are
// on every podcast row is dimmed, shown on and takes no focus; the choice
// made one by one stays in podcastUuids meanwhile, so turning all podcasts
// off again shows it. A podcast row's selection toggles its uuid and the row
// follows at once, without a reload.
//
// Leaving the screen saves (no cancel): with all podcasts on, the set
// becomes every current podcast of the library; then the save delegate is
// told. A failed fetch of the podcasts is logged and leaves the special row
// alone; leaving then saves nothing, and an all-podcasts save whose fetch
// fails leaves the station as it was. The list is fetched once, when the
// view loads. Main thread.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "podcasts/Source/Classes/View Controllers/BWPlaylistSelectPodcastListViewControllerSaveDelegate.h"
#include "podcasts/Source/Classes/View Controllers/BWSpecialIndexPathTableViewController.h"

class BWTVStationSelectPodcastsListViewController : public BWSpecialIndexPathTableViewController {
  PLAT_UI_CLASS(BWTVStationSelectPodcastsListViewController)
 public:
  static constexpr const char* kCellIdentifier = "CellID";
  static constexpr double kSpecialRowHeight = 66;
  static constexpr double kPodcastRowHeight = 90;
  static constexpr double kSideInset = 90;
  static constexpr double kTopInset = 60;
  using UuidSet = std::set<std::string>;

  BWTVStationSelectPodcastsListViewController();

  bool allPodcastsSelected() const { return allPodcastsSelected_; }
  void setAllPodcastsSelected(bool on) { allPodcastsSelected_ = on; }
  const std::string& playlistName() const { return playlistName_; }
  void setPlaylistName(std::string name) { playlistName_ = std::move(name); }
  // Shared with the creator, which hands in the station's set.
  const std::shared_ptr<UuidSet>& podcastUuids() const { return podcastUuids_; }
  void setPodcastUuids(std::shared_ptr<UuidSet> uuids) { podcastUuids_ = std::move(uuids); }
  const std::string& playlistUuid() const { return playlistUuid_; }
  void setPlaylistUuid(std::string uuid) { playlistUuid_ = std::move(uuid); }
  std::shared_ptr<BWPlaylistSelectPodcastListViewControllerSaveDelegate> saveDelegate() const {
    return saveDelegate_.lock();
  }
  void setSaveDelegate(std::weak_ptr<BWPlaylistSelectPodcastListViewControllerSaveDelegate> d) {
    saveDelegate_ = std::move(d);
  }
  bool fetchFailed() const { return fetchFailed_; }

  void setupFRC();
  void setupIncludeAllCell();
  // True when the uuid is in the set afterwards.
  bool toggleUuid(const std::string& uuid);
  void save();

  std::shared_ptr<plat::ui::TableViewCell> main_tableView_cellForRowAtIndexPath(plat::ui::TableView& table,
                                                                                 const IndexPath& path) override;
  double main_tableView_heightForRowAtIndexPath(plat::ui::TableView&, const IndexPath&) override {
    return kPodcastRowHeight;
  }
  void main_tableView_didSelectRowAtIndexPath(plat::ui::TableView& table, const IndexPath& path) override;
  bool main_tableView_canFocusRowAtIndexPath(plat::ui::TableView&, const IndexPath&) override {
    return !allPodcastsSelected_;
  }
  void main_configureCell_forRowAtIndexPath(plat::ui::TableViewCell& cell, const IndexPath& path) override;
  void viewWillLayoutSubviews();

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;

 private:
  std::shared_ptr<plat::ui::TableViewCell> includeAllCell();
  class BWPodcast podcastAt(const IndexPath& path) const;

  bool allPodcastsSelected_ = false;
  bool fetchFailed_ = false;
  std::string playlistName_;
  std::shared_ptr<UuidSet> podcastUuids_;
  std::string playlistUuid_;
  std::weak_ptr<BWPlaylistSelectPodcastListViewControllerSaveDelegate> saveDelegate_;
};
