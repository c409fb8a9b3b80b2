// BWStoreAppContextScriptManager: puts the application's native objects into
// each script context the markup host prepares: "vdms" (installStoreObject,
// called first by the application controller), then "podcasts",
// "NowPlayingController" and "PlaybackCoordinator": the bridge classes
// (BWJSVendoraStore, BWJSPodcasts, MusicJSNowPlayingController,
// MusicJSPlaybackCoordinator) are script objects themselves and go in as
// they are; callbacks return through the heap's asynchronous evaluation.
// Heap queue.
#pragma once

#include <memory>

namespace plat::markup {
class AppContext;
class ScriptGlobalObject;
}  // namespace plat::markup
class MusicJSNowPlayingController;
class MusicJSPlaybackCoordinator;

class BWStoreAppContextScriptManager {
 public:
  static BWStoreAppContextScriptManager& sharedInstance();

  static void installStoreObject(plat::markup::AppContext& context, plat::markup::ScriptGlobalObject& global);
  void appContext(plat::markup::AppContext& context, plat::markup::ScriptGlobalObject& global);

  // The objects last installed.
  const std::shared_ptr<MusicJSNowPlayingController>& jsNowPlayingController() const { return nowPlaying_; }
  const std::shared_ptr<MusicJSPlaybackCoordinator>& jsPlaybackCoordinator() const { return coordinator_; }

 private:
  std::shared_ptr<MusicJSNowPlayingController> nowPlaying_;
  std::shared_ptr<MusicJSPlaybackCoordinator> coordinator_;
};
