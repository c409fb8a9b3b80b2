/*
 * Exports one selector to scripts and turns each call into a task on the main queue. Until
 * setAppController has been called, a request is ignored without an error.
 */
#include "podcasts/Source/QTV/MusicJSNowPlayingController.h"

#include "platform/dispatch/SerialQueue.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

MusicJSNowPlayingController::MusicJSNowPlayingController(const std::shared_ptr<plat::markup::AppContext>& context)
    : ScriptObject(context) {
  exportSelector("presentNowPlayingView", [this](const plat::markup::ScriptArguments&) -> plat::StatusOr<plat::ValueRef> {
    presentNowPlayingView();
    return plat::ValueRef();
  });
}

void MusicJSNowPlayingController::presentNowPlayingView() {
  // The application controller lives as long as the process.
  BWTVApplicationController* controller = appController_;
  if (!controller) return;
  // Captures the controller and not this, so the script object may be gone before the task runs.
  plat::SerialQueue::main()->async([controller] { controller->presentNowPlaying(); });
}
