/*
 * Carries a script's play request from the heap's queue to the player on the main queue. playMedia
 * wraps the script function as a native callback and calls play, which parses the request at once
 * and posts playRequest with the result. Each path that plays nothing tells the callback with no
 * arguments; otherwise the player's completion tells it one boolean.
 */
#include "podcasts/Source/QTV/BWJSVendoraStore.h"

#include <memory>
#include <utility>

#include "platform/dispatch/SerialQueue.h"
#include "platform/markup/ManagedValue.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Support/BWPlayReason.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWStoreManifest.h"
#include "podcasts/Source/Classes/Utility/BWEpisodeUnavailableUtil.h"
#include "podcasts/Source/QTV/BWJSPlayabckRequest.h"

namespace {

// The shared controller; a script's play is the first play when nothing
// made it yet (the engine is made then).
std::shared_ptr<BWPlayerController> playerController() {
  // An existing controller is reused, so a script's play goes to the player the rest of the app
  // uses.
  if (auto controller = BWPlayerController::sharedInstance()) return controller;
  BWPlayerController_QTV::installShared();
  return BWPlayerController::sharedInstance();
}

void tell(const BWJSVendoraStore::Callback& callback, BWJSVendoraStore::Arguments arguments) {
  // Calling an empty std::function throws, and the callback is empty when the script gave none.
  if (callback) callback(arguments);
}

}  // namespace

void BWJSVendoraStore::playMedia(const plat::ValueRef& request,
                                 const std::shared_ptr<plat::markup::ManagedValue>& callback) {
  play(request, _blockForJSCallback(callback));
}

BWJSVendoraStore::Callback BWJSVendoraStore::_blockForJSCallback(
    const std::shared_ptr<plat::markup::ManagedValue>& function) {
  if (!function) return nullptr;
  return [function](const Arguments& arguments) { function->callAsync(arguments); };
}

void BWJSVendoraStore::play(const plat::ValueRef& request, Callback callback) {
  auto parsed = BWJSPlayabckRequest::initWithJSDictionary(request);
  if (!parsed) {
    tell(callback, {});
    return;
  }
  // Shared, so copies of the posted closure refer to one parsed request that lives until the block
  // has run.
  auto shared = std::make_shared<BWJSPlayabckRequest>(std::move(*parsed));
  plat::SerialQueue::main()->async([shared, callback = std::move(callback)] { playRequest(*shared, callback); });
}

void BWJSVendoraStore::playRequest(const BWJSPlayabckRequest& request, const Callback& callback) {
  // Tested before the empty list and left by return: a restricted first item must show its alert
  // and keep playable items behind it from starting.
  if (request.firstItemIsRestricted()) {
    BWEpisodeUnavailableUtil::showDialogForReason(1, "");
    tell(callback, {});
    return;
  }
  if (request.items().empty()) {
    tell(callback, {});
    return;
  }
  // Fetched only after both refusals, so a request that plays nothing does not create the player.
  std::shared_ptr<BWPlayerController> player = playerController();
  auto manifest = BWStoreManifest::createWithItems(request.items(), request.startIndex());
  // The completion keeps its own copy of the callback, because the reference passed in may be gone
  // when playback reports.
  player->playManifest(manifest, kBWPlayReasonStore, true,
                       [callback](bool started) { tell(callback, {plat::Value::boolean(started)}); });
}
