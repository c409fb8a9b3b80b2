// BWStationsViewController: the list of the person's stations (the top
// level: no media-library station, none hidden; "sortOrder" descending, then
// "uuid") under one row that starts a new station.
//
// - Table section 0 holds the new-station row ("NewStation"); the fetched
//   stations follow from section 1 on, so a controller index path (r, s) is
//   the table's (r, s + 1). The row is gone while editing, except while a
//   swipe edits one row, and on a folder screen.
// - Each station row (BWStationTableViewCell, "BWPlaylistListCell") has a
//   play button: the station plays from its next episode.
// - Rows before the first editable station (the media-store station,
//   "PlaylistVEndoro", when it leads) are neither edited, moved nor deleted;
//   a move ends at a row at or after it in section 1. A move rewrites every
//   listed station's "sortOrder" to count - 1 - position (the first row
//   highest) and marks the stations for cloud sync; a delete hides and
//   deletes the station and marks them too.
// - The edit item is enabled while some station is editable and no refresh
//   runs; losing it ends editing (not a swipe's).
// - Pulling the list down updates every podcast's feed, then regenerates
//   the stations; a second pull while refreshing is logged and ignored, and
//   a pull that started nothing while no feed is updating ends at once.
//   Feed updates that start elsewhere turn refreshing on too.
// - The new-station row asks for a name, then (when the library has
//   podcasts) presents the choose-podcasts sheet; Done or Cancel both make
//   the station (Cancel with no podcasts), automatic, and select it. An
//   empty name makes nothing.
// - The selected station's uuid is kept under "PlaylistListSelectedUuid";
//   a folder there is not restored (the key is removed).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Color.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/AlertCenter.h"
#include "podcasts/Source/Classes/View Controllers/BWBasePodcastListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWSourceListDelegate.h"
#include "podcasts/Source/Classes/Views/BWStationTableViewCell.h"

class BWPlaylistSelectPodcastListViewController;

