// BWPlayerController: the application's one front end to playback. It
// observes the engine (RWAVPlayer) and writes what is heard back into the
// library: the position, the play state, the play count and the last-played
// date, the stream report on the first hearing of a streamed episode, and
// the "play_stats" / "play_error" records of each item. It keeps the
// hand-over activity of the queue playing and saves it to
// "play_queue_restoration.data", so that the queue comes back at the next
// launch, and offers the transport operations screens and sync use.
//
// Threads: the engine's notifications arrive on the main thread. Leaving an
// item and each periodic update write in place in the library's
// main-or-private context (the main-queue context on main), so a position
// never lands after the leave that marked its episode played; play-state
// saves and metrics are queued with the values they need read first.
// Neither the main thread nor a context block ever waits on the engine's
// playback queue. The activity and its file are handled on the playback
// queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/value/Value.h"
#include "podcasts/Source/Classes/Support/BWPlaybackContext.h"

namespace plat {
class SerialQueue;
}
namespace plat::activity {
class UserActivity;
}
class RWAVPlayer;
class RWPlayerItem;
class RWPlayerManifest;
class BWEpisode;
class BWPlayerItem;
class BWPlayerManifest;
class BWCompositeManifest;
class BWUpNextManifest;
class BWSetPlaybackQueueRequest;

class BWPlayerController : public std::enable_shared_from_this<BWPlayerController> {
 public:
  using ActivityRef = std::shared_ptr<plat::activity::UserActivity>;

  static constexpr const char* kRestorationFileName = "play_queue_restoration.data";
  static constexpr const char* kRestorationQueueLabel = "BWPlayerController-RestorePlayerManifest";
  // Heard for more than this, an unplayed episode is partly played; the
  // periodic update saves the library at least this often.
  static constexpr double kPlaybackSaveInterval = 15;
  // The play-state source of the player.
  static constexpr int32_t kPlayStateSourcePlayer = 9;

  // The installed instance, or none before installation.
  static std::shared_ptr<BWPlayerController> sharedInstance();
  static void setSharedInstace(std::shared_ptr<BWPlayerController> controller);

  // Over the given engine (the process's shared engine in the application).
  static std::shared_ptr<BWPlayerController> create(RWAVPlayer& player);
  virtual ~BWPlayerController();
  BWPlayerController(const BWPlayerController&) = delete;
  BWPlayerController& operator=(const BWPlayerController&) = delete;

  RWAVPlayer& player() const { return player_; }
  std::shared_ptr<BWCompositeManifest> compositeManifest() const;
  const std::shared_ptr<BWUpNextManifest>& upNextManifest() const { return upNextManifest_; }
  std::shared_ptr<BWPlayerManifest> userManifest() const;

  // Setting the play queue: every form ends in setPlaybackQueue. The
  // completion is called exactly once: yes only when the queue was applied,
  // playback started and the current item is playable.
  using Completion = std::function<void(bool)>;
  void playManifest(std::shared_ptr<BWPlayerManifest> manifest, uint64_t reason);
  void playManifest(std::shared_ptr<BWPlayerManifest> manifest, uint64_t reason, bool interactive, Completion completion);
  void setManifest(std::shared_ptr<BWPlayerManifest> manifest, uint64_t reason, bool interactive, Completion completion);
  void setManifest(std::shared_ptr<BWPlayerManifest> manifest, bool startPlayback, uint64_t reason, bool interactive,
                   Completion completion);
  void playManifest(std::shared_ptr<BWPlayerManifest> manifest, const BWPlaybackContext& context, Completion completion);
  void setManifest(std::shared_ptr<BWPlayerManifest> manifest, const BWPlaybackContext& context, Completion completion);
  void setManifest(std::shared_ptr<BWPlayerManifest> manifest, bool startPlayback, const BWPlaybackContext& context,
                   Completion completion);
  void setPlaybackQueue(std::shared_ptr<BWSetPlaybackQueueRequest> request);
  void playPlaylistUuid(const std::string& playlistUuid, const std::optional<std::string>& startEpisodeUuid);
  // Starts the engine; answers whether the current item is playable.
  bool playWithReason(uint64_t reason);
  bool playWithContext(const BWPlaybackContext& context);

  // Transport and queries (any thread).
  void pause();
  // The engine's requested state, not whether sound comes out.
  bool isPlaying() const;
  double currentTime() const;
  void setCurrentTime(double seconds);
  bool isSeekingOrScrubbing() const;
  std::shared_ptr<BWPlayerItem> currentItem() const;
  bool isPlayingEpisodeUuid(const std::string& uuid) const;
  // A newer position from another device: moves the engine there only while
  // the episode is the current item and the engine is not playing.
  void updateUPPEpisodeUuid(const std::string& uuid, double bookmarkTime);
  void presentNowPlaying();
  // Type 2 always, type 1 for video items, never otherwise.
  static bool shouldPresentNowPlayingForItem(RWPlayerItem* item, uint64_t presentationType);

  // Hands an episode that cannot be played here to the system: only an
  // http(s) URL, to xdg-open as its one argument (no shell). Answers whether
  // it was handed over.
  virtual bool openExternalEpisode(const std::string& bestUrl);
  // The system's URL opener: only an http(s) URL, to xdg-open as its one
  // argument (no shell). Answers whether it was handed over.
  static bool openWebUrl(const std::string& url);

