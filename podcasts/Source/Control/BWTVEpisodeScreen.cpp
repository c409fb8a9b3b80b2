/*
 * Shows one episode's detail pane as a full-size child of a plain screen. The "tv-episode" maker
 * checks the style and the uuid, then creates the screen with the uuid and style only; the episode
 * is looked up again when the view loads. The screen is also the pane's delegate and starts
 * playback when the pane asks for it.
 */
#include "podcasts/Source/Control/BWTVEpisodeScreen.h"

#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Support/BWPlayReason.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPodcastManifest.h"
#include "podcasts/Source/Classes/View Controllers/BWPodcastDetailDataSource.h"
#include "podcasts/Source/Control/BWScreenCommands.h"
#include "podcasts/Source/Control/BWTVScreenStyle.h"
#include "podcasts/Source/QTV/BWTVEpisodeDetailViewController.h"

PLAT_UI_REGISTER_CLASS(BWTVEpisodeScreen, "ViewController");

BWTVEpisodeScreen::BWTVEpisodeScreen(std::string episodeUuid, int64_t interfaceStyle)
    : uuid_(std::move(episodeUuid)), style_(interfaceStyle) {}

void BWTVEpisodeScreen::install() {
  BWScreenCommands::registerScreen("tv-episode", [](const std::vector<std::string>& args)
                                                     -> plat::StatusOr<plat::ui::ViewControllerRef> {
    constexpr const char* kUsage = "usage: show tv-episode EPISODE-UUID [dark|light]";
    auto style = BWTVScreenStyle::parse(args, kUsage);
    if (!style.ok()) return style.status();
    auto ctx = BWLibrary::sharedInstance().mainQueueContext();
    // Optional, so that an episode with an empty title still counts as found; only a missing
    // episode leaves it unset.
    std::optional<std::string> title;
    ctx->performAndWait([&] {
      // args[0] is read only after BWTVScreenStyle::parse has accepted the arguments, so this
      // depends on parse refusing an empty list.
      if (BWEpisode e = BWEpisode::episodeForUuid(*ctx, args[0])) title = e.bestTitle();
    });
    if (!title) return plat::notFoundError("no episode with that uuid");
    auto screen = plat::ui::ViewController::make<BWTVEpisodeScreen>(args[0], *style);
    screen->setTitle(*title);
    return plat::ui::ViewControllerRef(screen);
  });
}

void BWTVEpisodeScreen::loadView() {
  setView(BWTVScreenStyle::makeRootView(style_));
}

void BWTVEpisodeScreen::viewDidLoad() {
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  BWEpisode episode;
  ctx->performAndWait([&] { episode = BWEpisode::episodeForUuid(*ctx, uuid_); });
  pane_ = plat::ui::ViewController::make<BWTVEpisodeDetailViewController>(episode);
  // The delegate is passed as a shared pointer, so it is taken from self() and cast back to this
  // class rather than built from this, which would create a second owner.
  pane_->setDelegate(std::static_pointer_cast<BWTVEpisodeScreen>(self()));
  addChildViewController(pane_);
  // The pane reads its style from its traits, as the split screens set them.
  plat::ui::TraitCollection traits = traitCollection();
  traits.userInterfaceStyle = style_;
  // Done before the pane's view is first asked for below, so that a style read while that view
  // loads is already the requested one.
  setOverrideTraitCollection(traits, pane_.get());
  pane_->view()->setFrame(view()->bounds());
  pane_->view()->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  view()->addSubview(pane_->view());
  // Closes the containment that addChildViewController opened, once the pane's view is in this
  // screen's view.
  pane_->didMoveToParentViewController(this);
}

// An empty episode is ignored, and if no manifest can be created for the episode nothing is
// played. The feed section names the list that playback is started from.
void BWTVEpisodeScreen::episodeDetailViewController(BWTVEpisodeDetailViewController&, const BWEpisode& episode) {
  if (!episode) return;
  // From the episode's podcast feed, as a list's play would start it.
  if (auto manifest = BWPodcastManifest::create(episode.uuid(), BWPodcastDetailDataSource::kSectionFeed))
    BWPlayerController_QTV::installShared().playManifest(manifest, kBWPlayReasonUser);
}
