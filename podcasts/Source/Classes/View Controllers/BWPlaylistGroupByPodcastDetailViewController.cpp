#include "podcasts/Source/Classes/View Controllers/BWPlaylistGroupByPodcastDetailViewController.h"

#include "platform/dispatch/SerialQueue.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"

PLAT_UI_REGISTER_CLASS(BWPlaylistGroupByPodcastDetailViewController, "BWBasePlaylistEpisodeListViewController");

std::string BWPlaylistGroupByPodcastDetailViewController::emptyGroupMessage() {
  return RWLocalization::string("Empty Group By Detail");
}

std::optional<std::string> BWPlaylistGroupByPodcastDetailViewController::titleForSection(int64_t) {
  return RWLocalization::string("Upcoming Episodes");
}

void BWPlaylistGroupByPodcastDetailViewController::updateMarkButtonsAndTitle() {
  BWBasePlaylistEpisodeListViewController::updateMarkButtonsAndTitle();
  auto* parent = parentViewController();
  if (!parent) return;
  std::string title = navigationItem().title();
  if (title.empty()) title = parent->title();
  parent->navigationItem().setTitle(title);
}

void BWPlaylistGroupByPodcastDetailViewController::viewWillAppear(bool animated) {
  // Its own message, whatever the hosting screen set.
  setEmptyListMessage(emptyGroupMessage());
  BWBasePlaylistEpisodeListViewController::viewWillAppear(animated);
  ++regenerations_;
  std::weak_ptr<plat::ui::ViewController> weak = self();
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  ctx->perform([ctx, uuid = playlistUuid(), weak] {
    BWPlaylistQueryManager::updatePlaylist(uuid, *ctx);
    if (ctx->hasChanges()) ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx);
    plat::SerialQueue::main()->async([weak] {
      if (auto screen = weak.lock()) static_cast<BWPlaylistGroupByPodcastDetailViewController&>(*screen).reloadData();
    });
  });
  if (auto* parent = parentViewController()) parent->navigationItem().setRightBarButtonItem(navigationItem().rightBarButtonItem());
}

void BWPlaylistGroupByPodcastDetailViewController::viewDidAppear(bool animated) {
  BWBasePlaylistEpisodeListViewController::viewDidAppear(animated);
}
