#include "podcasts/Source/QTV/BWVIRazeviveAndStationsViewController.h"

#include "platform/ui/NavigationController.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsViewController.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWPodcastSettingsViewController.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

PLAT_UI_REGISTER_CLASS(BWVIRazeviveAndStationsViewController, "ViewController");

namespace {

bool exists(const char* entity, const std::string& uuid) {
  if (uuid.empty()) return false;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  bool found = false;
  ctx->performAndWait([&] {
    found = std::string(entity) == BWPodcast::kEntityName ? bool(BWPodcast::podcastForUuid(*ctx, uuid))
                                                          : bool(BWPlaylist::playlistForUuid(*ctx, uuid));
  });
  return found;
}

void push(const plat::ui::ViewControllerRef& screen) {
  if (const auto& root = BWTVApplicationController::shared().rootViewController()) root->pushViewController(screen, true);
}

}  // namespace

BWVIRazeviveAndStationsViewController::BWVIRazeviveAndStationsViewController() = default;

void BWVIRazeviveAndStationsViewController::performDeletePodcast(const std::string& podcastUuid) {
  if (!podcastUuid.empty()) BWLibrary::sharedInstance().deletePodcastWithUuid(podcastUuid);
}

void BWVIRazeviveAndStationsViewController::performDeleteStation(const std::string& stationUuid) {
  if (stationUuid.empty()) return;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  BWPlaylist station;
  ctx->performAndWait([&] { station = BWPlaylist::playlistForUuid(*ctx, stationUuid); });
  if (station) BWLibrary::sharedInstance().deletePlaylist(station);
}

void BWVIRazeviveAndStationsViewController::performShowSettingsForPodcast(const std::string& podcastUuid) {
  if (exists(BWPodcast::kEntityName, podcastUuid))
    push(plat::ui::ViewController::make<BWPodcastSettingsViewController>(podcastUuid));
}

void BWVIRazeviveAndStationsViewController::performShowSettingsForStation(const std::string& stationUuid) {
  if (exists(BWPlaylist::kEntityName, stationUuid))
    push(plat::ui::ViewController::make<BWPlaylistSettingsViewController>(stationUuid));
}
