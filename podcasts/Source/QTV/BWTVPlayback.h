// BWTVPlayback: the TV playback adapter. It presents the application's one
// engine (RWAVPlayer) to the TV playback interface: the interface's
// commands become engine calls, the engine's state, times, rate and item
// are answered in the interface's terms, the engine's notifications become
// the interface's notices (TVPlayback.h; "object" in their user
// information is the adapter's identity()), the current item's subtitle
// tracks become the interface's subtitle options, and the video surfaces
// the interface registers get the platform player.
//
// It owns no media: playing, seeking and queue movement are the engine's.
// Everything is computed from the engine at each call, except the play
// list (made from the engine's manifest when the adapter is made, so a
// screen opened on a queue already playing shows it, and again at each
// manifest change of the engine), the
// cached subtitle options, the presentation size and the state kept at
// the engine's will-state-change. Properties the interface sets and the
// adapter never acts on are stored and answered as set. Elapsed-time
// observers are called exactly as often as the engine posts its periodic
// update, from a snapshot (an observer may add or remove observers).
// Changes of the shared audio/video settings' subtitle keys refresh the
// subtitle options once per turn of the main loop, however many came.
// Boundary observers are not supported. Main thread.
//
//   auto playback = BWTVPlayback::create(BWPlayerController::sharedInstance()->player());
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/TVPlayback.h"

class RWAVPlayer;
class RWPlayerItem;
class RWPlayerManifest;
class BWPlayerController;
class BWTVPlaylist;

