// Player: one media core (libmpv) bound to the owner's serial queue, playing
// one current item.
//
// The core is made with config=no, load-scripts=no, ytdl=no and
// access-references=no and is only ever given our stream URLs (StreamUrl):
// http(s) items are fetched by our own fetcher, files only from the allowed
// folders; any other location is refused before it reaches the core. Its
// events are drained onto the owner's queue (no thread of our own), and every
// Events callback runs there. Methods may be called from any thread.
//
// The item pauses at its end (onPlayedToEnd), as does one moved to its end
// while paused once it is played; a failure to open or decode gives
// onFailed and status kFailed. Only the item asked for last is reported
// ready or failed: an opening or failure of one replaced since is not told.
// A stall starts when playback waits at the end of the bytes read so far and
// ends when the playhead moves on (or the item ends). Seeks are exact; a
// seek's completion runs once, with true when the core has resumed at the new
// place, or false when a later seek or a new item overtook it. Periodic time observers are
// our own timers (plat::TimerSource, so a test's ManualClock moves them).
//
//   auto player = plat::media::Player::create(queue, {.headless = true}, events);
//   (*player)->replaceCurrentItem("http://127.0.0.1:8080/a.mp3");
//   (*player)->play();
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/StreamSource.h"
#include "platform/status/StatusOr.h"

struct mpv_handle;

namespace plat {
class SerialQueue;
class TimerSource;
}  // namespace plat

namespace plat::media {

class Player : public std::enable_shared_from_this<Player> {
 public:
  enum class ItemStatus { kUnknown, kReadyToPlay, kFailed };

  struct Options {
    // ao=null vo=null: no sound card, no window (tests, servers). Also set
    // for every player of a process whose environment has
    // PLATFORM_AUDIO_OUTPUT=null (the process tests).
    bool headless = false;
    // With headless: the null audio output does not wait for real time, so
    // an item plays through as fast as it decodes.
    bool untimed = false;
    // A paused, loaded item holds no transfer. An owner that takes paused
    // items off the player itself turns this off, so a stalled item (its
    // rate held at 0) still reads ahead.
    bool holdTransfersWhilePaused = true;
    StreamSource::Options sources;
  };

  struct Events {
    std::function<void(ItemStatus)> onItemStatus;
    std::function<void()> onPlayedToEnd;
    std::function<void(const Status&)> onFailed;
    // true when playback waits for data, false when it goes on.
    std::function<void(bool)> onStalled;
    // The effective rate (0 while paused) after a change.
    std::function<void(double)> onRateChanged;
    // The time ranges (start, end in seconds) the core holds read ahead.
    std::function<void(std::vector<std::pair<double, double>>)> onLoadedRangesChanged;
    // The names in the core's list of output devices, whenever it changes.
    std::function<void(std::vector<std::string>)> onOutputDevicesChanged;
  };

  struct ItemOptions {
    // Where playback starts (the core seeks there exactly before it plays).
    double startTime = 0;
    // The cache this item's http bytes go to and come from; the player's
    // own (Options::sources.cache) when null.
    std::shared_ptr<AssetCache> cache;
    // The folders this item's file may come from; the player's own
    // (Options::sources.fileRoots) when unset.
    std::optional<std::vector<std::string>> fileRoots;
  };

  using ObserverId = uint64_t;

  static StatusOr<std::shared_ptr<Player>> create(std::shared_ptr<SerialQueue> queue, Options options, Events events);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // An http(s) URL, a file:// URL or an absolute path. Ends the previous
  // item (its pending seek completes with false). An empty location unloads.
  Status replaceCurrentItem(const std::string& location, ItemOptions item);
  Status replaceCurrentItem(const std::string& location) { return replaceCurrentItem(location, ItemOptions()); }
  const std::string& currentLocation() const { return location_; }
  ItemStatus status() const { return status_.load(); }

  void play();
  void pause();
  // While held (from any thread) the item's streams keep no transfer and
  // reads wait; letting go asks for the range at the reading place (unless
  // the cache holds it). The item stays loaded in the core.
  void holdTransfers(bool hold);
  // 0 pauses; otherwise the speed (pitch kept) and playing.
  void setRate(double rate);
  double rate() const;
  // The speed the next play() uses.
  double defaultRate() const { return speed_.load(); }

  // 0 to 1 (a fade's steps).
  void setVolume(double volume);
  double volume() const { return volume_.load(); }

  double currentTime() const;
  // NaN until the item is ready.
  double duration() const;
  // "audio", "video", "sub" for each track of the item (empty until ready).
  std::vector<std::string> trackTypes() const;

  // One subtitle track of the item as the core lists it.
  struct SubtitleTrack {
    int64_t id = 0;
    std::string language;  // the container's code ("eng"), may be empty
    std::string title;
    bool forced = false;
    bool selected = false;
    bool operator==(const SubtitleTrack&) const = default;
  };
  // Empty until ready.
  std::vector<SubtitleTrack> subtitleTracks() const;
  // The track shown, or none (0) for no subtitles; an unknown id shows none.
  Status selectSubtitleTrack(int64_t id);
  // The core's own choice (its default and forced flags).
  Status selectSubtitleTrackAutomatically();
  // What an automatic subtitle choice looks for (LegibleGroup): the first
  // track in one of the languages, main-program (not forced-only) tracks
  // only when mainProgramOnly. None: the core's own choice.
  struct SubtitleCriteria {
    std::vector<std::string> languages;
    bool mainProgramOnly = true;
    bool operator==(const SubtitleCriteria&) const = default;
  };
  void setSubtitleCriteria(std::optional<SubtitleCriteria> criteria);
  std::optional<SubtitleCriteria> subtitleCriteria() const;
  // The video's display size (0 x 0 without video or until decoded).
  std::pair<double, double> presentationSize() const;

