// BWVIRazeviveAndStationsViewController: the TV podcasts-and-stations screen,
// so far what the podcast and station actions ask of their controller's
// delegate: deleting a podcast or a station, and pushing the settings screen
// of either. The TV screens' own work fills in the rest.
//
// The settings screens are made by name through settingsScreenMaker
// ("BWPodcastSettingsViewController" for a podcast's uuid,
// "BWPlaylistSettingsViewController" for a station's): without a maker for
// a name the request is logged and nothing is pushed. Main thread.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/ViewController.h"
#include "podcasts/Externals/DERIDore/RWActionController.h"

class BWPodcast;
class BWPlaylist;

class BWVIRazeviveAndStationsViewController : public plat::ui::ViewController, public RWActionControllerDelegate {
  PLAT_UI_CLASS(BWVIRazeviveAndStationsViewController)
 public:
  using ScreenMaker = std::function<plat::ui::ViewControllerRef(const std::string& uuid)>;
  static constexpr const char* kPodcastSettingsClass = "BWPodcastSettingsViewController";
  static constexpr const char* kStationSettingsClass = "BWPlaylistSettingsViewController";

  // A later registration of a class name replaces the earlier one; an empty
  // maker removes it.
  static void setSettingsScreenMaker(const std::string& className, ScreenMaker maker);
  static ScreenMaker settingsScreenMaker(const std::string& className);

  // Deletes the podcast by uuid; nothing for a null podcast or an empty uuid.
  virtual void performDeletePodcast(const BWPodcast& podcast);
  // Deletes the station; nothing for none.
  virtual void performDeleteStation(const BWPlaylist& station);
  // Push the settings screen; nothing for none.
  virtual void performShowSettingsForPodcast(const BWPodcast& podcast);
  virtual void performShowSettingsForStation(const BWPlaylist& station);

  // RWActionControllerDelegate.
  bool isHorizontallyCompact() override { return false; }
  plat::ui::TabBarController* tabBarController() override { return nullptr; }
  void presentViewController(const plat::ui::ViewControllerRef& controller, bool animated,
                             std::function<void()> completion) override {
    present(controller, animated, std::move(completion));
  }

 private:
  void pushSettings(const char* className, const std::string& uuid);
};
