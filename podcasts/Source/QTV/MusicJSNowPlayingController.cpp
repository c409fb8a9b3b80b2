#include "podcasts/Source/QTV/MusicJSNowPlayingController.h"

#include "platform/dispatch/SerialQueue.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

void MusicJSNowPlayingController::presentNowPlayingView() {
  // The application controller lives as long as the process.
  BWTVApplicationController* controller = appController_;
  if (!controller) return;
  plat::SerialQueue::main()->async([controller] { controller->presentNowPlaying(); });
}
