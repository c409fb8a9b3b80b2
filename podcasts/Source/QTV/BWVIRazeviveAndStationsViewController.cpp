/*
 * Carries out podcast and station actions: deletions go to the shared BWLibrary, while settings
 * requests meet in pushSettings, which looks up a maker by class name, has it build a screen for
 * the uuid and pushes the result. The makers sit in one process-wide table without a lock, and a
 * maker has to be registered before the first request that needs it.
 */
#include "podcasts/Source/QTV/BWVIRazeviveAndStationsViewController.h"

#include <map>

#include "platform/ui/NavigationController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

PLAT_UI_REGISTER_CLASS(BWVIRazeviveAndStationsViewController, "ViewController");

namespace {

// Created on first use and never destroyed, so the table can be used during static initialisation
// and is still there while the process exits.
std::map<std::string, BWVIRazeviveAndStationsViewController::ScreenMaker>& makers() {
  static auto& table = *new std::map<std::string, BWVIRazeviveAndStationsViewController::ScreenMaker>();
  return table;
}

}  // namespace

void BWVIRazeviveAndStationsViewController::setSettingsScreenMaker(const std::string& className, ScreenMaker maker) {
  if (maker)
    makers()[className] = std::move(maker);
  else
    makers().erase(className);
}

BWVIRazeviveAndStationsViewController::ScreenMaker BWVIRazeviveAndStationsViewController::settingsScreenMaker(
    const std::string& className) {
  // Searching with find keeps a lookup from adding an empty entry. The maker is returned as a
  // copy, so replacing or removing the registration does not affect one already fetched.
  auto found = makers().find(className);
  return found == makers().end() ? ScreenMaker() : found->second;
}

void BWVIRazeviveAndStationsViewController::performDeletePodcast(const BWPodcast& podcast) {
  if (!podcast) return;
  const std::string uuid = podcast.uuid();
  if (!uuid.empty()) BWLibrary::sharedInstance().deletePodcastWithUuid(uuid);
}

void BWVIRazeviveAndStationsViewController::performDeleteStation(const BWPlaylist& station) {
  if (station) BWLibrary::sharedInstance().deletePlaylist(station);
}

void BWVIRazeviveAndStationsViewController::performShowSettingsForPodcast(const BWPodcast& podcast) {
  if (podcast) pushSettings(kPodcastSettingsClass, podcast.uuid());
}

void BWVIRazeviveAndStationsViewController::performShowSettingsForStation(const BWPlaylist& station) {
  if (station) pushSettings(kStationSettingsClass, station.uuid());
}

void BWVIRazeviveAndStationsViewController::pushSettings(const char* className, const std::string& uuid) {
  ScreenMaker maker = settingsScreenMaker(className);
  if (!maker) {
    RW_LOG("No %@ in this build: the settings of %@ are not shown", std::string(className), uuid);
    return;
  }
  plat::ui::ViewControllerRef screen = maker(uuid);
  // A maker may decline by returning null; nothing is pushed then.
  if (!screen) return;
  // Prefers the stack this controller is in and falls back to the application's root stack when it
  // is in none. With neither, the new screen is dropped.
  plat::ui::NavigationController* nav = navigationController();
  if (!nav) nav = BWTVApplicationController::shared().rootViewController().get();
  if (nav) nav->pushViewController(screen, true);
}
