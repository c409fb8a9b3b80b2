/*
 * Registers the station screens and acts as the delegate of the station list. The two make
 * functions turn a uuid into a screen or an error; the socket commands and a selection in the list
 * both go through them. A command returns its screen for show to push, whereas a selection pushes
 * the screen itself.
 */
#include "podcasts/Source/Control/BWStationScreens.h"

#include "platform/ui/NavigationController.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWStationsViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWVendoraFolderViewController.h"
#include "podcasts/Source/Control/BWScreenCommands.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

// One host for the whole process, never destroyed, so it outlives every list that has it as
// delegate.
const std::shared_ptr<BWStationScreens>& BWStationScreens::shared() {
  static auto& host = *new std::shared_ptr<BWStationScreens>(std::make_shared<BWStationScreens>());
  return host;
}

void BWStationScreens::install() {
  BWScreenCommands::registerScreen("stations", [](const std::vector<std::string>& args)
                                                   -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (!args.empty()) return plat::invalidArgumentError("usage: show stations");
    auto list = plat::ui::ViewController::make<BWStationsViewController>();
    // Without this delegate a chosen row would not reach sourceListDidSelectItemUuid, and no
    // station screen would be pushed.
    list->setDelegate(shared());
    return plat::ui::ViewControllerRef(list);
  });
  BWScreenCommands::registerScreen("station", [](const std::vector<std::string>& args)
                                                  -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (args.size() != 1) return plat::invalidArgumentError("usage: show station STATION-UUID");
    return makeStationScreen(args[0]);
  });
  BWScreenCommands::registerScreen("media-store-folder", [](const std::vector<std::string>& args)
                                                             -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (args.size() != 1) return plat::invalidArgumentError("usage: show media-store-folder STATION-UUID");
    return makeFolderScreen(args[0]);
  });
}

// The controller is made inside the context's block, where the station was looked up. A screen
// that is still null afterwards means the uuid was unknown.
plat::StatusOr<plat::ui::ViewControllerRef> BWStationScreens::makeStationScreen(const std::string& uuid) {
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  plat::ui::ViewControllerRef screen;
  ctx->performAndWait([&] {
    if (BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, uuid))
      screen = plat::ui::ViewController::make<BWPlaylistLayoutViewController>(station);
  });
  if (!screen) return plat::notFoundError("no station with that uuid");
  return screen;
}

plat::StatusOr<plat::ui::ViewControllerRef> BWStationScreens::makeFolderScreen(const std::string& uuid) {
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  plat::ui::ViewControllerRef screen;
  // Kept apart from screen so that two refusals can be told apart: an unknown uuid leaves found
  // false, while an ordinary station sets found but leaves screen null.
  bool found = false;
  ctx->performAndWait([&] {
    BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, uuid);
    if (!station) return;
    found = true;
    // Two kinds of station qualify: the one with the fixed media-store uuid, whether or not it is
    // a folder, and any folder.
    if (station.uuid() == BWPlaylist::kVendoraFolderUuid || station.isFolder())
      screen = plat::ui::ViewController::make<BWVendoraFolderViewController>(station);
  });
  if (!found) return plat::notFoundError("no station with that uuid");
  if (!screen) return plat::invalidArgumentError("the station is neither the media-store station nor a folder");
  return screen;
}

void BWStationScreens::sourceListDidSelectItemUuid(BWBasePodcastListViewController&, const std::string& uuid,
                                                   const plat::ui::IndexPath&) {
  // The folder screen is tried first and any refusal falls back to the layout screen. An ordinary
  // station is refused by makeFolderScreen and then made by makeStationScreen. The order matters,
  // because makeStationScreen accepts folders too and would hide their folder screen.
  auto folder = makeFolderScreen(uuid);
  auto screen = folder.ok() ? folder : makeStationScreen(uuid);
  auto root = BWTVApplicationController::shared().rootViewController();
  // There is no caller to report to here, so a uuid that is gone by now, or a missing root, simply
  // pushes nothing.
  if (screen.ok() && root) root->pushViewController(*screen, true);
}