class BWTVPlayback : public plat::ui::TVPlayback,
                     public plat::ui::TVMediaPlayerRendering,
                     public std::enable_shared_from_this<BWTVPlayback> {
 public:
  // The temporary override's value while a language chosen for this item only holds.
  static constexpr int64_t kTemporarySubtitleOverride = 2;
  // What the engine is asked to load when the item changes.
  static constexpr const char* kMediaSelectionKey = "availableMediaCharacteristicsWithMediaSelectionOptions";

  // initWithPlayer:
  static std::shared_ptr<BWTVPlayback> create(RWAVPlayer& player);
  // initWithName: the name is ignored; over RWAVPlayer::sharedPlayer().
  static std::shared_ptr<BWTVPlayback> createWithName(const std::string& name);
  ~BWTVPlayback() override;
  BWTVPlayback(const BWTVPlayback&) = delete;
  BWTVPlayback& operator=(const BWTVPlayback&) = delete;

  int64_t identity() const { return static_cast<int64_t>(reinterpret_cast<intptr_t>(this)); }
  RWAVPlayer& player() const { return player_; }
  void invalidate() {}
  void continueLoadingCurrentItem() {}

  // Transport.
  void play() override;
  void playIgnoringDelegate(bool) { play(); }
  void pause() override;
  void pauseIgnoringDelegate(bool) { pause(); }
  void pauseWithVolumeRampDuration(double) { pause(); }
  // Only pauses: the item and position stay.
  void stop() override;
  void stopWithVolumeRampDuration(double) { stop(); }
  void togglePlayPause() override;
  void scanWithRate(double rate) override;
  void skipToNextChapterInDirection(int64_t direction) override;
  void changeMediaInDirection(int64_t direction) override;
  void changeMediaInDirection(int64_t direction, int64_t /*reason*/) { changeMediaInDirection(direction); }
  void setElapsedTime(double seconds) override;
  void setElapsedTime(double seconds, bool /*precise*/) { setElapsedTime(seconds); }
  void setElapsedTimeWithSeekPrecision(double seconds, double /*tolerance*/, bool /*ignoreDelegate*/ = false) {
    setElapsedTime(seconds);
  }
  void setLimitReadAhead(bool limit);
  bool limitReadAhead() const;

  // Time, rate and state.
  plat::ui::TVPlaybackState state() override;
  double elapsedTime() override;
  double duration() override;
  plat::ui::TVTimeRange bufferedTimeRange() override;
  double rate() override;
  double rateUsedForPlayback() override;
  void setRateUsedForPlayback(double rate) { storedRateUsedForPlayback_ = rate; }
  bool currentMediaItemInitialLoadingComplete() override;
  bool currentMediaItemIsStreaming() const { return false; }
  bool currentMediaItemSupportsScrubbingUsingPlayer() const { return false; }
  bool currentMediaItemHasVideoContent() override;
  std::pair<double, double> currentMediaItemPresentationSize() const { return presentationSize_; }

  // Items and queue.
  std::shared_ptr<plat::ui::TVPlaylist> playlist() override;
  std::shared_ptr<BWTVPlaylist> tvPlaylist() const { return playlist_; }
  plat::ui::TVMediaItemRef currentMediaItem() override;
  void setCurrentMediaItem(plat::ui::TVMediaItemRef item) { storedCurrentMediaItem_ = std::move(item); }
  std::shared_ptr<RWPlayerItem> currentPlayingItem() const;
  std::shared_ptr<RWPlayerManifest> manifest() const;
  std::shared_ptr<BWPlayerController> playerController() const;
  std::shared_ptr<plat::media::Player> avPlayer() override;

  // Observers.
  std::string addElapsedTimeObserver(ElapsedTimeObserver observer) override;
  void removeElapsedTimeObserverWithToken(const std::string& token) override;
  std::string addBoundaryTimeObserverForTimes(const std::vector<double>&, std::function<void()>) { return {}; }
  void removeBoundaryTimeObserverWithToken(const std::string&) {}

  // Subtitles.
  std::optional<std::vector<plat::ui::TVSubtitleOption>> subtitleOptions() override;
  std::optional<plat::ui::TVSubtitleOption> selectedSubtitleOption() override;
  void setSelectedSubtitleOption(const std::optional<plat::ui::TVSubtitleOption>& option) override;
  void setSelectedSubtitleOption(const std::optional<plat::ui::TVSubtitleOption>& option, bool setGlobalPreference) override;
  void updateSubtitleOptions();
  void updateSubtitleOptionsAndSelection();
  std::optional<int64_t> temporarySubtitleOverrideType() const { return temporaryOverride_; }

  // Video surfaces.
  void addWeakReferenceToVideoView(const std::shared_ptr<plat::ui::TVVideoSurface>& surface) override;
  void removeWeakReferenceToVideoView(const std::shared_ptr<plat::ui::TVVideoSurface>& surface) override;

  plat::ui::TVChangeNotices& notices() override { return notices_; }

  // Stored, never acted on.
  std::weak_ptr<void> delegate, asyncDelegate;
  int64_t errorBehavior = 0;
  int64_t mediaItemEndAction = 0;
  bool interactive = false;
  bool muted = false;
  bool waitsAfterPreparingMediaItems = false;
  float volume = 0;
  double maximumBitRate = 0;
  std::optional<double> playbackDate;
  std::any currentChapterCollection, selectedAudioOption;
  bool preventsSleepDuringVideoPlayback() const { return true; }
  void setPreventsSleepDuringVideoPlayback(bool prevents) { preventsSleep_ = prevents; }
  // The engine publishes the now-playing information itself.
  bool updatesMediaRemoteInfoAutomatically() const { return false; }
  void setUpdatesMediaRemoteInfoAutomatically(bool updates) { updatesRemoteInfo_ = updates; }

 private:
  explicit BWTVPlayback(RWAVPlayer& player);
  void start();
  void observe(const char* name, void (BWTVPlayback::*handler)());
  void postStateChange(plat::ui::TVPlaybackState old, plat::ui::TVPlaybackState now);
  void post(const char* name, plat::ValueRef extra = nullptr);

  void _mediaItemWillChange() {}
  void _mediaItemDidChange();
  void _stateWillChange();
  void _stateDidChange();
  void _manifestDidChange();
  void _periodicUpdate();
  void _loadStateChanged();
  void _mediaItemStatusDidChange();
  void _mediaItemPresentationSizeDidChange();
  void _loadedDurationDidChange();
  void _durationAvailable();
  void _mediaServicesWillReset();
  void _mediaServicesDidReset();
  void _subtitleSettingsDidChange();
  void _updateVideoViewsWithAVPlayer(const std::shared_ptr<plat::media::Player>& player);

  std::optional<std::vector<plat::ui::TVSubtitleOption>> fetchSubtitleOptions();
  void _setSelectedSubtitleOption(const std::optional<plat::ui::TVSubtitleOption>& option, bool userOverrides);

  RWAVPlayer& player_;
  std::shared_ptr<BWTVPlaylist> playlist_;
  std::map<std::string, ElapsedTimeObserver> timeObservers_;
  std::vector<std::weak_ptr<plat::ui::TVVideoSurface>> videoViews_;
  plat::ui::TVPlaybackState oldPlaybackState_ = plat::ui::TVPlaybackState::kStopped;
  std::optional<int64_t> temporaryOverride_;
  std::optional<std::vector<plat::ui::TVSubtitleOption>> subtitleOptions_;
  std::pair<double, double> presentationSize_{0, 0};
  plat::ui::TVChangeNotices notices_;

  plat::ui::TVMediaItemRef storedCurrentMediaItem_;
  double storedRateUsedForPlayback_ = 0;
  bool preventsSleep_ = false;
  bool updatesRemoteInfo_ = false;

  std::vector<plat::LocalNotificationCenter::Token> tokens_;
  std::vector<uint64_t> settingsTokens_;
  // The delayed refresh asked for last (earlier ones do nothing).
  std::shared_ptr<std::atomic<uint64_t>> refreshGeneration_ = std::make_shared<std::atomic<uint64_t>>(0);
};