  // Engine notifications (main thread).
  void currentItemWillChange(const std::shared_ptr<RWPlayerItem>& oldItem,
                             const std::shared_ptr<RWPlayerItem>& newItem);
  void currentItemDidChange();
  void playerPeriodicUpdate();
  void playbackStateDidChange();
  void playerErrorDidOcurr(const plat::ValueRef& error);

  // One periodic update with the values read from the engine (main thread).
  void periodicUpdate(const std::shared_ptr<BWPlayerItem>& item, double elapsed, double duration);
  // The application ends (main thread): the current item's place (also one
  // moved to while paused) and what the periodic updates wrote since their
  // last save are saved.
  void applicationWillTerminate();
  // Inside E's context: applies a position; answers whether the play state
  // changed.
  static bool updateEpisode(const BWEpisode& episode, RWPlayerItem& item, double elapsed, double duration,
                            bool onMediaItemWillChange);
  void recordMetricsForCurrentItem();
  // The "play_stats" and "play_error" records of an item (the engine keeps
  // no platform logs: the events are what the controller saw of the item).
  struct AccessLogEvent {
    std::string uri;
    double playbackStartDate = 0;
    double playbackStartOffset = 0;
    std::string playbackType;
    double durationWatched = 0;
    int64_t numberOfStalls = 0;
  };
  struct ErrorLogEvent {
    double date = 0;
    std::string uri;
    int64_t errorStatusCode = 0;
    std::string errorDomain;
    std::string errorComment;
  };
  static plat::ValueRef playStatsData(const AccessLogEvent& event, double totalDuration);
  static plat::ValueRef playErrorData(const ErrorLogEvent& event);

  // Hand-over activity and the restoration file (playback queue).
  void setCurrentActivity(ActivityRef activity);
  ActivityRef currentActivity() const;
  void _updateCurrentActivityForPlayState();
  void _saveActivityForRestoration();
  ActivityRef _loadActivityForRestoration() const;
  static std::optional<std::string> _activityRestorationPath();
  bool playerManifestRestored() const { return playerManifestRestored_.load(); }
  // Restores the saved play queue once per process (paused, at the
  // positions its items were given); later calls only run their completion,
  // after the first restoration finished.
  void restorePlayerManifestWithCompletion(std::function<void()> completion);
  void restoreFromUserActivity(const ActivityRef& activity, bool startPlayback, uint64_t reason, bool interactive,
                               Completion completion);

  // Waits for the library work queued so far (tests and the control socket).
  void waitForLibraryWork();

 protected:
  explicit BWPlayerController(RWAVPlayer& player);
  virtual void init();

 private:
  struct EpisodeFacts;
  EpisodeFacts _currentEpisodeForManifest(const std::shared_ptr<BWPlayerManifest>& manifest) const;
  bool _shouldAbortPlaybackForRequest(const BWSetPlaybackQueueRequest& request);
  bool _openExternalItemIfNeededForManifest(const std::shared_ptr<BWPlayerManifest>& manifest);
  bool _promptToClearUpNextIfNeededForRequest(const std::shared_ptr<BWSetPlaybackQueueRequest>& request);
  void _setPlaybackQueue(const std::shared_ptr<BWSetPlaybackQueueRequest>& request);
  void _restoreEmptyManifestIfNeededWithCompletion(std::function<void()> completion);
  // Where the item is: the engine's time while it is the engine's item.
  double placeOf(RWPlayerItem& item) const;
  void setupPlayerNotifications();
  void tearDownPlayerNotifications();
  void noteStallChange();

  RWAVPlayer& player_;
  std::shared_ptr<BWUpNextManifest> upNextManifest_;
  mutable std::mutex manifestsMutex_;
  std::shared_ptr<BWCompositeManifest> compositeManifest_;
  std::shared_ptr<BWPlayerManifest> userManifest_;
  // One restoration at a time, from its start until its queue was set.
  std::shared_ptr<std::binary_semaphore> restorationSemaphore_;
  std::string previousPlayingEpisodeUuid_;
  // The item a restored queue came back with, while it is unheard: stepping
  // from it to Up Next is no play of it.
  std::mutex steppedOverMutex_;
  std::weak_ptr<RWPlayerItem> steppedOverItem_;
  std::atomic<double> lastPlaybackSaveTime_{0};
  mutable std::mutex activityMutex_;
  ActivityRef currentActivity_;
  std::atomic<bool> playerManifestRestored_{false};
  std::shared_ptr<plat::SerialQueue> restorationQueue_;
  std::vector<plat::LocalNotificationCenter::Token> tokens_;

  // What the controller saw of the current item, for its access-log event.
  std::mutex logMutex_;
  std::optional<AccessLogEvent> accessEvent_;
  std::vector<ErrorLogEvent> errorEvents_;
};

// The TV's controller: an external episode cannot be opened on the TV, so
// it shows the unsupported-media alert instead.
class BWPlayerController_QTV : public BWPlayerController {
 public:
  static std::shared_ptr<BWPlayerController> create(RWAVPlayer& player);
  // The process's controller, made (with the shared engine, its files from
  // the application's folders, in the spoken-audio mode) and installed at
  // the first call.
  static BWPlayerController& installShared();
  bool openExternalEpisode(const std::string& bestUrl) override;

 protected:
  using BWPlayerController::BWPlayerController;
};
