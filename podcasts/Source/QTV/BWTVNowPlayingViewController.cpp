/*
 * Builds the now-playing screen over a playback adapter, which the base screen plays through and
 * this class keeps for tvPlayback().
 */
#include "podcasts/Source/QTV/BWTVNowPlayingViewController.h"

#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/QTV/BWTVPlayback.h"

PLAT_UI_REGISTER_CLASS(BWTVNowPlayingViewController, "TVPlaybackViewController");

namespace {

plat::ui::TVPlaybackViewController::Options screenOptions() {
  plat::ui::TVPlaybackViewController::Options options;
  options.invalidatePlaybackWhenDone = false;
  options.initialPlaybackType = 1;
  return options;
}

}  // namespace

BWTVNowPlayingViewController::BWTVNowPlayingViewController()
    : BWTVNowPlayingViewController(BWTVPlayback::create(BWPlayerController::sharedInstance()->player())) {}

// Bases are initialised before members, so the base is given the adapter before std::move empties
// the parameter.
BWTVNowPlayingViewController::BWTVNowPlayingViewController(std::shared_ptr<BWTVPlayback> playback)
    : plat::ui::TVPlaybackViewController(playback, screenOptions()), tvPlayback_(std::move(playback)) {
  setShowsTitleWhileLoading(true);
}
