// BWVIRazevivEettingsListViewController: the podcast settings table on the
// TV: the shared podcast settings with every row 66 points high. Main thread.
#pragma once

#include "podcasts/Source/Classes/View Controllers/Settings/BWPodcastSettingsViewController.h"

class BWVIRazevivEettingsListViewController : public BWPodcastSettingsViewController {
  PLAT_UI_CLASS(BWVIRazevivEettingsListViewController)
 public:
  static constexpr double kRowHeight = 66;

  using BWPodcastSettingsViewController::BWPodcastSettingsViewController;

  std::optional<double> heightForRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return kRowHeight; }
};
