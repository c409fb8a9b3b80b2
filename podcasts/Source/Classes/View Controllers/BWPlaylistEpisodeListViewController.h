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
// - "Download All" in the footer is enabled while the container allows it
//   and some episode of the station is not downloaded; choosing it only
//   tells the layout delegate.
// - "Settings" is the left item, or the top toolbar's on compact widths.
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
#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutControllerProtocol.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsViewControllerDelegate.h"

class BWAllPropertyChangesQueryObserver;

class BWPlaylistEpisodeListViewController : public BWBasePlaylistEpisodeListViewController,
                                            public BWPlaylistLayoutControllerProtocol,
                                            public BWPlaylistSettingsViewControllerDelegate {
  PLAT_UI_CLASS(BWPlaylistEpisodeListViewController)
 public:
  static constexpr double kFooterExtraHeight = 32;

  using BWBasePlaylistEpisodeListViewController::BWBasePlaylistEpisodeListViewController;
  ~BWPlaylistEpisodeListViewController() override;
  // As the station's layout container makes it.
  static std::shared_ptr<BWPlaylistEpisodeListViewController> makeForPlaylist(const std::string& playlistUuid);
  // The station's visible per-podcast settings objects.
  static plat::objectgraph::PredicateRef stationPodcastPredicateForPlaylist(const std::string& playlistUuid);

  // Bars.
  Items leftButtonItems() override;
  Items leftEditingItems() override { return leftButtonItems(); }
  Items toolbarButtonItems() override;
  const plat::ui::BarButtonItemRef& settingsButtonItem();
  const std::shared_ptr<plat::ui::Button>& settingsButton();
  void showSettings();
  void finishedSettings();

  // Download.
  void downloadAll() override;
  plat::ui::ViewRef footerView() const override;
  bool downloadsAvailable() const { return downloadsAvailable_; }
  void setDownloadsAvailable(bool available);
  bool downloadButtonEnabled() const { return downloadButtonEnabled_; }
  void updateDownloadButtonState();

  // Layout protocol.
  void playlistSettingsDidChange() override { playlistSettingsDidChangeSetting(); }
  void updateEditingState(bool editing, bool animated) override;
  void setDownloadButtonEnabled(bool enabled) override;
  const SettingsBlock& settingsBlock() const override { return settingsBlock_; }
  void setSettingsBlock(SettingsBlock block) override { settingsBlock_ = std::move(block); }
  std::shared_ptr<BWPlaylistLayoutViewControllerDelegate> layoutDelegate() const override {
    return layoutDelegate_.lock();
  }
  void setLayoutDelegate(std::weak_ptr<BWPlaylistLayoutViewControllerDelegate> d) override {
    layoutDelegate_ = std::move(d);
  }

  // The station settings screen's messages.
  void playlistSettingsDidChangeSetting(BWPlaylistSettingsViewController&) override {
    playlistSettingsDidChangeSetting();
  }
  void playlistSettingsDidChangeLayout(BWPlaylistSettingsViewController&, bool) override {}
  void playlistSettingsDidChangeSetting();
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
  void enableEditButtons(bool enabled);
  void applyRefreshControlForEditing(bool editing);
  void observeFeeds(const char* name, void (BWPlaylistEpisodeListViewController::*handler)());

  std::shared_ptr<plat::ui::RefreshControl> refreshControl_;
  plat::ui::BarButtonItemRef settingsItem_;
  std::shared_ptr<plat::ui::Button> settingsButton_;
  mutable plat::ui::ViewRef footer_;
  std::shared_ptr<BWAllPropertyChangesQueryObserver> downloadedQuery_;
  bool downloadsAvailable_ = false, downloadButtonEnabled_ = false, followingContainer_ = false;
  SettingsBlock settingsBlock_;
  std::weak_ptr<BWPlaylistLayoutViewControllerDelegate> layoutDelegate_;
  std::vector<plat::LocalNotificationCenter::Token> tokens_;
};
