/*
 * Fills a script context with the application's native objects under fixed global names. Each
 * object is installed on its own, and one that is refused is logged without stopping those after
 * it. The now-playing and playback objects are also kept as members for native callers, and both
 * receive the shared player before scripts can reach them by name.
 */
#include "podcasts/Source/QTV/BWStoreAppContextScriptManager.h"

#include "platform/markup/AppContext.h"
#include "platform/markup/ScriptGlobalObject.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/MusicJSPlaybackCoordinator.h"
#include "podcasts/Source/QTV/BWJSPodcasts.h"
#include "podcasts/Source/QTV/BWJSVendoraStore.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"
#include "podcasts/Source/QTV/MusicJSNowPlayingController.h"

namespace {

void install(plat::markup::ScriptGlobalObject& global, const char* name,
             const std::shared_ptr<plat::markup::ScriptObject>& object) {
  if (plat::Status s = global.setObject(name, object); !s.ok()) RW_LOG("The script object %@ was not installed: %@", name, s.toString());
}

RWAVPlayer* sharedPlayer() {
  // The pointer is borrowed, and is null while there is no player controller.
  auto controller = BWPlayerController::sharedInstance();
  return controller ? &controller->player() : nullptr;
}

}  // namespace

BWStoreAppContextScriptManager& BWStoreAppContextScriptManager::sharedInstance() {
  // Allocated once and not destroyed, so references to it stay good during process exit.
  static BWStoreAppContextScriptManager& manager = *new BWStoreAppContextScriptManager();
  return manager;
}

void BWStoreAppContextScriptManager::installStoreObject(plat::markup::AppContext&,
                                                        plat::markup::ScriptGlobalObject& global) {
  install(global, "vdms", std::make_shared<BWJSVendoraStore>(global.sharedAppContext()));
}

void BWStoreAppContextScriptManager::appContext(plat::markup::AppContext&, plat::markup::ScriptGlobalObject& global) {
  auto context = global.sharedAppContext();
  install(global, "podcasts", std::make_shared<BWJSPodcasts>(context));
  // Each prepared context gets new objects, and the members then refer to the newest ones.
  nowPlaying_ = std::make_shared<MusicJSNowPlayingController>(context);
  nowPlaying_->setAppController(&BWTVApplicationController::shared());
  nowPlaying_->setPlayer(sharedPlayer());
  install(global, "NowPlayingController", nowPlaying_);
  coordinator_ = std::make_shared<MusicJSPlaybackCoordinator>(context);
  coordinator_->setPlayer(sharedPlayer());
  install(global, "PlaybackCoordinator", coordinator_);
}
