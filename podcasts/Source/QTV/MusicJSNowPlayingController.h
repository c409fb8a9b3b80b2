// MusicJSNowPlayingController: the script object "NowPlayingController":
// NowPlayingController.presentNowPlayingView() asks the application
// controller to present now playing (the now-playing tab). The script
// manager sets the shared engine and the application controller.
//
// Threads: called on the script heap's queue; the presentation is posted to
// the main queue, never waited for.
#pragma once

#include <memory>

#include "platform/markup/ScriptObject.h"

class RWAVPlayer;
class BWTVApplicationController;

class MusicJSNowPlayingController : public plat::markup::ScriptObject {
 public:
  // Exports presentNowPlayingView.
  explicit MusicJSNowPlayingController(const std::shared_ptr<plat::markup::AppContext>& context);

  RWAVPlayer* player() const { return player_; }
  void setPlayer(RWAVPlayer* player) { player_ = player; }
  BWTVApplicationController* appController() const { return appController_; }
  void setAppController(BWTVApplicationController* controller) { appController_ = controller; }

  void presentNowPlayingView();

 private:
  RWAVPlayer* player_ = nullptr;
  BWTVApplicationController* appController_ = nullptr;
};
