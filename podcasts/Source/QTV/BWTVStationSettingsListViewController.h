// BWTVStationSettingsListViewController: the station settings table on the
// TV: the shared station settings (sections 0 station, 1 include, 2
// podcasts) and a fourth, "delete", holding the "Delete Station" row under
// a hairline two device pixels high. Podcast rows are 91 points with 91-point
// artwork, every other row 66; an empty 1 x 100 footer ends the table.
//
// Deleting asks "Delete the "<title>" station?" first; confirmed, the
// stations are marked for sync, a built-in editable station is hidden and
// any other deleted (a station already gone is left alone), and the
// navigation stack that holds the settings goes back to its root. Main
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsViewController.h"

class BWTVStationSettingsListViewController : public BWPlaylistSettingsViewController {
  PLAT_UI_CLASS(BWTVStationSettingsListViewController)
 public:
  static constexpr const char* kDeleteGroup = "delete";
  static constexpr int64_t kPodcastsSection = 2;
  static constexpr int64_t kDeleteSection = 3;
  static constexpr double kPodcastRowHeight = 91;
  static constexpr double kRowHeight = 66;
  static constexpr double kFooterHeight = 100;

  explicit BWTVStationSettingsListViewController(std::string playlistUuid = {});

  plat::image::Size podcastImageSize() const override { return {kPodcastRowHeight, kPodcastRowHeight}; }
  static double deleteHeaderHeight();

  std::shared_ptr<BWSettingsController> newSettingsController() override;
  std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table, const plat::ui::IndexPath& path) override;
  std::optional<double> heightForRow(plat::ui::TableView&, const plat::ui::IndexPath& path) override;
  std::optional<double> heightForHeader(plat::ui::TableView& table, int64_t section) override;
  plat::ui::ViewRef viewForHeader(plat::ui::TableView& table, int64_t section) override;
  void didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& path) override;

  void showDeleteStationUI();
  void deleteStation();
  uint64_t deleteStationAlertController() const { return deleteAlert_; }

 protected:
  void viewDidLoad() override;

 private:
  uint64_t deleteAlert_ = 0;
};
