/*
 * Registers the screens that show a podcast's or a station's episodes, and the two commands that
 * open the add dialogs. The list screens check their arguments, look the uuid up in the library's
 * main-queue context and only then build a controller, so an unknown uuid becomes a NotFound error
 * instead of an empty screen. The dialog commands share one long-lived controller and hand back an
 * empty reference. makePodcastScreen is separate from its command so that the podcasts list can
 * open the same screen.
 */
#include "podcasts/Source/Control/BWEpisodeListScreens.h"

#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistEpisodeListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistGroupByPodcastListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSettingsUpcomingViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWAddPodcastOrStationController.h"
#include "podcasts/Source/Classes/View Controllers/Podcasts Tab/Podcast Detail/BWPodcastSectionedDetailListController.h"
#include "podcasts/Source/Control/BWScreenCommands.h"

void BWEpisodeListScreens::install() {
  BWScreenCommands::registerScreen("podcast", [](const std::vector<std::string>& args)
                                                  -> plat::StatusOr<plat::ui::ViewControllerRef> {
    constexpr const char* kUsage = "usage: show podcast UUID [TAB]  (TAB: 0 unplayed, 1 feed, 2 saved)";
    if (args.empty() || args.size() > 2) return plat::invalidArgumentError(kUsage);
    // Stays 0 when TAB is left out, so "show podcast UUID" opens the unplayed tab.
    uint64_t tab = 0;
    if (args.size() == 2) {
      // Whole texts are compared, so "01", "3" and an empty text are all refused with the usage.
      if (args[1] != "0" && args[1] != "1" && args[1] != "2") return plat::invalidArgumentError(kUsage);
      // The check above leaves exactly one digit, so the subtraction gives 0, 1 or 2: "2" becomes
      // '2' - '0' = 2.
      tab = uint64_t(args[1][0] - '0');
    }
    return makePodcastScreen(args[0], tab);
  });
  BWScreenCommands::registerScreen("station-episodes", [](const std::vector<std::string>& args)
                                                           -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (args.size() != 1) return plat::invalidArgumentError("usage: show station-episodes STATION-UUID");
    auto ctx = BWLibrary::sharedInstance().mainQueueContext();
    bool found = false;
    // The block writes to a local by reference and found is read right after, which relies on
    // performAndWait returning only once the block has run. Only the yes or no leaves the block;
    // the playlist object itself stays inside its context.
    ctx->performAndWait([&] { found = bool(BWPlaylist::playlistForUuid(*ctx, args[0])); });
    if (!found) return plat::notFoundError("no station with that uuid");
    return plat::ui::ViewControllerRef(BWPlaylistEpisodeListViewController::makeForPlaylist(args[0]));
  });
  BWScreenCommands::registerScreen("station-grouped", [](const std::vector<std::string>& args)
                                                          -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (args.size() != 1) return plat::invalidArgumentError("usage: show station-grouped STATION-UUID");
    auto ctx = BWLibrary::sharedInstance().mainQueueContext();
    bool found = false;
    // The same lookup as for "station-episodes": both commands take a station's uuid and differ
    // only in the controller they build.
    ctx->performAndWait([&] { found = bool(BWPlaylist::playlistForUuid(*ctx, args[0])); });
    if (!found) return plat::notFoundError("no station with that uuid");
    return plat::ui::ViewControllerRef(BWPlaylistGroupByPodcastListViewController::makeForPlaylist(args[0]));
  });
  BWScreenCommands::registerScreen("station-podcast", [](const std::vector<std::string>& args)
                                                          -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (args.size() != 1) return plat::invalidArgumentError("usage: show station-podcast SETTINGS-UUID");
    auto ctx = BWLibrary::sharedInstance().mainQueueContext();
    bool found = false;
    // The uuid here names a podcast's settings within a station, not the station or the podcast,
    // so a station's uuid is looked up among the settings and not among the playlists.
    ctx->performAndWait([&] { found = bool(BWPodcastPlaylistSettings::podcastPlaylistSettingsForUuid(*ctx, args[0])); });
    if (!found) return plat::notFoundError("no station settings with that uuid");
    return plat::ui::ViewControllerRef(
        plat::ui::ViewController::make<BWPlaylistSettingsUpcomingViewController>(args[0]));
  });
  // The dialogs present themselves: no controller to push.
  static auto& adder = *new std::shared_ptr<BWAddPodcastOrStationController>(
      std::make_shared<BWAddPodcastOrStationController>());
  BWScreenCommands::registerScreen("add-podcast", [](const std::vector<std::string>& args)
                                                      -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (args.size() > 1) return plat::invalidArgumentError("usage: show add-podcast [URL]");
    // adder is a static local, so the lambda uses it without capturing it, and it is never freed,
    // so it is still there whenever the command runs. Without a URL the dialog gets nullopt, which
    // keeps "no URL given" apart from an empty text.
    adder->presentAddPodcastUIWithUrl(args.empty() ? std::nullopt : std::optional<std::string>(args[0]));
    // An OK result holding an empty reference: the command succeeded, but there is no screen for
    // the caller to push.
    return plat::ui::ViewControllerRef();
  });
  BWScreenCommands::registerScreen("new-station", [](const std::vector<std::string>& args)
                                                      -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (!args.empty()) return plat::invalidArgumentError("usage: show new-station");
    adder->presentAddStationUI();
    return plat::ui::ViewControllerRef();
  });
}

// Used by the "podcast" command and by the podcasts list when a row is chosen. The tab is not
// checked here, so callers must pass a valid one: the command admits 0 to 2 and the list passes 0.
plat::StatusOr<plat::ui::ViewControllerRef> BWEpisodeListScreens::makePodcastScreen(const std::string& uuid,
                                                                                   uint64_t tab) {
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  std::optional<std::string> title;
  ctx->performAndWait([&] {
    // The title is taken out while the podcast is at hand in its context. It also serves as the
    // found flag: if no podcast matches, the optional stays empty and the next check returns
    // NotFound.
    if (BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid)) title = p.title();
  });
  if (!title) return plat::notFoundError("no podcast with that uuid");
  auto screen = plat::ui::ViewController::make<BWPodcastSectionedDetailListController>(uuid);
  screen->setTitle(*title);
  screen->switchToTab(tab);
  return plat::ui::ViewControllerRef(screen);
}
