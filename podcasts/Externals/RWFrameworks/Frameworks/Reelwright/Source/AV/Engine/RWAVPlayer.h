// RWAVPlayer: the one audio and video engine of the process. It wraps a
// plat::media::Player bound to its serial playback queue
// "RWAVPlayer.playback_queue", plays one RWPlayerItem at a time, follows an
// RWPlayerManifest, keeps the requested state (paused, playing) apart from
// the load state (loading, playable, stalled, no item), and posts what happens
// on the process's local notification centre, always on the main thread.
//
// Threads: the platform player's events, the loading steps and the boundary
// observers run on the playback queue; notifications, the periodic events,
// the fade, the continuous seek and the sleep timer on the main thread. A
// post from the playback queue waits for the main thread, so the main thread
// never waits on the playback queue (perform() from main only enqueues).
//
// A streamed, non-video item is taken off the platform player while paused
// (load state "no item", no transfer held); playing again hands it back,
// positioned at currentTime before it starts (the range there is asked for
// unless the asset cache holds it).
//
// Notification payloads: the local centre carries values only, so the error
// key holds an error value (domain, code, text) and the item keys a
// description; observers of the item-change notifications that need the
// item objects read changingItems() while the notification is delivered.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/Player.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/value/Value.h"

namespace plat {
class SerialQueue;
class TimerSource;
}  // namespace plat
namespace plat::remote {
struct NowPlayingInfo;
}  // namespace plat::remote
namespace plat::media {
class Asset;
}  // namespace plat::media

class RWPlayerItem;
class RWPlayerManifest;
class RWPlayerChapterInfo;
class RWAVPlayer;

// Optional listener; every method has an empty default.
class RWAVPlayerDelegate {
 public:
  virtual ~RWAVPlayerDelegate() = default;
  virtual void playerStateChanged(RWAVPlayer&) {}
  virtual void playerErrorDidOccur(RWAVPlayer&, const plat::Status&) {}
  virtual void playerMediaTypeAvailable(RWAVPlayer&) {}
  virtual void playerDurationAvailable(RWAVPlayer&) {}
  virtual void playerCallbackForTime(RWAVPlayer&, double) {}
  virtual void playerLoadStateChanged(RWAVPlayer&) {}
  virtual void playerPeriodicUpdate(RWAVPlayer&, double /*elapsed*/, double /*duration*/, bool /*finished*/) {}
  virtual void playerCurrentItemChanged(RWAVPlayer&) {}
  virtual void playerCurrentItemEnded(RWAVPlayer&) {}
  virtual void playerLoadedDurationChanged(RWAVPlayer&) {}
  virtual void playerChapterStarted(RWAVPlayer&, const std::shared_ptr<RWPlayerChapterInfo>&) {}
  virtual void playerCurrentManifestItemChanged(RWAVPlayer&, const std::shared_ptr<RWPlayerItem>&) {}
};

