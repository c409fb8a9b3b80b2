// BWTVStationSettingsViewController: a station's settings on the TV: the
// stations icon on the left, on the right a navigation stack whose root is
// the station's settings table, 150 points down. Titled "Station
// Settings". showAddPodcastsUI opens the chooser of the station's podcasts
// as code does it (not the person), right after a station was made. Main
// thread.
#pragma once

#include <memory>

#include "platform/ui/NavigationController.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/QTV/BWTVSettingsSplitViewController.h"

class BWTVStationSettingsListViewController;

class BWTVStationSettingsViewController : public BWTVSettingsSplitViewController {
  PLAT_UI_CLASS(BWTVStationSettingsViewController)
 public:
  static constexpr double kTopMargin = 150;

  explicit BWTVStationSettingsViewController(const BWPlaylist& station = BWPlaylist());
  ~BWTVStationSettingsViewController() override;

  double rightViewControllerTopMargin() const override { return kTopMargin; }

  const BWPlaylist& station() const { return station_; }
  const std::shared_ptr<BWTVStationSettingsListViewController>& stationSettingsViewController() const {
    return settings_;
  }
  const std::shared_ptr<plat::ui::NavigationController>& settingsNavigationController() const { return nav_; }

  void setupChildViewControllers();
  void showAddPodcastsUI();

 private:
  BWPlaylist station_;
  std::shared_ptr<BWTVStationSettingsListViewController> settings_;
  std::shared_ptr<plat::ui::NavigationController> nav_;
};