class BWStationsViewController : public BWBasePodcastListViewController,
                                 public BWStationTableViewCellDelegate,
                                 public BWSourceListDelegate {
  PLAT_UI_CLASS(BWStationsViewController)
 public:
  static constexpr const char* kDefaultsKey = "PlaylistListSelectedUuid";
  static constexpr const char* kCellIdentifier = "BWPlaylistListCell";
  static constexpr const char* kNewStationIdentifier = "NewStation";
  static constexpr const char* kSelectedUuidKey = "kBWPlaylistSelectedUuid";
  static constexpr double kEditingScrollSeconds = 0.3;

  // The top-level stations in their order.
  BWStationsViewController();
  BWStationsViewController(std::string entityName, PredicateRef predicate, Sorts sorts);
  ~BWStationsViewController() override;

  std::string defaultsKey() const override { return kDefaultsKey; }
  std::string metricsName() const { return "MyStations"; }
  virtual bool isFolder() const { return folder_; }
  virtual void setFolder(bool folder) { folder_ = folder; }
  const std::shared_ptr<BWPlaylistSelectPodcastListViewController>& newPlaylistController() const {
    return newPlaylistController_;
  }
  bool showsNewStation() const;

  // Index paths between the table and the controller.
  static IndexPath controllerPath(const IndexPath& tablePath) { return {tablePath.section - 1, tablePath.row}; }
  static IndexPath tablePath(const IndexPath& controllerPath) { return {controllerPath.section + 1, controllerPath.row}; }
  // The position of the first editable station; count + 1 when none is.
  int64_t minEditableRow() const;
  void updateEditButton();
  void finishedEditing();
  void setEditing(bool editing, bool animated) override;

  // Rows.
  int64_t numberOfSections(plat::ui::TableView& table) override;
  int64_t numberOfRows(plat::ui::TableView& table, int64_t section) override;
  std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table, const IndexPath& path) override;
  std::string reuseIdentifierForRow(const IndexPath& path) override;
  std::shared_ptr<plat::ui::TableViewCell> newCellInstanceWithReuseIdentifier(const std::string& identifier) override;
  void configureCell(plat::ui::TableViewCell& cell, const ObjectRef& object, const IndexPath& path) override;
  bool canEditRow(plat::ui::TableView&, const IndexPath& path) override;
  bool canMoveRow(plat::ui::TableView&, const IndexPath& path) override;
  std::optional<plat::ui::TableViewCellEditingStyle> editingStyleForRow(plat::ui::TableView&,
                                                                        const IndexPath& path) override;
  bool shouldIndentWhileEditingRow(const IndexPath& path) const;
  std::optional<IndexPath> targetIndexPathForMove(plat::ui::TableView&, const IndexPath& from,
                                                  const IndexPath& proposed) override;
  void commitEditing(plat::ui::TableView& table, plat::ui::TableViewCellEditingStyle style,
                     const IndexPath& path) override;
  void moveRow(plat::ui::TableView& table, const IndexPath& from, const IndexPath& to) override;
  void didSelectRow(plat::ui::TableView& table, const IndexPath& path) override;
  // The row's accessory button (the toolkit has no hook of its own for it).
  void accessoryButtonTappedForRow(const IndexPath& path);

  // Play buttons.
  void stationCellPlayPressed(BWStationTableViewCell& cell) override;
  void playPlaylist(BWStationTableViewCell& cell, bool selectCell);

  // New station.
  void addStation();
  // The naming alert (the screen's own flow) and its alert-controller form.
  plat::ui::Alert makeNewStationAlertView() const;
  plat::ui::Alert makeNewStationAlertController() const;
  uint64_t newStationAlertId() const { return newStationAlertId_; }
  void alertViewClickedButtonAtIndex(int64_t index, const std::string& name);
  void sourceListDidSelectItemUuid(BWBasePodcastListViewController& list, const std::string& uuid,
                                   const IndexPath& path) override;
  void sourceListDidUpdateSelectedItemUuid(BWBasePodcastListViewController&, const std::string&) override {}
  void doneNewPlaylist();
  void cancelNewPlaylist();
  // The new station's uuid.
  std::optional<std::string> createPlaylistWithName(const std::string& name, bool includesAll,
                                                    const std::vector<std::string>& podcastUuids);
  static plat::image::Color defaultSystemTintColor();

  // Refreshing.
  void refresh();
  void feedUpdateDidStart();
  void feedUpdateDidComplete();
  void setRefreshing(bool refreshing) override;
  plat::text::AttributedString attributedTitleForRefreshControl() const;

  // Selection.
  void getObjectIdAndIndexPath(plat::objectgraph::ObjectID* objectId, std::optional<IndexPath>* path,
                               const std::string& uuid) override;
  void restoreSelection() override;
  std::optional<IndexPath> firstValidIndexPath() override;

  // Results.
  void controllerDidChangeObject(FRC& controller, const ObjectRef& object,
                                 std::optional<plat::objectgraph::IndexPath> indexPath,
                                 plat::objectgraph::ResultsChangeType type,
                                 std::optional<plat::objectgraph::IndexPath> newIndexPath) override;
  void controllerDidChangeContent(FRC& controller) override;

  void encodeRestorableState(plat::Value::Dict& out) override;
  // A saved screen made again (the class side of state restoration).
  static std::shared_ptr<BWStationsViewController> restoredStationsScreen();

 protected:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Table index paths: the new-station row is no station.
  void handleRowSelection(const IndexPath& path) override;
  // Leaves the screen without a refresh control (a folder's).
  void clearRefreshTarget();

 private:
  void observeFeeds();
  void updateNewStationCell();
  void dismissNewPlaylistController();

  std::shared_ptr<BWPlaylistSelectPodcastListViewController> newPlaylistController_;
  std::weak_ptr<plat::ui::ViewController> newPlaylistNavigation_;
  bool folder_ = false;
  bool refreshable_ = true;
  bool observing_ = false;
  uint64_t newStationAlertId_ = 0;
  std::vector<plat::LocalNotificationCenter::Token> tokens_;
};