class RWAVPlayer {
 public:
  // Notification names (the constants' values).
  static constexpr const char* kNotificationWillStateChange = "RWAVPlayerNotification_WillStateChange";
  static constexpr const char* kNotificationDidStateChange = "RWAVPlayerNotification_DidStateChange";
  static constexpr const char* kNotificationStateChanged = kNotificationDidStateChange;
  static constexpr const char* kNotificationLoadStateChanged = "RWAVPlayerNotification_LoadStateChanged";
  static constexpr const char* kNotificationErrorDidOccur = "RWAVPlayerNotification_ErrorDidOccur";
  static constexpr const char* kNotificationPeriodicUpdate = "RWAVPlayerNotification_PeriodicUpdate";
  static constexpr const char* kNotificationDurationAvailable = "RWAVPlayerNotification_DurationAvailable";
  static constexpr const char* kNotificationRateChanged = "RWAVPlayerNotification_RateChanged";
  static constexpr const char* kNotificationMediaItemWillChange = "RWMediaPlayerNotification_MediaItemWillChange";
  static constexpr const char* kNotificationMediaItemDidChange = "RWMediaPlayerNotification_MediaItemDidChange";
  static constexpr const char* kNotificationMediaItemStatusDidChange = "RWAVPlayerNotification_MediaItemStatusDidChange";
  static constexpr const char* kNotificationMediaItemPresentationSizeDidChange =
      "RWAVPlayerNotification_MediaItemPresentationSizeDidChange";
  static constexpr const char* kNotificationManifestWillChange = "RWAVPlayerNotification_ManifestWillChange";
  static constexpr const char* kNotificationManifestDidChange = "RWAVPlayerNotification_ManifestDidChange";
  static constexpr const char* kNotificationDidCrossTimeBoundry = "RWAVPlayerNotification_DidCrossTimeBoundry";
  static constexpr const char* kNotificationLoadedDurationDidChange = "RWAVPlayerNotification_LoadedDurationDidChange";
  static constexpr const char* kNotificationPictureInPicturePossibleChanged =
      "RWAVPlayerNotification_PictureInPicturePossibleChanged";
  static constexpr const char* kNotificationMediaServicesWillReset = "RWAVPlayerNotification_MediaServicesWillReset";
  static constexpr const char* kNotificationMediaServicesDidReset = "RWAVPlayerNotification_MediaServicesDidReset";
  static constexpr const char* kNotificationKeyOldMediaItem = "RWAVPlayerNotificationKey_OldMediaItem";
  static constexpr const char* kNotificationKeyNewMediaItem = "RWAVPlayerNotificationKey_NewMediaItem";
  static constexpr const char* kNotificationKeyError = "RWAVPlayerNotificationKey_Error";

  static constexpr const char* kPlaybackSpeedUserDefaultKey = "RWAVPlayerPlaybackSpeedUserDefaultKey";
  static constexpr double kSleepFadeOutDuration = 2.0;
  static constexpr double kPreviousThreshold = 4.0;
  static constexpr uint64_t kPlaybackSpeedCount = 5;
  static constexpr const char* kPlaybackQueueLabel = "RWAVPlayer.playback_queue";
  // The platform's code for media services that were reset.
  static constexpr int64_t kMediaServicesResetErrorCode = -11819;

  enum State : uint64_t { kPaused = 0, kPlaying = 1 };
  enum LoadState : uint64_t { kLoading = 0, kPlayable = 1, kStalled = 2, kNoItem = 3 };
  enum AutoStop : uint64_t { kAutoStopOff = 0, kAutoStopTimer = 1, kAutoStopChapter = 2, kAutoStopItem = 3, kAutoStopMediaTime = 4 };

  // 1.0, 0.5, 1.5, 2.0, 1.25 for indexes 0 to 4; 1.0 for any other index.
  static float rateForPlaybackSpeed(uint64_t speed);
  static uint64_t playbackSpeedForRate(float rate);
  // 0 -> 2 -> 3 -> 1 -> 0 (1.25 goes up to 2.0).
  static uint64_t incrementPlaybackSpeed(uint64_t speed);
  // 0 -> 1 -> 3 -> 2 -> 0 (1.25 goes down to 1.0).
  static uint64_t decrementPlaybackSpeed(uint64_t speed);

  struct Options {
    // ao=null vo=null.
    bool headless = false;
    // Folders whose files may be played.
    std::vector<std::string> fileRoots;
  };
  // Made on first use with the options of the first call (the process's
  // options come from its launch; later options are ignored).
  static RWAVPlayer& sharedPlayer(const Options& options);
  static RWAVPlayer& sharedPlayer() { return sharedPlayer(Options()); }

  // The playback queue (made once per process).
  static const std::shared_ptr<plat::SerialQueue>& playbackQueue();
  // At once when on the playback queue, else queued there.
  static void perform(std::function<void()> block);
  static void performAsync(std::function<void()> block);
  // At once on the main thread, else queued on the main queue.
  static void mainThread(std::function<void()> block);
  static bool isPlayerThread();

