// MusicJSPlaybackCoordinator: the script object "PlaybackCoordinator":
// PlaybackCoordinator.beginPlayback(options, callback) plays the store items
// of options.ids (a non-empty list of store ids, numbers or their decimal
// text) as a store queue, from the first, with the store play reason (6),
// interactively, now playing shown for video. The ids are looked up at the
// store before the queue goes to the player (the engine starts only a queue
// that has its current item); those the store does not know, or refuses
// for their rating, are left out. A
// station dictionary (options.stationDictionary, used only without ids)
// starts nothing: the application has no stations from the store.
//
// The callback is told one integer: 1 when the player started the request,
// 0 otherwise (refused, nothing to play, a station dictionary).
//
// Threads: called on the script heap's queue; the play request is posted
// to the main queue, never waited for; the callback is told on the
// playback queue or the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/markup/ScriptObject.h"
#include "platform/value/Value.h"

class RWAVPlayer;

class MusicJSPlaybackCoordinator : public plat::markup::ScriptObject {
 public:
  using Arguments = std::vector<plat::ValueRef>;
  using Callback = std::function<void(const Arguments&)>;
  // The error of a request that did not start; none when it started.
  using Completion = std::function<void(const std::optional<std::string>& error)>;

  // Exports beginPlayback::, seen by scripts as beginPlayback(options, callback).
  explicit MusicJSPlaybackCoordinator(const std::shared_ptr<plat::markup::AppContext>& context);

  // Owned by the script manager's shared engine; the coordinator never uses it.
  RWAVPlayer* player() const { return player_; }
  void setPlayer(RWAVPlayer* player) { player_ = player; }

  void beginPlayback(const plat::ValueRef& options, Callback callback);
  // The script function as a native callback; none: does nothing.
  static Callback callbackForFunction(const std::shared_ptr<plat::markup::ManagedValue>& function);

  // The ids as store ids: integral numbers and decimal text; others are
  // left out.
  static std::vector<int64_t> storeIds(const plat::ValueRef& ids);
  // Main queue.
  static void _beginPlaybackWithStoreIDs(const std::vector<int64_t>& ids, Completion completion);
  static void _beginPlaybackWithStationDictionary(const plat::ValueRef& station, Completion completion);

 private:
  RWAVPlayer* player_ = nullptr;
};
