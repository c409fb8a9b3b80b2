/*
 * Puts an episode's title and description into the scrolling text screen it derives from, and
 * turns a Play/Pause press into a pause or a request to the delegate. The text is set from
 * setEpisode, which the constructor also goes through, and the press handler later hands on the
 * same stored episode.
 */
#include "podcasts/Source/QTV/BWTVEpisodeDescriptionViewController.h"

#include "platform/text/Format.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/QTV/BWTVEpisodeDescriptionViewControllerDelegate.h"

PLAT_UI_REGISTER_CLASS(BWTVEpisodeDescriptionViewController, "RWTVScrollingTextViewController");

BWTVEpisodeDescriptionViewController::BWTVEpisodeDescriptionViewController(const BWEpisode& episode) {
  setEpisode(episode);
}

BWTVEpisodeDescriptionViewController::~BWTVEpisodeDescriptionViewController() = default;

void BWTVEpisodeDescriptionViewController::setEpisode(const BWEpisode& episode) {
  episode_ = episode;
  // A null episode gives an empty uuid and, through the two fetch methods, empty texts, so nothing
  // of the previous episode stays.
  uuid_ = episode_ ? episode_.uuid() : std::string();
  setTitleText(_fetchTitle());
  setDescriptionText(_fetchDescription());
}

std::string BWTVEpisodeDescriptionViewController::_fetchTitle() const {
  if (!episode_) return {};
  // The title is an argument of the quotes, never a format of its own.
  return plat::text::format("“%@”", episode_.bestTitle());
}

std::string BWTVEpisodeDescriptionViewController::_fetchDescription() const {
  return episode_ ? episode_.bestDescription() : std::string();
}

void BWTVEpisodeDescriptionViewController::viewDidLoad() {
  RWTVScrollingTextViewController::viewDidLoad();
  // The view is given the recognizer, so a strong pointer in its handler could keep this screen
  // alive through its own view.
  std::weak_ptr<BWTVEpisodeDescriptionViewController> weak =
      std::static_pointer_cast<BWTVEpisodeDescriptionViewController>(self());
  playButtonRecognizer_ = std::make_shared<plat::ui::TapGestureRecognizer>([weak](plat::ui::GestureRecognizer&) {
    if (auto s = weak.lock()) s->playPauseButtonAction();
  });
  playButtonRecognizer_->setAllowedPressTypes({plat::ui::Press::Type::kPlayPause});
  view()->addGestureRecognizer(playButtonRecognizer_);
}

void BWTVEpisodeDescriptionViewController::playPauseButtonAction() {
  auto player = BWPlayerController::sharedInstance();
  // A missing player counts as nothing playing; if the delegate is gone too, the press does
  // nothing.
  if (player && player->isPlaying()) {
    player->pause();
    return;
  }
  if (auto d = delegate()) d->episodeDescriptionViewController(*this, episode_);
}
