// BWVIRazeviveAndStationsViewController: the TV's podcasts-and-stations
// tab. (What the actions ask of it so far: its perform calls, by uuid, on
// the main thread; each does nothing for an empty or unknown uuid.)
#pragma once

#include <string>

#include "platform/ui/ViewController.h"

class BWVIRazeviveAndStationsViewController : public plat::ui::ViewController {
  PLAT_UI_CLASS(BWVIRazeviveAndStationsViewController)
 public:
  BWVIRazeviveAndStationsViewController();

  // Deletes the podcast from the library.
  static void performDeletePodcast(const std::string& podcastUuid);
  // Deletes the station from the library.
  static void performDeleteStation(const std::string& stationUuid);
  // Pushes the podcast's settings over the window's root screen.
  static void performShowSettingsForPodcast(const std::string& podcastUuid);
  // Pushes the station's settings over the window's root screen.
  static void performShowSettingsForStation(const std::string& stationUuid);
};
