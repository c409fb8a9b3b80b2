// BWPlaylistSettingsViewController: one station's settings: "station" (its
// name and play order), "include" (how many of each podcast's episodes, of
// which media type, whether played ones) and "podcasts" (the "add" row
// opening the TV chooser, then a row per podcast of the station with its
// own episode count, deletable). Each change is written at once on the
// library's main-or-private context and saved, then the stations are
// marked for cloud sync ("BWLibraryPlaylistSyncIsDirty") and the delegate
// is told. A write for a station, record or podcast the library no longer
// has changes nothing, marks nothing and tells no delegate. The settings
// are built again after each sync run. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TextField.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSelectPodcastListViewControllerSaveDelegate.h"
#include "podcasts/Source/Classes/View Controllers/BWSourceListDelegate.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsViewControllerDelegate.h"
#include "podcasts/Source/QTV/BWTVGenericSettingsViewController.h"

class BWTVStationSelectPodcastsListViewController;

class BWPlaylistSettingsViewController : public BWTVGenericSettingsViewController,
                                         public BWSourceListDelegate,
                                         public BWPlaylistSelectPodcastListViewControllerSaveDelegate,
                                         public plat::ui::TextFieldDelegate {
  PLAT_UI_CLASS(BWPlaylistSettingsViewController)
 public:
  static constexpr const char* kStationGroup = "station";
  static constexpr const char* kIncludeGroup = "include";
  static constexpr const char* kPodcastsGroup = "podcasts";
  static constexpr const char* kAddIdentifier = "add";

  BWPlaylistSettingsViewController() : BWPlaylistSettingsViewController(std::string()) {}
  explicit BWPlaylistSettingsViewController(std::string playlistUuid);
  ~BWPlaylistSettingsViewController() override;

  virtual plat::image::Size podcastImageSize() const { return {44, 44}; }

  std::shared_ptr<BWPlaylistSettingsViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWPlaylistSettingsViewControllerDelegate> d) { delegate_ = std::move(d); }
  const std::string& playlistUuid() const { return playlistUuid_; }
  void setPlaylistUuid(std::string uuid) { playlistUuid_ = std::move(uuid); }
  const std::function<void()>& deletePlaylistBlock() const { return deleteBlock_; }
  void setDeletePlaylistBlock(std::function<void()> block) { deleteBlock_ = std::move(block); }
  bool userDriven() const { return userDriven_; }
  void setUserDriven(bool on) { userDriven_ = on; }
  const std::optional<plat::ui::IndexPath>& appearanceSelectedPath() const { return appearancePath_; }
  void setAppearanceSelectedPath(std::optional<plat::ui::IndexPath> path) { appearancePath_ = std::move(path); }
  const std::shared_ptr<BWTVStationSelectPodcastsListViewController>& addPodcastsViewController() const {
    return chooser_;
  }
  uint64_t deleteStationAlertId() const { return deleteAlertId_; }

  virtual std::shared_ptr<BWSettingsController> newSettingsController();
  std::string titleForCurrentPodcasts();
  void updatePodcastCount();

  // The writes.
  void updateTitle(const std::string& title);
  void updateContainerOrder(int32_t order);
  void updateSetting(const std::string& key, const plat::ValueRef& value);
  void updateShowSetting(int64_t value, const std::string& settingsUuid);
  // The index into the station's podcasts of a row's podcast; an index out
  // of range or a podcast there that is not the row's (a sync moved it)
  // rebuilds the group and changes nothing.
  void removePodcastAtIndex(uint64_t index);
  void _updateUngroupedListSetting(bool grouped);

  // Choosing the podcasts.
  void showAddPodcastsSheet();
  void saveNewPlaylists() override;
  void sourceListDidSelectItemUuid(BWBasePodcastListViewController& list, const std::string& uuid,
                                   const plat::ui::IndexPath& path) override;
  void sourceListDidUpdateSelectedItemUuid(BWBasePodcastListViewController&, const std::string&) override {}

  void deletePlaylist();
  void selectAppearancePathIfNecessary();

  std::optional<std::string> cellClassForSettingType(int32_t type, const std::string& groupIdentifier) const override;
  void configureCell(plat::ui::TableViewCell& cell, const plat::ui::IndexPath& path,
                     const std::shared_ptr<BWSetting>& setting, const std::string& groupIdentifier) override;
  bool canEditRow(plat::ui::TableView&, const plat::ui::IndexPath& path) override;
  void commitEditing(plat::ui::TableView&, plat::ui::TableViewCellEditingStyle style,
                     const plat::ui::IndexPath& path) override;
  void syncControllerOperationCompleted() override;
  bool textFieldShouldReturn(plat::ui::TextField& field) override;
  std::string metricsName() const { return "PlaylistSettings"; }
  plat::ValueRef metricDataSource() const override;
  void viewWillTransitionToSize(plat::image::Size size, plat::ui::TransitionCoordinator& coordinator) override;

 protected:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

 private:
  // Runs the write on the station when the library has it; false when not.
  bool writeStation(const std::function<void(class BWPlaylist&)>& write);
  void markSyncAndTell();
  BWSettingsGroup::Settings podcastRows();

  std::shared_ptr<BWTVStationSelectPodcastsListViewController> chooser_;
  uint64_t deleteAlertId_ = 0;
  bool userDriven_ = true;
  std::weak_ptr<BWPlaylistSettingsViewControllerDelegate> delegate_;
  std::string playlistUuid_;
  std::function<void()> deleteBlock_;
  std::optional<plat::ui::IndexPath> appearancePath_;
  std::shared_ptr<BWSetting> addSetting_;
};
