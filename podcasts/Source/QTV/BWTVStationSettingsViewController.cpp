/*
 * Builds both panes in the constructor: the icon on the left, and on the right a navigation
 * controller whose root is the settings list. The station is stored before the panes are made,
 * because the list is created from its uuid. Opening the chooser later goes through that same
 * list, so the chooser lands on the right-hand stack.
 */
#include "podcasts/Source/QTV/BWTVStationSettingsViewController.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/QTV/BWTVStationSettingsListViewController.h"
#include "podcasts/Source/QTV/BWTVStationsIconViewController.h"

PLAT_UI_REGISTER_CLASS(BWTVStationSettingsViewController, "BWTVSettingsSplitViewController");

BWTVStationSettingsViewController::BWTVStationSettingsViewController(const BWPlaylist& station) : station_(station) {
  setTitle(RWLocalization::string("Station Settings"));
  setupChildViewControllers();
}

BWTVStationSettingsViewController::~BWTVStationSettingsViewController() = default;

void BWTVStationSettingsViewController::setupChildViewControllers() {
  auto icon = plat::ui::ViewController::make<BWTVStationsIconViewController>();
  // An empty station tests false, and the list then starts with an empty uuid.
  settings_ = plat::ui::ViewController::make<BWTVStationSettingsListViewController>(station_ ? station_.uuid()
                                                                                             : std::string());
  nav_ = plat::ui::ViewController::make<plat::ui::NavigationController>(settings_);
  setViewControllers(icon, nav_);
}

void BWTVStationSettingsViewController::showAddPodcastsUI() {
  // Down only while the sheet opens, and raised again so that later actions count as the person's.
  settings_->setUserDriven(false);
  settings_->showAddPodcastsSheet();
  settings_->setUserDriven(true);
}
