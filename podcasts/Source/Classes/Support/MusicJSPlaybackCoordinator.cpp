/*
 * Turns a script's request to play store ids into a store queue on the shared player controller,
 * and reports the outcome as one integer. The exported selector unpacks the script's arguments,
 * beginPlayback picks ids or station, and the chosen path goes on in a block on the main queue.
 * Ids are converted, looked up at the store and rebuilt as media dictionaries before the player
 * sees them. Each branch ends in the same completion, whose error text only decides between 0 and
 * 1.
 */
#include "podcasts/Source/Classes/Support/MusicJSPlaybackCoordinator.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/dispatch/SerialQueue.h"
#include "platform/markup/ManagedValue.h"
#include "podcasts/Externals/DORovavAdiz/RWContentLookupService.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"
#include "podcasts/Source/Classes/Support/BWPlayReason.h"
#include "podcasts/Source/Classes/Support/BWPlaybackContext.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWStoreManifest.h"

namespace {

// The shared controller; a script's play is the first play when nothing
// made it yet (the engine is made then).
std::shared_ptr<BWPlayerController> playerController() {
  if (auto controller = BWPlayerController::sharedInstance()) return controller;
  BWPlayerController_QTV::installShared();
  return BWPlayerController::sharedInstance();
}

}  // namespace

MusicJSPlaybackCoordinator::MusicJSPlaybackCoordinator(const std::shared_ptr<plat::markup::AppContext>& context)
    : ScriptObject(context) {
  // A function in the first place counts as no options, and the callback is read from the second
  // place only. The script gets an empty value back; the outcome reaches it through the callback.
  exportSelector("beginPlayback::", [this](const plat::markup::ScriptArguments& a) -> plat::StatusOr<plat::ValueRef> {
    plat::ValueRef options = a.empty() || a[0].isFunction() ? plat::Value::null() : a[0].value;
    beginPlayback(options, callbackForFunction(a.size() > 1 ? a[1].function : nullptr));
    return plat::ValueRef();
  });
}

MusicJSPlaybackCoordinator::Callback MusicJSPlaybackCoordinator::callbackForFunction(
    const std::shared_ptr<plat::markup::ManagedValue>& function) {
  if (!function) return nullptr;
  // The lambda shares ownership of the script function, which therefore lives through the lookup,
  // until the last copy of the callback is gone.
  return [function](const Arguments& arguments) { function->callAsync(arguments); };
}

std::vector<int64_t> MusicJSPlaybackCoordinator::storeIds(const plat::ValueRef& ids) {
  std::vector<int64_t> out;
  if (!ids || !ids->is(plat::Kind::Array)) return out;
  for (const plat::ValueRef& id : ids->elements()) {
    if (!id) continue;
    int64_t n = 0;
    if (id->is(plat::Kind::Number)) {
      if (id->numberAs(n)) out.push_back(n);
    } else if (id->is(plat::Kind::String)) {
      // strtoll sets errno on overflow but does not clear it on success, so a stale value would
      // drop a good id.
      errno = 0;
      const long long parsed = std::strtoll(id->str().c_str(), nullptr, 10);
      // Printing the number must give the same text again: "7x" parses as 7 and "" as 0, and
      // neither matches; "007" and "+7" are dropped too.
      if (errno == 0 && std::to_string(parsed) == id->str()) out.push_back(parsed);
    }
  }
  return out;
}

void MusicJSPlaybackCoordinator::beginPlayback(const plat::ValueRef& options, Callback callback) {
  Completion completion = [callback = std::move(callback)](const std::optional<std::string>& error) {
    if (callback) callback({plat::Value::int64(error ? 0 : 1)});
  };
  plat::ValueRef ids = options && options->is(plat::Kind::Dictionary) ? options->entry("ids") : nullptr;
  if (ids && ids->is(plat::Kind::Array) && ids->size() > 0) {
    // The capture converts the list now, on the calling queue, so the main queue receives plain
    // integers. A list such as ["x"] has already chosen this path: it comes out empty and ends as
    // 0, with no look at the station.
    plat::SerialQueue::main()->async([ids = storeIds(ids), completion = std::move(completion)] {
      _beginPlaybackWithStoreIDs(ids, completion);
    });
    return;
  }
  plat::ValueRef station = options && options->is(plat::Kind::Dictionary) ? options->entry("stationDictionary") : nullptr;
  if (station && station->is(plat::Kind::Dictionary)) {
    plat::SerialQueue::main()->async([station, completion = std::move(completion)] {
      _beginPlaybackWithStationDictionary(station, completion);
    });
    return;
  }
  completion(std::string("nothing to play"));
}

void MusicJSPlaybackCoordinator::_beginPlaybackWithStoreIDs(const std::vector<int64_t>& ids, Completion completion) {
  if (ids.empty()) {
    completion(std::string("no store ids"));
    return;
  }
  // The engine starts only a queue that has its current item, and a queue
  // made from ids is empty until the store answers: the ids are looked up
  // first, and the queue made of what the store found, in the ids' order.
  std::vector<int64_t> wyrmIds;
  for (int64_t id : ids) wyrmIds.push_back(BWStorePlatformUtil::zenoIdToWyrmId(id));
  auto service = RWContentLookupService::initWithIds(wyrmIds);
  // The handle is known only once request returns, yet the handler must reach it, so both share
  // this holder. This function runs on main, so the block that resets the holder there cannot run
  // before the assignment below.
  auto lookup = std::make_shared<RWBaseStoreService::Handle>();
  *lookup = service->request([wyrmIds, completion = std::move(completion), lookup](plat::ValueRef results) {
    std::vector<plat::ValueRef> found;
    for (int64_t id : wyrmIds) {
      // Walking the requested ids, not the results, keeps the caller's order; an id given twice is
      // queued twice. Null results leave the list empty.
      plat::ValueRef entry = results ? results->entry(std::to_string(id)) : nullptr;
      if (plat::ValueRef media = BWStorePlatformUtil::storeMediaDictionaryFromStorePlatformDictionary(
              entry, BWStoreManifest::kArtworkSize))
        found.push_back(std::move(media));
    }
    // The request's handle is let go on main, after this handler returned.
    plat::SerialQueue::main()->async([found = std::move(found), completion, lookup] {
      lookup->reset();
      std::shared_ptr<BWPlayerController> player = playerController();
      if (!player) return completion(std::string("no player"));
      BWPlaybackContext context = BWPlaybackContext::contextWithReason(kBWPlayReasonStore);
      context.setInteractive(true);
      context.setPresentationType(BWPlaybackContext::kPresentVideoOnly);
      // Nothing found still goes to the player, which refuses an empty queue.
      player->playManifest(BWStoreManifest::createWithStoreMediaDictionaries(found, 0), context,
                           [completion](bool started) {
                             completion(started ? std::nullopt : std::optional<std::string>("refused"));
                           });
    });
  });
}

void MusicJSPlaybackCoordinator::_beginPlaybackWithStationDictionary(const plat::ValueRef&, Completion completion) {
  RW_LOG("A script asked for a station from the store: there are none on this platform");
  completion(std::string("no stations"));
}