  // Play queue and item.
  void setManifest(std::shared_ptr<RWPlayerManifest> manifest);
  std::shared_ptr<RWPlayerManifest> manifest() const;
  void setCurrentItem(std::shared_ptr<RWPlayerItem> item);
  std::shared_ptr<RWPlayerItem> currentItem() const;
  // While a will-change or did-change notification is delivered: the item
  // left and the item coming (each may be null).
  std::pair<std::shared_ptr<RWPlayerItem>, std::shared_ptr<RWPlayerItem>> changingItems() const;
  void nextMediaItem();
  void previousMediaItem();

  // Requested state and load state.
  void play();
  void pause();
  void togglePlayPause();
  void setState(uint64_t state);
  uint64_t state() const { return state_.load(); }
  void setLoadState(uint64_t loadState);
  uint64_t loadState() const { return loadState_.load(); }
  bool isPlaybackRequested() const { return state_ == kPlaying; }
  bool isPlaybackActive() const;
  bool isStalled() const { return loadState_ != kPlayable; }
  bool isAtEnd() const { return duration() - currentTime() < 0.5; }
  void updateRateForCurrentState();

  // Settings and queries.
  void setDelegate(std::shared_ptr<RWAVPlayerDelegate> delegate);
  std::shared_ptr<RWAVPlayerDelegate> delegate() const;
  void setPlayerMode(std::string mode);
  std::string playerMode() const;
  void setLoops(int32_t loops) { loops_ = loops; }
  int32_t loops() const { return loops_; }
  void setScrubbing(bool scrubbing) { scrubbing_ = scrubbing; }
  bool scrubbing() const { return scrubbing_; }
  const std::shared_ptr<plat::media::Player>& player() const { return player_; }
  double duration() const;
  bool isDurationReady() const;
  double loadedDuration() const;
  // The platform player item's: whether there is one, whether it is ready
  // to play, its asset, its read-ahead limit (set without an item: dropped)
  // and its video's size (0 x 0 without).
  bool hasPlayerItem() const;
  bool playerItemIsReadyToPlay() const;
  std::shared_ptr<plat::media::Asset> playerItemAsset() const;
  void setPlayerItemLimitsReadAhead(bool limit);
  bool playerItemLimitsReadAhead() const;
  std::pair<double, double> playerItemPresentationSize() const;

  // Speeds, current time, seeking, fades.
  void setPlaybackSpeed(uint64_t speed);
  uint64_t playbackSpeed() const { return playbackSpeed_.load(); }
  void setRate(float rate);
  float rate() const;
  void scanWithRate(float rate);
  bool isScanning() const { return scanRate_ != 0; }
  float scanRate() const { return scanRate_.load(); }
  void setCurrentTime(double seconds);
  double currentTime() const { return currentTime_.load(); }
  bool isUpdatingCurrentTime() const { return isUpdatingCurrentTime_.load(); }
  void startSeek(bool forward);
  void endSeek();
  void cancelSeek();
  bool isSeeking() const;
  void nextRemote();
  void previousRemote();
  void fadeOut();
  void fadeOutWithDuration(double seconds);
  void fadeOutWithDuration(double seconds, std::function<void()> completion);
  void cancelFadeOut();
  void sleep();

  // Time observers, periodic events, chapters.
  void addTimeObserver(double seconds);
  void removeTimeObserver(double seconds);
  void removeAllTimeObservers();
  void clearTimeObservers();
  void updateTimeObservers();
  void forceTriggerTimeObserverAt(double seconds);
  void triggerTimeObserverAt(double seconds);
  void addPeriodicTimeObserver();
  void removePeriodicTimeObserver();
  void sendPeriodicTimeEvent(double elapsed, double duration, bool finished);
  bool hasChapters() const;
  uint64_t chapterCount() const;
  std::shared_ptr<RWPlayerChapterInfo> currentChapter() const;
  uint64_t currentChapterIndex() const { return currentChapterIndex_.load(); }
  void setCurrentChapterIndex(uint64_t index);
  void nextChapter();
  void previousChapter();
  void setupChapterTimeObservers();
  void setupChapterAtTime(double seconds);