  // Exact seek to seconds, clamped to [0, duration].
  void seek(double seconds, std::function<void(bool finished)> completion = nullptr);

  // block(currentTime) on queue every interval while playing, and once after
  // each finished seek.
  ObserverId addPeriodicTimeObserver(std::chrono::nanoseconds interval, std::shared_ptr<SerialQueue> queue,
                                     std::function<void(double)> block);
  // block() on queue when playback passes one of the times (not when a seek
  // jumps over it); follows the playhead the core reports.
  ObserverId addBoundaryTimeObserver(std::vector<double> times, std::shared_ptr<SerialQueue> queue,
                                     std::function<void()> block);
  // No call of the observer's block starts after this, even one already queued.
  void removeTimeObserver(ObserverId id);

  struct Observer;

 private:
  Player(std::shared_ptr<SerialQueue> queue, Options options, Events events);
  Status start();
  void drainEvents();
  void handleEvent(void* event);
  void setPlaying(bool playing);
  // Sends the pause setting asked for last; under pauseMutex_.
  void sendPauseLocked();
  // The core answered our setting of "pause".
  void pauseAnswered();
  // Takes the core's own pause, read now, while none of ours is on its way.
  void takeCorePause();
  // The core's end-of-file flag, as reported or as read.
  void eofChanged(bool eof);
  // Pauses and ends an item played on to an end the core never reported.
  void endIfAtUnreportedEnd();
  void updateObservers();
  void reportRate();
  void setStalled(bool stalled);
  // The core answered a command that loads or unloads an item (error < 0:
  // none; reply: its mpv_event_command).
  void itemCommandAnswered(int error, const void* reply);
  // Whether a report of the core's playlist entry is of the item asked for
  // last.
  bool isCurrentEntry(int64_t entry) const;
  // The current item failed: its status, its observers and its events.
  void failItem(const std::string& why);
  void updateTransfers();
  void finishPendingSeek(bool finished);
  static void checkBoundaries(const std::shared_ptr<Observer>& observer, double now, bool jumped);

  std::shared_ptr<SerialQueue> queue_;
  Options options_;
  Events events_;
  mpv_handle* mpv_ = nullptr;
  // The stream scheme's open context and the wakeup callback, both handed
  // to the core as raw pointers and freed after it.
  void* openContext_ = nullptr;
  std::function<void()>* wakeup_ = nullptr;
  std::atomic<bool> drainQueued_{false};

  // Touched on queue_ only.
  std::string location_;
  std::atomic<ItemStatus> status_{ItemStatus::kUnknown};
  std::atomic<bool> paused_{true};
  std::atomic<bool> heldByOwner_{false};
  // The core may apply asynchronous requests in any order, so our settings
  // of "pause" go to it one at a time, under pauseMutex_ with paused_: the
  // next (the state asked for last) only once it answered the one on its
  // way. The core's own pauses (at the end) are taken only while none is.
  std::mutex pauseMutex_;
  bool pauseInFlight_ = false;
  bool pauseSent_ = true;
  uint64_t pauseSends_ = 0;
  // Moves (seeks, new items) asked for, and those whose task has run on
  // queue_: until they are equal the core's end flag may be of a place left.
  std::atomic<uint64_t> movesAsked_{0};
  uint64_t movesTaken_ = 0;
  // The item whose opening is ours: replacements asked for and taken, the
  // core's answers to the commands they sent, the core's playlist entry of
  // the last one (0 until answered, or for none) and the entry it started
  // last.
  std::atomic<uint64_t> itemsAsked_{0};
  uint64_t itemsTaken_ = 0;
  uint64_t itemCommandsAnswered_ = 0;
  int64_t itemEntry_ = 0;
  int64_t startedEntry_ = 0;
  std::atomic<double> speed_{1.0};
  std::atomic<double> volume_{1.0};
  double reportedRate_ = 0;
  bool loaded_ = false;
  bool stalled_ = false;
  double stalledAt_ = 0;
  bool ended_ = false;
  uint64_t seekGeneration_ = 0;
  struct PendingSeek {
    uint64_t generation;
    double target;
    std::function<void(bool)> completion;
    bool commandDone = false;
  };
  std::optional<PendingSeek> pendingSeek_;
  // The place a seek reached while paused: the core counts its output's
  // latency off the position until playback goes on.
  std::atomic<double> heldTime_{std::numeric_limits<double>::quiet_NaN()};

  mutable std::mutex criteriaMutex_;
  std::optional<SubtitleCriteria> subtitleCriteria_;

  std::mutex observersMutex_;
  ObserverId nextObserver_ = 1;
  std::map<ObserverId, std::shared_ptr<Observer>> observers_;
};

}  // namespace plat::media
