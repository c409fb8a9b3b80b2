// BWPlaylistEpisodeListViewController: the flat list of a station shown by
// its layout container: one row per episode in the station's order
// (BWBasePlaylistEpisodeListViewController), rows reordered by the user.
//
// - Pull to refresh marks the station's settings for update and updates
//   their podcasts' feeds; a pull that started nothing while no feed is
//   updating ends at once, otherwise the end comes when all feeds finished,
//   after a regeneration, with the station's new date. The refresh state
//   then stays at ending until the next refresh: this list's
//   didEndRefreshing only enables the container's edit button again.
// - "Settings" and "Download All" (in the footer) as BWPlaylistLayoutList
//   gives them.
// - Editing removes the pull and the footer and disables "Settings";
//   editing the list itself is reported to the layout delegate, editing
//   that follows the container's is not.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Source/Classes/View Controllers/BWBasePlaylistEpisodeListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutList.h"

class BWAllPropertyChangesQueryObserver;

class BWPlaylistEpisodeListViewController : public BWPlaylistLayoutList<BWBasePlaylistEpisodeListViewController> {
  PLAT_UI_CLASS(BWPlaylistEpisodeListViewController)
 public:
  static constexpr double kFooterExtraHeight = 32;

  using Layout = BWPlaylistLayoutList<BWBasePlaylistEpisodeListViewController>;
  using Layout::Layout;
  ~BWPlaylistEpisodeListViewController() override;
  // As the station's layout container makes it.
  static std::shared_ptr<BWPlaylistEpisodeListViewController> makeForPlaylist(const std::string& playlistUuid);
  // The station's visible per-podcast settings objects.
  static plat::objectgraph::PredicateRef stationPodcastPredicateForPlaylist(const std::string& playlistUuid);

  // The footer holding "Download All": the button's size, taller.
  plat::ui::ViewRef footerView() const override;

  // Layout protocol and settings changes.
  void updateEditingState(bool editing, bool animated) override;
  using Layout::playlistSettingsDidChangeSetting;
  void playlistSettingsDidChangeSetting() override;
  void _updatePlaylist();

  // Refresh.
  void beginRefreshing() override;
  void feedUpdateDidStart();
  void feedUpdateDidComplete();
  void didEndRefreshing() override;

  // Editing and rows.
  void setEditing(bool editing, bool animated) override;
  bool canMoveRow(plat::ui::TableView&, const IndexPath&) override { return !inSwipeToDeleteMode(); }
  void moveRow(plat::ui::TableView& table, const IndexPath& from, const IndexPath& to) override;

 protected:
  void viewDidLoad() override;

 private:
  void applyRefreshControlForEditing(bool editing);
  void observeFeeds(const char* name, void (BWPlaylistEpisodeListViewController::*handler)());

  std::shared_ptr<plat::ui::RefreshControl> refreshControl_;
  mutable plat::ui::ViewRef footer_;
  std::shared_ptr<BWAllPropertyChangesQueryObserver> downloadedQuery_;
  bool followingContainer_ = false;
  std::vector<plat::LocalNotificationCenter::Token> tokens_;
};