  // Auto-stop.
  void setAutoStop(uint64_t mode);
  uint64_t autoStop() const { return autoStop_.load(); }
  void setAutoStopTimerTime(double seconds);
  double autoStopTimerTime() const { return autoStopTimerTime_.load(); }
  void setAutoStopMediaTime(double seconds) { autoStopMediaTime_ = seconds; }
  double autoStopMediaTime() const { return autoStopMediaTime_.load(); }
  double autoStopTimeRemaining() const;
  void clearAutoStop();
  void enforceAutoStopForMode(uint64_t mode);

  // Handlers of the audio session's notices (also reached from tests).
  void handleInterruption(const plat::ValueRef& info);
  void onRouteChange(const plat::ValueRef& info);
  void resetPlayer();

  // For a status view: state, load state, item, times, rate.
  plat::ValueRef statusValue() const;

  // A separate engine for tests (the process has sharedPlayer()).
  static std::unique_ptr<RWAVPlayer> createForTesting(const Options& options);
  // The background-task step of applying a state (playing or paused), alone.
  void applyBackgroundTaskForTesting(bool playing) { playing ? beginBackgroundTask() : endBackgroundTask(); }
  ~RWAVPlayer();
  RWAVPlayer(const RWAVPlayer&) = delete;
  RWAVPlayer& operator=(const RWAVPlayer&) = delete;

  // Rebuilds what plays now from the current item and the engine and
  // publishes it; the item's artwork follows once the item delivers it.
  void updateNowPlayingInfo();
  // Publishes unless the now-playing centre holds equal information.
  void _setNowPlayingInfo(const plat::remote::NowPlayingInfo& info);
 private:
  struct PlatformItem;
  explicit RWAVPlayer(const Options& options);
  void init();
  void postNotification(const char* name, const plat::ValueRef& userInfo = nullptr);
  void withDelegate(const std::function<void(RWAVPlayerDelegate&)>& call) const;

  void createPlayer();
  void setPlayer(std::shared_ptr<plat::media::Player> player);
  void setPlayerItem(std::shared_ptr<PlatformItem> item);
  void updatePlayerForCurrentItem();
  void updateLoadingState();
  void pauseLoading();
  bool canPauseLoading() const;
  void resumeLoading();
  void handToPlayer(std::shared_ptr<PlatformItem> item);
  void playerCurrentItemChanged(const std::shared_ptr<PlatformItem>& old);
  void durationAvailable();
  void sendItemEndedNotification();
  void beginBackgroundTask();
  void endBackgroundTask();
  void manifestCurrentItemDidChange();
  // Playback queue. An equal item replaces the current one only when
  // `evenIfEqual` (another place of the queue holding the same media).
  void changeCurrentItem(std::shared_ptr<RWPlayerItem> item, bool evenIfEqual);
  void stepManifest(RWPlayerManifest& manifest, const std::function<void()>& step);
  std::shared_ptr<PlatformItem> platformItem() const;
  bool observingPlayerItem() const;

  // Platform events (playback queue).
  void onItemStatus(plat::media::Player::ItemStatus status, const plat::Status& error);
  void onPlayedToEnd();
  void onStalled(bool stalled);
  void onRateChanged(double rate);
  void onLoadedRanges(std::vector<std::pair<double, double>> ranges);

