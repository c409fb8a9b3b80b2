/*
 * Registers four settings screens, each made for one uuid. Every maker checks the argument count,
 * looks the uuid up on the library's main-queue context and builds a controller only when the
 * object exists. The first two hand the controller the uuid, while the two "tv-" ones hand it the
 * object that was found.
 */
#include "podcasts/Source/Control/BWSettingsScreens.h"

#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsViewController.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWPodcastSettingsViewController.h"
#include "podcasts/Source/Control/BWScreenCommands.h"
#include "podcasts/Source/QTV/BWTVStationSettingsViewController.h"
#include "podcasts/Source/QTV/BWVIRazevivEettingsSplitViewController.h"

void BWSettingsScreens::install() {
  BWScreenCommands::registerScreen("podcast-settings", [](const std::vector<std::string>& args)
                                                           -> plat::StatusOr<plat::ui::ViewControllerRef> {
    // Besides giving the usage, this guards the args[0] reads below: with no argument there is no
    // element to read.
    if (args.size() != 1) return plat::invalidArgumentError("usage: show podcast-settings UUID");
    auto ctx = BWLibrary::sharedInstance().mainQueueContext();
    bool found = false;
    // The lookup runs inside the context's block and only a bool leaves it, as the controller is
    // given the uuid and not the object. The block writes to a local by reference, so it has to
    // finish before the next line reads found.
    ctx->performAndWait([&] { found = bool(BWPodcast::podcastForUuid(*ctx, args[0])); });
    if (!found) return plat::notFoundError("no podcast with that uuid");
    return plat::ui::ViewControllerRef(plat::ui::ViewController::make<BWPodcastSettingsViewController>(args[0]));
  });
  BWScreenCommands::registerScreen("station-settings", [](const std::vector<std::string>& args)
                                                           -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (args.size() != 1) return plat::invalidArgumentError("usage: show station-settings UUID");
    auto ctx = BWLibrary::sharedInstance().mainQueueContext();
    bool found = false;
    ctx->performAndWait([&] { found = bool(BWPlaylist::playlistForUuid(*ctx, args[0])); });
    // Refused here so that show pushes nothing; without the check a settings screen would be built
    // for a station that does not exist.
    if (!found) return plat::notFoundError("no station with that uuid");
    return plat::ui::ViewControllerRef(plat::ui::ViewController::make<BWPlaylistSettingsViewController>(args[0]));
  });
  BWScreenCommands::registerScreen("tv-podcast-settings", [](const std::vector<std::string>& args)
                                                              -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (args.size() != 1) return plat::invalidArgumentError("usage: show tv-podcast-settings UUID");
    auto ctx = BWLibrary::sharedInstance().mainQueueContext();
    // Starts out empty and stays so when the lookup finds nothing, which the test after the block
    // relies on. The object is kept, unlike in "podcast-settings", because the split screen is
    // constructed from it.
    BWPodcast podcast;
    ctx->performAndWait([&] { podcast = BWPodcast::podcastForUuid(*ctx, args[0]); });
    if (!podcast) return plat::notFoundError("no podcast with that uuid");
    return plat::ui::ViewControllerRef(plat::ui::ViewController::make<BWVIRazevivEettingsSplitViewController>(podcast));
  });
  BWScreenCommands::registerScreen("tv-station-settings", [](const std::vector<std::string>& args)
                                                              -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (args.size() != 1) return plat::invalidArgumentError("usage: show tv-station-settings UUID");
    auto ctx = BWLibrary::sharedInstance().mainQueueContext();
    BWPlaylist station;
    // Same pattern as for the podcast: the station leaves the block through the captured local and
    // is passed on to the controller.
    ctx->performAndWait([&] { station = BWPlaylist::playlistForUuid(*ctx, args[0]); });
    if (!station) return plat::notFoundError("no station with that uuid");
    return plat::ui::ViewControllerRef(plat::ui::ViewController::make<BWTVStationSettingsViewController>(station));
  });
}
