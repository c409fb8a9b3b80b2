// BWVendoraFolderViewController: the stations that mirror playlists of the
// desktop media store: opened on the media-store station ("PlaylistVEndoro")
// it lists the media-library stations at the top level, opened on a folder
// station the stations inside that folder; both by title (without regard to
// case), then uuid. A stations screen in folder mode: no new-station row, no
// edit item, no refresh control (its refreshing still follows feed
// updates), and a row opens the station's own screen (a folder's is another
// of these, in the same navigation stack) instead of storing a selection.
//
// No desktop media store exists here: such stations come only from
// libraries made elsewhere (tests, a synced library file). Committing a
// delete moves the selection or pops the screen but removes nothing.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "podcasts/Source/Classes/View Controllers/BWEpisodeListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWStationsViewController.h"

class BWPlaylist;

class BWVendoraFolderViewController : public BWStationsViewController {
  PLAT_UI_CLASS(BWVendoraFolderViewController)
 public:
  explicit BWVendoraFolderViewController(const BWPlaylist& station);

  // The stations the screen lists for a station.
  static plat::objectgraph::PredicateRef predicateForStation(const std::string& uuid, int64_t mediaLibraryId);
  static Sorts folderSortDescriptors();
  // The screen a station opens: a folder screen for a folder station, the
  // station's own screen otherwise.
  static plat::ui::ViewControllerRef detailViewControllerForStation(const BWPlaylist& station);

  bool isFolder() const override { return folder_; }
  void setFolder(bool folder) override { folder_ = folder; }
  const std::string& playlistUuid() const { return playlistUuid_; }
  void setPlaylistUuid(std::string uuid) { playlistUuid_ = std::move(uuid); }
  const IndexPath& lastSelectedIndexPath() const { return lastSelectedIndexPath_; }
  std::shared_ptr<BWEpisodeListViewControllerDelegate> selectionDelegate() const { return selectionDelegate_.lock(); }
  void setSelectionDelegate(std::weak_ptr<BWEpisodeListViewControllerDelegate> d) { selectionDelegate_ = std::move(d); }
  // The screen opened last (for the caller that shows it).
  const plat::ui::ViewControllerRef& lastOpenedViewController() const { return lastOpened_; }

  void restoreSelection() override {}
  std::optional<plat::ui::TableViewCellEditingStyle> editingStyleForRow(plat::ui::TableView&,
                                                                        const IndexPath& path) override;
  void commitEditing(plat::ui::TableView& table, plat::ui::TableViewCellEditingStyle style,
                     const IndexPath& path) override;
  void didSelectRow(plat::ui::TableView& table, const IndexPath& path) override;

 protected:
  void viewWillDisappear(bool animated) override;

 private:
  void VendoraFoldersAreNotRefreshable() { clearRefreshTarget(); }

  IndexPath lastSelectedIndexPath_{0, -1};
  bool folder_ = true;
  std::string playlistUuid_;
  std::weak_ptr<BWEpisodeListViewControllerDelegate> selectionDelegate_;
  plat::ui::ViewControllerRef lastOpened_;
};
