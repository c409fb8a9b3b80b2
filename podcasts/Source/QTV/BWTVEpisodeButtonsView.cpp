/*
 * Turns a uuid into an episode, gives it to the action controller and then refreshes the buttons,
 * skipping the work when the value is unchanged.
 */
#include "podcasts/Source/QTV/BWTVEpisodeButtonsView.h"

#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/QTV/BWTVEpisodeActionController.h"

PLAT_UI_REGISTER_CLASS(BWTVEpisodeButtonsView, "BWTVButtonsArrayView");

BWTVEpisodeButtonsView::BWTVEpisodeButtonsView(plat::image::Rect frame) : BWTVButtonsArrayView(frame) {
  setEpisodeActionController(std::make_shared<BWTVEpisodeActionController>());
}

void BWTVEpisodeButtonsView::setEpisodeUUID(const std::string& uuid) {
  // uuidSet_ separates an empty uuid that was set from none set yet, so a first "" is still looked
  // up.
  if (uuidSet_ && uuid == uuid_) return;
  uuidSet_ = true;
  uuid_ = uuid;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  BWEpisode found;
  ctx->performAndWait([&] { found = BWEpisode::episodeForUuid(*ctx, uuid_); });
  setEpisode(found);
}

void BWTVEpisodeButtonsView::setEpisode(const BWEpisode& episode) {
  if (episode == episode_) return;
  episode_ = episode;
  if (auto c = episodeActionController()) {
    // Without an episode the controller keeps its last actions: forget them.
    if (episode_) {
      c->setActionObject(episode_);
    } else {
      c->prepareForReuse();
    }
  }
  // Comes last, once the controller has the new episode or has been reset.
  update();
}