  void updatePlayerToCurrentTime(std::function<void()> completion);
  void updatePlayerTimeCompleted(double target, std::function<void()> completion);
  // A periodic event of the place as of `moves` moves of the current time:
  // nothing once a later move began.
  void sendPeriodicTimeEventAsOf(double elapsed, double duration, bool finished, uint64_t moves);
  void onSeekTimer();
  void setupTimeObserver(double seconds);
  void setChapterIndex(uint64_t index);
  void onChaptersLoaded(int64_t identity);
  void setupAutoStopTimer();
  void pauseAutoStopTimer();
  void clearAutoStopTimer();
  bool cancelTimer(std::shared_ptr<plat::TimerSource>& slot);
  void assertBackgroundThread() const;

  Options options_;
  std::shared_ptr<plat::SerialQueue> queue_;

  // Touched on the playback queue, read anywhere: guarded by fieldsMutex_.
  mutable std::mutex fieldsMutex_;
  std::shared_ptr<plat::media::Player> player_;
  std::shared_ptr<PlatformItem> playerItem_;
  // What the platform player holds now (null: nothing).
  std::shared_ptr<PlatformItem> playerCurrent_;
  // What the core has opened (held while taken off the player).
  std::shared_ptr<PlatformItem> openedInPlayer_;
  std::shared_ptr<RWPlayerManifest> manifest_;
  std::shared_ptr<RWPlayerItem> currentItem_;
  std::pair<std::shared_ptr<RWPlayerItem>, std::shared_ptr<RWPlayerItem>> changing_;
  std::weak_ptr<RWAVPlayerDelegate> delegate_;
  std::string playerMode_;
  std::vector<plat::media::Player::ObserverId> timeObservers_;
  std::vector<double> observingTimes_;
  std::optional<plat::media::Player::ObserverId> periodicTimeObserver_;
  std::shared_ptr<plat::TimerSource> seekTimer_;
  std::shared_ptr<plat::TimerSource> fadeOutTimer_;
  std::shared_ptr<plat::TimerSource> autoStopTimer_;
  // When the sleep timer fires, as a clock time: the time left is exact
  // nanoseconds, not a difference of two large second counts.
  std::chrono::nanoseconds autoStopTimerFireTime_{0};
  // The requested state a running fade started in.
  uint64_t fadeStartedIn_ = ~0ULL;

  std::atomic<uint64_t> state_{kPaused};
  std::atomic<uint64_t> loadState_{kLoading};
  std::atomic<int32_t> loops_{0};
  std::atomic<bool> scrubbing_{false};
  std::atomic<bool> isUpdatingCurrentTime_{false};
  std::atomic<bool> wasInterrupted_{false};
  std::atomic<bool> timeObserverNeedsUpdate_{false};
  std::atomic<bool> seekForward_{false};
  std::atomic<float> scanRate_{0};
  // The rate the engine last gave the platform player.
  std::atomic<float> requestedRate_{0};
  std::atomic<double> currentTime_{0};
  // Moves of the current time begun so far (under fieldsMutex_): a periodic
  // event yields to a move begun while it ran, landed or not.
  uint64_t timeMoves_ = 0;
  std::atomic<uint64_t> playbackSpeed_{0};
  std::atomic<uint64_t> currentChapterIndex_{0};
  // Artwork handlers that outlive the engine find this gone.
  std::shared_ptr<bool> lifetime_ = std::make_shared<bool>(true);
  std::atomic<uint64_t> autoStop_{kAutoStopOff};
  std::atomic<double> autoStopTimerTime_{0};
  std::atomic<double> autoStopMediaTime_{0};
  std::atomic<double> autoStopTimerPausedTime_{0};
  std::atomic<uint64_t> backgroundTask_{0};
  // Cleared when the engine goes: what is still queued posts nothing more. A
  // delayed task holds a copy, since it may run after the engine is gone.
  const std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

  std::vector<plat::LocalNotificationCenter::Token> tokens_;
  // Per manifest: its current-item notification.
  plat::LocalNotificationCenter::Token manifestToken_ = 0;
};
