#include "podcasts/Source/QTV/BWStoreAppContextScriptManager.h"

#include "platform/markup/AppContext.h"
#include "platform/markup/ManagedValue.h"
#include "platform/markup/ScriptGlobalObject.h"
#include "platform/markup/StoreScriptObject.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/MusicJSPlaybackCoordinator.h"
#include "podcasts/Source/QTV/BWJSPodcasts.h"
#include "podcasts/Source/QTV/BWJSVendoraStore.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"
#include "podcasts/Source/QTV/MusicJSNowPlayingController.h"

namespace {

using plat::markup::ScriptArguments;

// A script callback as the bridge classes take it: called back through the
// heap, from any thread; none when the script gave no function.
std::function<void(const std::vector<plat::ValueRef>&)> nativeCallback(const ScriptArguments& a, size_t index) {
  if (a.size() <= index || !a[index].function) return nullptr;
  std::shared_ptr<plat::markup::ManagedValue> fn = a[index].function;
  return [fn](const std::vector<plat::ValueRef>& arguments) { fn->callAsync(arguments); };
}

plat::ValueRef argument(const ScriptArguments& a, size_t index) {
  return a.size() > index && !a[index].function ? a[index].value : plat::Value::null();
}

class StoreObject : public plat::markup::StoreScriptObject {
 public:
  using StoreScriptObject::StoreScriptObject;
  void playMedia(const plat::ValueRef& request,
                 const std::shared_ptr<plat::markup::ManagedValue>& callback) override {
    BWJSVendoraStore::playMedia(request, [callback](const std::vector<plat::ValueRef>& arguments) {
      if (callback) callback->callAsync(arguments);
    });
  }
};

class PodcastsObject : public plat::markup::ScriptObject {
 public:
  explicit PodcastsObject(const std::shared_ptr<plat::markup::AppContext>& c) : ScriptObject(c) {
    exportSelector("subscribe:", [](const ScriptArguments& a) -> plat::StatusOr<plat::ValueRef> {
      BWJSPodcasts::subscribe(argument(a, 0));
      return plat::ValueRef();
    });
  }
};

class NowPlayingObject : public plat::markup::ScriptObject {
 public:
  NowPlayingObject(const std::shared_ptr<plat::markup::AppContext>& c, std::shared_ptr<MusicJSNowPlayingController> n)
      : ScriptObject(c), controller_(std::move(n)) {
    exportSelector("presentNowPlayingView", [this](const ScriptArguments&) -> plat::StatusOr<plat::ValueRef> {
      controller_->presentNowPlayingView();
      return plat::ValueRef();
    });
  }

 private:
  std::shared_ptr<MusicJSNowPlayingController> controller_;
};

class CoordinatorObject : public plat::markup::ScriptObject {
 public:
  CoordinatorObject(const std::shared_ptr<plat::markup::AppContext>& c, std::shared_ptr<MusicJSPlaybackCoordinator> p)
      : ScriptObject(c), coordinator_(std::move(p)) {
    exportSelector("beginPlayback::", [this](const ScriptArguments& a) -> plat::StatusOr<plat::ValueRef> {
      coordinator_->beginPlayback(argument(a, 0), nativeCallback(a, 1));
      return plat::ValueRef();
    });
  }

 private:
  std::shared_ptr<MusicJSPlaybackCoordinator> coordinator_;
};

void install(plat::markup::ScriptGlobalObject& global, const char* name,
             const std::shared_ptr<plat::markup::ScriptObject>& object) {
  if (plat::Status s = global.setObject(name, object); !s.ok()) RW_LOG("The script object %@ was not installed: %@", name, s.toString());
}

RWAVPlayer* sharedPlayer() {
  auto controller = BWPlayerController::sharedInstance();
  return controller ? &controller->player() : nullptr;
}

}  // namespace

BWStoreAppContextScriptManager& BWStoreAppContextScriptManager::sharedInstance() {
  static BWStoreAppContextScriptManager& manager = *new BWStoreAppContextScriptManager();
  return manager;
}

void BWStoreAppContextScriptManager::installStoreObject(plat::markup::AppContext&,
                                                        plat::markup::ScriptGlobalObject& global) {
  install(global, "vdms", std::make_shared<StoreObject>(global.sharedAppContext()));
}

void BWStoreAppContextScriptManager::appContext(plat::markup::AppContext&, plat::markup::ScriptGlobalObject& global) {
  auto context = global.sharedAppContext();
  install(global, "podcasts", std::make_shared<PodcastsObject>(context));
  nowPlaying_ = std::make_shared<MusicJSNowPlayingController>();
  nowPlaying_->setAppController(&BWTVApplicationController::shared());
  nowPlaying_->setPlayer(sharedPlayer());
  install(global, "NowPlayingController", std::make_shared<NowPlayingObject>(context, nowPlaying_));
  coordinator_ = std::make_shared<MusicJSPlaybackCoordinator>();
  coordinator_->setPlayer(sharedPlayer());
  install(global, "PlaybackCoordinator", std::make_shared<CoordinatorObject>(context, coordinator_));
}
