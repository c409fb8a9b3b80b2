/*
 * Builds the podcasts list and the choose-podcasts sheet, and acts as delegate for both. One
 * shared host serves every list: a choice in the plain list pushes that podcast's episodes, while
 * a choice in the sheet toggles it in the sheet's set. The sheet is presented on the application's
 * root controller, so its command hands back no screen to push. The host remembers the newest
 * sheet weakly, to read the choice when the save call arrives.
 */
#include "podcasts/Source/Control/BWPodcastListScreens.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/View Controllers/BWOTGAddPodcastViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSelectPodcastListViewController.h"
#include "podcasts/Source/Control/BWEpisodeListScreens.h"
#include "podcasts/Source/Control/BWScreenCommands.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"
#include "platform/ui/NavigationController.h"

const std::shared_ptr<BWPodcastListScreens>& BWPodcastListScreens::shared() {
  // Created on the first call and never freed. The lists are given this object as their delegate,
  // so it has to outlast them, and leaving it allocated also keeps it clear of destruction order
  // at exit.
  static auto& host = *new std::shared_ptr<BWPodcastListScreens>(std::make_shared<BWPodcastListScreens>());
  return host;
}

void BWPodcastListScreens::install() {
  BWScreenCommands::registerScreen("podcasts", [](const std::vector<std::string>& args)
                                                   -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (!args.empty()) return plat::invalidArgumentError("usage: show podcasts");
    return shared()->makePodcastsScreen();
  });
  BWScreenCommands::registerScreen("choose-podcasts", [](const std::vector<std::string>& args)
                                                          -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (args.size() > 1) return plat::invalidArgumentError("usage: show choose-podcasts [STATION-UUID]");
    // No argument becomes an empty uuid, which makeChooser takes as a new station.
    auto chooser = shared()->makeChooser(args.empty() ? std::string() : args.front());
    if (!chooser.ok()) return chooser.status();
    auto root = BWTVApplicationController::shared().rootViewController();
    // The sheet needs a controller to present it, and before the window is set up there is none.
    // The chooser made above is simply dropped then, as chooser_ does not own it.
    if (!root) return plat::failedPreconditionError("the window has no root yet");
    (*chooser)->setModalPresentationStyle(plat::ui::ModalPresentationStyle::kFormSheet);
    // Presented here as a sheet, so the command returns an empty reference; returning the chooser
    // would have it pushed as well.
    root->present(*chooser, true);
    return plat::ui::ViewControllerRef();
  });
}

plat::ui::ViewControllerRef BWPodcastListScreens::makePodcastsScreen() {
  auto list = plat::ui::ViewController::make<BWOTGAddPodcastViewController>(
      BWPodcast::kEntityName, BWPodcastPredicate::predicateForAllPodcasts(), BWLibrary::currentPodcastSortDescriptors());
  list->setDelegate(shared());
  return list;
}

plat::StatusOr<std::shared_ptr<BWPlaylistSelectPodcastListViewController>> BWPodcastListScreens::makeChooser(
    const std::string& stationUuid) {
  auto chooser = plat::ui::ViewController::make<BWPlaylistSelectPodcastListViewController>(
      BWPodcast::kEntityName, BWPodcastPredicate::predicateForAllPodcasts(), BWLibrary::currentPodcastSortDescriptors());
  // For a new station the chooser keeps its own initial uuid, name and set, and no lookup is made.
  if (!stationUuid.empty()) {
    auto ctx = BWLibrary::sharedInstance().mainQueueContext();
    bool found = false;
    // The station is read and the chooser filled in one block, so the station's podcasts, title
    // and flag are all read inside its context.
    ctx->performAndWait([&] {
      BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, stationUuid);
      if (!station) return;
      found = true;
      auto uuids = std::make_shared<BWPlaylistSelectPodcastListViewController::UuidSet>();
      // Only the uuids are collected, so the chooser's set holds no podcast objects.
      for (const BWPodcast& p : station.podcasts()) uuids->insert(p.uuid());
      chooser->setPlaylistUuid(stationUuid);
      chooser->setPlaylistName(station.title());
      chooser->setPodcastUuids(std::move(uuids));
      // Passed apart from the uuid set: a station that takes in all podcasts is marked by this
      // flag, not by what the set holds.
      chooser->setAllPodcastsSelected(station.includesAllPodcasts());
    });
    // The chooser is already made by now, but an unknown station returns before the delegates and
    // chooser_ are set, so an earlier sheet stays the remembered one.
    if (!found) return plat::notFoundError("no station with that uuid");
  }
  chooser->setDelegate(shared());
  chooser->setSaveDelegate(shared());
  // A weak reference: whoever presents the sheet keeps it alive, not this host. Only the newest
  // chooser is remembered, and saveNewPlaylists reads that one.
  chooser_ = chooser;
  return chooser;
}

// Both kinds of list report here, and the cast tells them apart. For the chooser the return
// matters: without it a toggle would also set the prompt and push an episode list.
void BWPodcastListScreens::sourceListDidSelectItemUuid(BWBasePodcastListViewController& list, const std::string& uuid,
                                                       const plat::ui::IndexPath&) {
  // The chooser's set changes here, as the stations screen changes it.
  if (auto* chooser = dynamic_cast<BWPlaylistSelectPodcastListViewController*>(&list)) {
    chooser->togglePodcastUuid(uuid);
    return;
  }
  list.navigationItem().setPrompt(uuid);
  RW_LOG("Podcast chosen: %@", uuid);
  // Its episodes, over the list.
  auto screen = BWEpisodeListScreens::makePodcastScreen(uuid, 0);
  auto root = BWTVApplicationController::shared().rootViewController();
  // The podcast may no longer be in the library, or the root may not exist yet. In either case
  // nothing is pushed, but the prompt and the log line above still record the choice.
  if (screen.ok() && root) root->pushViewController(*screen, true);
}

void BWPodcastListScreens::sourceListDidUpdateSelectedItemUuid(BWBasePodcastListViewController&, const std::string& uuid) {
  RW_LOG("Chosen podcast changed: %@", uuid);
}

void BWPodcastListScreens::saveNewPlaylists() {
  // The call carries no sheet, so it is found through the weak reference. If the sheet has already
  // been freed there is nothing left to read and nothing is logged.
  auto chooser = chooser_.lock();
  if (!chooser) return;
  // The set can be null, for instance when none was given to the chooser, and then counts as 0.
  const size_t count = chooser->podcastUuids() ? chooser->podcastUuids()->size() : 0;
  RW_LOG("Chosen podcasts saved: %@ (all podcasts: %@)", std::to_string(count),
         std::string(chooser->allPodcastsSelected() ? "yes" : "no"));
}
