// BWPlaylistSelectPodcastListViewController: the sheet in which the person
// chooses a station's podcasts: podcast rows with a check mark for the
// chosen ones and a header switch that chooses all podcasts (every podcast
// goes into the chosen set and every row is disabled; off again, the rows
// are enabled and the set still holds them all).
//
// Selecting a row tells the source-list delegate, which changes the set
// (togglePodcastUuid), flips the row's mark and leaves the row deselected.
// The view keeps 90 points free at the left and the right of its container.
// The save delegate, held weakly (a presenter keeping the sheet would
// otherwise hold itself), is told saveNewPlaylists as the sheet disappears.
// Main thread only.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "podcasts/Source/Classes/View Controllers/BWBasePodcastListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSelectPodcastListViewControllerSaveDelegate.h"

class BWPlaylistSelectPodcastListViewController : public BWBasePodcastListViewController {
  PLAT_UI_CLASS(BWPlaylistSelectPodcastListViewController)
 public:
  static constexpr const char* kCellIdentifier = "BWPodcastPlaylistCell";
  static constexpr double kSideMargin = 90;
  using UuidSet = std::set<std::string>;

  using BWBasePodcastListViewController::BWBasePodcastListViewController;

  bool allPodcastsSelected() const { return allPodcastsSelected_; }
  void setAllPodcastsSelected(bool on) { allPodcastsSelected_ = on; }
  const std::string& playlistName() const { return playlistName_; }
  void setPlaylistName(std::string name) { playlistName_ = std::move(name); }
  // Shared with the presenter, which may hand in its own set.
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

  void togglePodcastUuid(const std::string& uuid);
  void updateAllPodcastsTo(bool on);
  void restoreSelection() override {}
  // Before the view's subviews are laid out: the 90-point side margins.
  void viewWillLayoutSubviews();

  std::string reuseIdentifierForRow(const IndexPath& path) override;
  std::shared_ptr<plat::ui::TableViewCell> newCellInstanceWithReuseIdentifier(const std::string& identifier) override;
  void configureCell(plat::ui::TableViewCell& cell, const ObjectRef& object, const IndexPath& path) override;
  void didSelectRow(plat::ui::TableView& table, const IndexPath& path) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;

 private:
  bool allPodcastsSelected_ = false;
  std::string playlistName_;
  std::shared_ptr<UuidSet> podcastUuids_;
  std::string playlistUuid_;
  std::weak_ptr<BWPlaylistSelectPodcastListViewControllerSaveDelegate> saveDelegate_;
};
