/*
 * Shows one group's episodes inside a hosting screen and passes its title and right bar button up
 * to that parent. Each appearance queues a regeneration of the station on the private-queue
 * context, then reloads the list on the main queue if the screen still exists. The list is
 * therefore shown first with what is stored and refreshed afterwards.
 */
#include "podcasts/Source/Classes/View Controllers/BWPlaylistGroupByPodcastDetailViewController.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/StateRestoration.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"

PLAT_UI_REGISTER_CLASS(BWPlaylistGroupByPodcastDetailViewController, "BWBasePlaylistEpisodeListViewController");

namespace {

// The constant exists for its initialiser, which registers the restoration class during static
// initialisation, without any call from elsewhere.
const bool kRestorable = [] {
  plat::ui::StateRestoration::registerRestorationClass(
      BWPlaylistGroupByPodcastDetailViewController::kRestorationIdentifier,
      [](const std::vector<std::string>&, const plat::ValueRef& state) -> plat::ui::ViewControllerRef {
        return BWPlaylistGroupByPodcastDetailViewController::restore(state);
      });
  return true;
}();

}  // namespace

BWPlaylistGroupByPodcastDetailViewController::BWPlaylistGroupByPodcastDetailViewController(
    plat::objectgraph::PredicateRef predicate)
    : BWBasePlaylistEpisodeListViewController(std::move(predicate)) {
  // The base names the screen while its own class is not yet known.
  setRestorationIdentifier(kRestorationIdentifier);
}

std::shared_ptr<BWPlaylistGroupByPodcastDetailViewController> BWPlaylistGroupByPodcastDetailViewController::restore(
    const plat::ValueRef&) {
  // Nothing is taken from the saved state: the screen starts with a null predicate and no station
  // set here.
  return plat::ui::ViewController::make<BWPlaylistGroupByPodcastDetailViewController>(nullptr);
}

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
  // An empty title of its own puts the parent's title back, so an earlier text does not linger in
  // the bar.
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
    // Asks the context rather than the update's result, so other pending changes in this context
    // are saved as well.
    if (ctx->hasChanges()) ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx);
    plat::SerialQueue::main()->async([weak] {
      if (auto screen = weak.lock()) static_cast<BWPlaylistGroupByPodcastDetailViewController&>(*screen).reloadData();
    });
  });
  // Copied after the base has prepared the appearance, and without waiting for the regeneration.
  if (auto* parent = parentViewController()) parent->navigationItem().setRightBarButtonItem(navigationItem().rightBarButtonItem());
}

void BWPlaylistGroupByPodcastDetailViewController::viewDidAppear(bool animated) {
  BWBasePlaylistEpisodeListViewController::viewDidAppear(animated);
}
