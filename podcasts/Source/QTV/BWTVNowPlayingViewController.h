// BWTVNowPlayingViewController: the TV now-playing screen, so far the TV
// playback interface's playback screen over one TV playback adapter made
// from the player controller's engine (its playback, kept for the
// screen's whole life; invalidate-when-done false, initial playback type
// 1), showing the title while loading. The now-playing tab that holds it
// is the TV screens' work; "show now-playing" pushes it. Main thread.
#pragma once

#include <memory>

#include "platform/ui/TVPlaybackViewController.h"

class BWTVPlayback;

class BWTVNowPlayingViewController : public plat::ui::TVPlaybackViewController {
  PLAT_UI_CLASS(BWTVNowPlayingViewController)
 public:
  // Over BWPlayerController::sharedInstance()'s engine.
  BWTVNowPlayingViewController();
  // Over the given adapter (tests give one over their own engine).
  explicit BWTVNowPlayingViewController(std::shared_ptr<BWTVPlayback> playback);

  const std::shared_ptr<BWTVPlayback>& tvPlayback() const { return tvPlayback_; }

 private:
  std::shared_ptr<BWTVPlayback> tvPlayback_;
};
