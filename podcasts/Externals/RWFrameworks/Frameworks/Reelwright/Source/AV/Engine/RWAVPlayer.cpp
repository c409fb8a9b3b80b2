#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/TimerSource.h"
#include "platform/media/Asset.h"
#include "platform/media/AudioSession.h"
#include "platform/prefs/Preferences.h"
#include "platform/remote/NowPlayingInfoCenter.h"
#include "platform/text/Format.h"
#include "platform/urlsession/URLSessionTask.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerChapterInfo.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

using plat::Value;
using plat::ValueRef;
using plat::media::AudioSession;
using plat::media::Player;

namespace {

constexpr const char* kBackgroundQueueMessage = "This method must be run on the player's background queue!";
constexpr const char* kManifestItemMessage = "You can not set a current item if a manifest is set!";
constexpr const char* kUserDefaultsUser = "mobile";

// The standard user defaults: the application's own domain.
const std::string& defaultsDomain() {
  static const std::string& domain = *new std::string([] {
    auto bundle = plat::Bundle::main();
    return bundle.ok() ? (*bundle)->identifier() : std::string("com.zarvo.podcasts");
  }());
  return domain;
}

// The description an item key of a notification carries.
ValueRef describe(const std::shared_ptr<RWPlayerItem>& item) {
  return Value::object(item->url() + " #" + std::to_string(item->manifestIndex()));
}

int64_t senderOf(const ValueRef& info) { return RWPlayerManifest::senderOf(info); }

ValueRef errorValue(const plat::Status& error) {
  return Value::error("RWAVPlayer", static_cast<int64_t>(error.code()), error.message());
}

}  // namespace

// The platform item of the current item: what the platform player plays,
// with the values the engine observes on it.
struct RWAVPlayer::PlatformItem {
  std::shared_ptr<plat::media::Asset> asset;
  std::string location;
  Player::ItemOptions options;
  // Written on the playback queue, read from any thread.
  std::atomic<Player::ItemStatus> status{Player::ItemStatus::kUnknown};
  // Why it failed, once it did; on the playback queue only. A failed item
  // handed back to the player reports the same failure again.
  plat::Status error;
  // Guarded by the engine's fieldsMutex_: replaced on the playback queue,
  // read from any thread.
  std::vector<std::pair<double, double>> loadedRanges;
  bool observed = false;
  // Asked for by the TV playback interface; the core reads ahead as it
  // does whatever it says (no platform setting matches it).
  std::atomic<bool> limitReadAhead{false};
};

// --- speeds ---------------------------------------------------------------

float RWAVPlayer::rateForPlaybackSpeed(uint64_t speed) {
  static const float rates[kPlaybackSpeedCount] = {1.0f, 0.5f, 1.5f, 2.0f, 1.25f};
  return speed < kPlaybackSpeedCount ? rates[speed] : 1.0f;
}

uint64_t RWAVPlayer::playbackSpeedForRate(float rate) {
  // The thresholds are the largest floats below 1.25 and 1.5.
  static const float belowQuarter = std::nextafter(1.25f, 0.0f);
  static const float belowHalf = std::nextafter(1.5f, 0.0f);
  if (rate <= 0.75f) return 1;
  if (rate < belowQuarter) return 0;
  if (rate < belowHalf) return 4;
  if (rate <= 1.75f) return 2;
  return 3;
}

uint64_t RWAVPlayer::incrementPlaybackSpeed(uint64_t speed) {
  static const uint64_t next[kPlaybackSpeedCount] = {2, 0, 3, 1, 3};
  return speed < kPlaybackSpeedCount ? next[speed] : 0;
}

uint64_t RWAVPlayer::decrementPlaybackSpeed(uint64_t speed) {
  static const uint64_t next[kPlaybackSpeedCount] = {1, 3, 0, 2, 0};
  return speed < kPlaybackSpeedCount ? next[speed] : 0;
}

// --- creation and threads -------------------------------------------------

const std::shared_ptr<plat::SerialQueue>& RWAVPlayer::playbackQueue() {
  static const auto& queue = *new std::shared_ptr<plat::SerialQueue>(plat::SerialQueue::create(kPlaybackQueueLabel));
  return queue;
}

void RWAVPlayer::perform(std::function<void()> block) {
  if (playbackQueue()->isCurrent()) block();
  else playbackQueue()->async(std::move(block));
}

void RWAVPlayer::performAsync(std::function<void()> block) { playbackQueue()->async(std::move(block)); }

void RWAVPlayer::mainThread(std::function<void()> block) {
  auto main = plat::SerialQueue::main();
  if (main->isCurrent()) block();
  else main->async(std::move(block));
}

bool RWAVPlayer::isPlayerThread() { return playbackQueue()->isCurrent(); }

RWAVPlayer& RWAVPlayer::sharedPlayer(const Options& options) {
  // Immortal: silo work and timers may reach it at exit.
  static RWAVPlayer& shared = *[&] {
    auto* player = new RWAVPlayer(options);
    player->init();
    return player;
  }();
  return shared;
}

std::unique_ptr<RWAVPlayer> RWAVPlayer::createForTesting(const Options& options) {
  std::unique_ptr<RWAVPlayer> player(new RWAVPlayer(options));
  player->init();
  return player;
}

RWAVPlayer::RWAVPlayer(const Options& options)
    : options_(options), queue_(playbackQueue()), playerMode_(AudioSession::kModeDefault) {}

void RWAVPlayer::init() {
  auto& centre = plat::LocalNotificationCenter::shared();
  tokens_.push_back(centre.addObserver(std::string(AudioSession::kInterruptionNotification),
                                       [this](const std::string&, const ValueRef& info) { handleInterruption(info); }));
  tokens_.push_back(centre.addObserver(std::string(AudioSession::kRouteChangeNotification),
                                       [this](const std::string&, const ValueRef& info) { onRouteChange(info); }));
  tokens_.push_back(centre.addObserver(std::string(AudioSession::kMediaServicesWereResetNotification),
                                       [this](const std::string&, const ValueRef&) { perform([this] { resetPlayer(); }); }));
  tokens_.push_back(centre.addObserver(RWPlayerItem::kDidLoadChaptersNotification,
                                       [this](const std::string&, const ValueRef& info) { onChaptersLoaded(senderOf(info)); }));
  // The stored speed is known from the start; applying it waits for the player.
  auto stored = plat::prefs::copyValue(defaultsDomain(), kPlaybackSpeedUserDefaultKey, kUserDefaultsUser);
  int64_t speed = 0;
  if (stored) stored->numberAs(speed);
  playbackSpeed_ = static_cast<uint64_t>(std::max<int64_t>(speed, 0));
  perform([this] {
    createPlayer();
    setPlaybackSpeed(playbackSpeed_);
  });
}

RWAVPlayer::~RWAVPlayer() {
  *alive_ = false;
  auto& centre = plat::LocalNotificationCenter::shared();
  for (auto token : tokens_) centre.removeObserver(token);
  centre.removeObserver(manifestToken_);
  // The queue's work for this engine ends before its fields go.
  queue_->sync([this] {
    if (seekTimer_) seekTimer_->cancel();
    if (fadeOutTimer_) fadeOutTimer_->cancel();
    if (autoStopTimer_) autoStopTimer_->cancel();
    removeAllTimeObservers();
    removePeriodicTimeObserver();
    std::lock_guard lock(fieldsMutex_);
    player_.reset();
  });
  // A periodic tick running on the main queue meanwhile ends before the fields go.
  if (auto main = plat::SerialQueue::main(); !main->isCurrent()) main->sync([] {});
}

void RWAVPlayer::assertBackgroundThread() const {
  if (!queue_->isCurrent()) throw std::logic_error(kBackgroundQueueMessage);
}

void RWAVPlayer::postNotification(const char* name, const ValueRef& userInfo) {
  if (!*alive_) return;
  auto post = [name, userInfo] { plat::LocalNotificationCenter::shared().post(name, userInfo); };
  auto main = plat::SerialQueue::main();
  if (main->isCurrent()) post();
  else main->sync(post);
}

void RWAVPlayer::withDelegate(const std::function<void(RWAVPlayerDelegate&)>& call) const {
  std::shared_ptr<RWAVPlayerDelegate> d;
  {
    std::lock_guard lock(fieldsMutex_);
    d = delegate_.lock();
  }
  if (d) call(*d);
}

void RWAVPlayer::setDelegate(std::shared_ptr<RWAVPlayerDelegate> delegate) {
  std::lock_guard lock(fieldsMutex_);
  delegate_ = delegate;
}

std::shared_ptr<RWAVPlayerDelegate> RWAVPlayer::delegate() const {
  std::lock_guard lock(fieldsMutex_);
  return delegate_.lock();
}

void RWAVPlayer::setPlayerMode(std::string mode) {
  std::lock_guard lock(fieldsMutex_);
  playerMode_ = std::move(mode);
}

std::string RWAVPlayer::playerMode() const {
  std::lock_guard lock(fieldsMutex_);
  return playerMode_;
}

std::shared_ptr<RWPlayerManifest> RWAVPlayer::manifest() const {
  std::lock_guard lock(fieldsMutex_);
  return manifest_;
}

std::shared_ptr<RWPlayerItem> RWAVPlayer::currentItem() const {
  std::lock_guard lock(fieldsMutex_);
  return currentItem_;
}

std::pair<std::shared_ptr<RWPlayerItem>, std::shared_ptr<RWPlayerItem>> RWAVPlayer::changingItems() const {
  std::lock_guard lock(fieldsMutex_);
  return changing_;
}

std::shared_ptr<RWAVPlayer::PlatformItem> RWAVPlayer::platformItem() const {
  std::lock_guard lock(fieldsMutex_);
  return playerItem_;
}

bool RWAVPlayer::hasPlayerItem() const { return platformItem() != nullptr; }

bool RWAVPlayer::playerItemIsReadyToPlay() const {
  auto item = platformItem();
  return item && item->status == Player::ItemStatus::kReadyToPlay;
}

std::shared_ptr<plat::media::Asset> RWAVPlayer::playerItemAsset() const {
  auto item = platformItem();
  return item ? item->asset : nullptr;
}

void RWAVPlayer::setPlayerItemLimitsReadAhead(bool limit) {
  if (auto item = platformItem()) item->limitReadAhead = limit;
}

bool RWAVPlayer::playerItemLimitsReadAhead() const {
  auto item = platformItem();
  return item && item->limitReadAhead;
}

std::pair<double, double> RWAVPlayer::playerItemPresentationSize() const {
  auto item = platformItem();
  std::shared_ptr<Player> p;
  {
    std::lock_guard lock(fieldsMutex_);
    p = player_;
  }
  return item && p ? p->presentationSize() : std::pair<double, double>{0, 0};
}

// --- the platform player --------------------------------------------------

void RWAVPlayer::createPlayer() {
  Player::Options options;
  options.headless = options_.headless;
  options.sources.fileRoots = options_.fileRoots;
  // A paused stream is taken off the player here; a stalled one must read on.
  options.holdTransfersWhilePaused = false;
  Player::Events events;
  // The player's events arrive on the playback queue.
  events.onItemStatus = [this](Player::ItemStatus status) {
    if (status != Player::ItemStatus::kFailed) onItemStatus(status, plat::Status::okStatus());
  };
  events.onFailed = [this](const plat::Status& error) { onItemStatus(Player::ItemStatus::kFailed, error); };
  events.onPlayedToEnd = [this] { onPlayedToEnd(); };
  events.onStalled = [this](bool stalled) { onStalled(stalled); };
  events.onRateChanged = [this](double rate) { onRateChanged(rate); };
  events.onLoadedRangesChanged = [this](std::vector<std::pair<double, double>> ranges) { onLoadedRanges(std::move(ranges)); };
  events.onOutputDevicesChanged = [](std::vector<std::string> devices) { AudioSession::shared().updateOutputDevices(devices); };
  auto made = Player::create(queue_, options, events);
  if (!made.ok()) {
    RW_LOG("RWAVPlayer could not create its player: %@", made.status().toString());
    return;
  }
  setPlayer(*made);
}

void RWAVPlayer::setPlayer(std::shared_ptr<Player> player) {
  std::shared_ptr<Player> old;
  {
    std::lock_guard lock(fieldsMutex_);
    if (player == player_) return;
    old = player_;
  }
  if (old) setPlayerItem(nullptr);
  removePeriodicTimeObserver();
  clearTimeObservers();
  std::lock_guard lock(fieldsMutex_);
  // The boundary times asked for are installed on the new player at the
  // next update: chapters load once per item, so after a media-services
  // reset nothing else would put them back.
  if (!observingTimes_.empty()) timeObserverNeedsUpdate_ = true;
  player_ = std::move(player);
  playerCurrent_.reset();
  openedInPlayer_.reset();
}

void RWAVPlayer::setPlayerItem(std::shared_ptr<PlatformItem> item) {
  std::shared_ptr<Player> player;
  {
    std::lock_guard lock(fieldsMutex_);
    if (playerItem_) playerItem_->observed = false;
    playerItem_ = std::move(item);
    // The core lets go of an item the engine no longer has.
    if (!playerItem_ && openedInPlayer_ && !playerCurrent_) {
      openedInPlayer_.reset();
      player = player_;
    }
  }
  if (player) (void)player->replaceCurrentItem("");
}

// --- manifest and current item --------------------------------------------

void RWAVPlayer::setManifest(std::shared_ptr<RWPlayerManifest> manifest) {
  {
    std::lock_guard lock(fieldsMutex_);
    if (manifest == manifest_ && manifest) {
      auto item = manifest->currentItem();
      if (item == currentItem_ || (item && currentItem_ && currentItem_->isEqual(*item))) return;
    }
  }
  auto& centre = plat::LocalNotificationCenter::shared();
  // Not waiting: the old manifest's call may be running on the playback
  // thread, waiting for the main thread (the usual caller) to take its
  // delegate call. Such a call only follows the engine's current manifest, and
  // the destructor drains the playback queue before the engine goes.
  centre.removeObserver(manifestToken_, false);
  manifestToken_ = 0;
  postNotification(kNotificationManifestWillChange);
  {
    std::lock_guard lock(fieldsMutex_);
    manifest_ = manifest;
  }
  postNotification(kNotificationManifestDidChange);
  if (manifest) {
    std::weak_ptr<RWPlayerManifest> weak = manifest;
    manifestToken_ = centre.addObserver(RWPlayerManifest::kCurrentItemDidChangeNotification,
                                        [this, weak](const std::string&, const ValueRef& info) {
                                          auto m = weak.lock();
                                          if (m && m->identity() == senderOf(info)) manifestCurrentItemDidChange();
                                        });
    manifest->load(nullptr);
  } else {
    setCurrentItem(nullptr);
  }
}

void RWAVPlayer::manifestCurrentItemDidChange() {
  auto m = manifest();
  setCurrentItem(m ? m->currentItem() : nullptr);
}

void RWAVPlayer::setCurrentItem(std::shared_ptr<RWPlayerItem> item) {
  {
    std::lock_guard lock(fieldsMutex_);
    if (manifest_) {
      auto expected = manifest_->currentItem();
      bool same = expected == item || (expected && item && expected->isEqual(*item));
      if (!same) throw std::logic_error(kManifestItemMessage);
    }
  }
  // Compared with the current item on the playback queue, not here: a change
  // queued before this call may not have run yet, and the item it brings is
  // the one to compare with.
  perform([this, item] { changeCurrentItem(item, false); });
}

void RWAVPlayer::changeCurrentItem(std::shared_ptr<RWPlayerItem> item, bool evenIfEqual) {
  assertBackgroundThread();
  std::shared_ptr<RWPlayerItem> old;
  {
    std::lock_guard lock(fieldsMutex_);
    old = currentItem_;
    if (item == old || (!evenIfEqual && item && old && old->isEqual(*item))) return;
    changing_ = {old, item};
  }
  auto info = Value::dictionary();
  if (old) info->setEntry(kNotificationKeyOldMediaItem, describe(old));
  if (item) info->setEntry(kNotificationKeyNewMediaItem, describe(item));
  postNotification(kNotificationMediaItemWillChange, info);
  {
    std::lock_guard lock(fieldsMutex_);
    currentItem_ = item;
  }
  updatePlayerForCurrentItem();
  postNotification(kNotificationMediaItemDidChange, info);
  {
    std::lock_guard lock(fieldsMutex_);
    changing_ = {};
  }
  auto call = [this, item] { withDelegate([&](RWAVPlayerDelegate& d) { d.playerCurrentManifestItemChanged(*this, item); }); };
  auto main = plat::SerialQueue::main();
  if (main->isCurrent()) call();
  else if (*alive_) main->sync(call);
}

void RWAVPlayer::updatePlayerForCurrentItem() {
  assertBackgroundThread();
  isUpdatingCurrentTime_ = false;
  setLoadState(kLoading);
  removePeriodicTimeObserver();
  auto item = currentItem();
  if (item) {
    setCurrentTime(item->playhead());
    auto platform = std::make_shared<PlatformItem>();
    auto asset = item->asset();
    platform->asset = asset;
    platform->location = asset->url();
    platform->options.cache = asset->options().cache;
    if (!asset->options().fileRoots.empty()) platform->options.fileRoots = asset->options().fileRoots;
    setPlayerItem(platform);
    addPeriodicTimeObserver();
    // Chapters that loaded before the item became current (a held item of a
    // list played again) were announced while another item played: their
    // boundaries go in place now, or the times left from that item would
    // stand for this one's chapters.
    if (item->areChaptersLoaded() && item->chapters()) {
      setupChapterTimeObservers();
      setupChapterAtTime(currentTime());
    }
    if (!item->isPlayable() && isPlaybackRequested()) {
      mainThread([item] { item->notifyUserIsNotPlayable(); });
      pause();
    }
  } else {
    setPlayerItem(nullptr);
    clearAutoStop();
    pause();
  }
  updateLoadingState();
  updateRateForCurrentState();
  updateNowPlayingInfo();
}

void RWAVPlayer::updateLoadingState() {
  if (isPlaybackRequested()) resumeLoading();
  else pauseLoading();
}

bool RWAVPlayer::canPauseLoading() const {
  auto item = currentItem();
  std::lock_guard lock(fieldsMutex_);
  return playerCurrent_ && !(item && item->isVideo());
}

void RWAVPlayer::pauseLoading() {
  assertBackgroundThread();
  auto item = currentItem();
  if (item && item->isLocal()) return;
  if (!canPauseLoading()) return;
  handToPlayer(nullptr);
  setLoadState(kNoItem);
}

void RWAVPlayer::resumeLoading() {
  assertBackgroundThread();
  auto platform = platformItem();
  {
    std::lock_guard lock(fieldsMutex_);
    if (playerCurrent_ == platform) return;
  }
  handToPlayer(platform);
}

// Makes `item` the platform player's current item (null takes it off).
// Taking an item off keeps it opened in the core but holds its transfers,
// so handing the same item back costs no new open and its streams go on
// with the range at their place; another item replaces it in the core.
void RWAVPlayer::handToPlayer(std::shared_ptr<PlatformItem> item) {
  std::shared_ptr<PlatformItem> old, opened;
  std::shared_ptr<Player> player;
  {
    std::lock_guard lock(fieldsMutex_);
    old = playerCurrent_;
    playerCurrent_ = item;
    opened = openedInPlayer_;
    if (item) openedInPlayer_ = item;
    player = player_;
  }
  if (!player) return;
  plat::Status refused = plat::Status::okStatus();
  if (!item) {
    player->holdTransfers(true);
  } else if (item == opened) {
    player->holdTransfers(false);
  } else {
    item->status = Player::ItemStatus::kUnknown;
    item->error = plat::Status::okStatus();
    {
      std::lock_guard lock(fieldsMutex_);
      item->loadedRanges.clear();
    }
    player->holdTransfers(false);
    // An empty location would only unload the core, so that item too would
    // wait for a load that never comes.
    refused = item->location.empty() ? plat::invalidArgumentError("the item has no media location")
                                     : player->replaceCurrentItem(item->location, item->options);
    if (!refused.ok()) {
      // A private feed's address carries its secrets: the log keeps none.
      RW_LOG("RWAVPlayer cannot play %@: %@", plat::URLSessionTask::redactedURL(item->location), refused.toString());
      // Nothing of the item before stays in the core to play or end as this one.
      (void)player->replaceCurrentItem("");
    }
  }
  playerCurrentItemChanged(old);
  // A location the player refuses never loads: it fails as an item that
  // could not be opened, not a load that never ends.
  if (!refused.ok()) onItemStatus(Player::ItemStatus::kFailed, refused);
}

void RWAVPlayer::playerCurrentItemChanged(const std::shared_ptr<PlatformItem>& old) {
  if (old) old->observed = false;
  withDelegate([&](RWAVPlayerDelegate& d) { d.playerCurrentItemChanged(*this); });
  std::shared_ptr<PlatformItem> now;
  {
    std::lock_guard lock(fieldsMutex_);
    now = playerCurrent_;
  }
  if (!now) return;
  updateTimeObservers();
  now->observed = true;
  // The first report of each observed value for the new item.
  onItemStatus(now->status, now->error);
}

// --- platform events ------------------------------------------------------

void RWAVPlayer::onItemStatus(Player::ItemStatus status, const plat::Status& error) {
  auto platform = platformItem();
  {
    std::lock_guard lock(fieldsMutex_);
    if (!playerCurrent_ || playerCurrent_ != platform) return;
  }
  platform->status = status;
  postNotification(kNotificationMediaItemStatusDidChange);
  switch (status) {
    case Player::ItemStatus::kFailed: {
      platform->error = error;
      setLoadState(kLoading);
      if (static_cast<int64_t>(error.code()) != kMediaServicesResetErrorCode) pause();
      withDelegate([&](RWAVPlayerDelegate& d) { d.playerErrorDidOccur(*this, error); });
      auto info = Value::dictionary();
      info->setEntry(kNotificationKeyError, errorValue(error));
      postNotification(kNotificationErrorDidOccur, info);
      break;
    }
    case Player::ItemStatus::kReadyToPlay:
      if (auto p = player()) {
        // What the core found when it opened the item is the asset's.
        if (double d = p->duration(); !std::isnan(d)) platform->asset->setLoadedDuration(d);
        std::vector<plat::media::Asset::Track> tracks;
        for (const auto& type : p->trackTypes()) tracks.push_back({type == "video", type == "audio", type == "sub"});
        platform->asset->setLoadedTracks(std::move(tracks));
      }
      durationAvailable();
      // Playable once at its place, if it is still the item that opened: a
      // move overtaken by the next item runs on for that one.
      updatePlayerToCurrentTime([this, platform] {
        if (platformItem() == platform && platform->status == Player::ItemStatus::kReadyToPlay) setLoadState(kPlayable);
      });
      break;
    case Player::ItemStatus::kUnknown:
      setLoadState(kLoading);
      break;
  }
}

void RWAVPlayer::durationAvailable() {
  withDelegate([&](RWAVPlayerDelegate& d) {
    d.playerMediaTypeAvailable(*this);
    d.playerDurationAvailable(*this);
  });
  postNotification(kNotificationDurationAvailable);
}

// Whether the platform player holds the engine's platform item: the item's
// own observations (end, stalls, loaded ranges) count only then.
bool RWAVPlayer::observingPlayerItem() const {
  std::lock_guard lock(fieldsMutex_);
  return playerCurrent_ && playerCurrent_ == playerItem_;
}

void RWAVPlayer::onPlayedToEnd() {
  if (!observingPlayerItem()) return;
  if (loops_ != 0) {
    setCurrentTime(0);
    if (loops_ > 0) --loops_;
    // The platform player paused at the end; the loop goes on playing.
    updateRateForCurrentState();
    if (auto p = player(); p && isPlaybackRequested()) p->play();
    return;
  }
  if (!scrubbing_) sendItemEndedNotification();
}

void RWAVPlayer::sendItemEndedNotification() {
  double d = duration();
  sendPeriodicTimeEvent(d, d, true);
  withDelegate([&](RWAVPlayerDelegate& del) { del.playerCurrentItemEnded(*this); });
  nextMediaItem();
}

void RWAVPlayer::onStalled(bool stalled) {
  if (!observingPlayerItem()) return;
  if (stalled) setLoadState(kStalled);
  else setLoadState(kPlayable);
}

void RWAVPlayer::onRateChanged(double) {
  // Queued behind the destructor's own work when the report ran just
  // before it: the engine may be gone by then.
  performAsync([this, alive = alive_] {
    if (!*alive) return;
    // The rate as it stands when this runs. Only a rate the engine did not
    // ask for is the platform's own doing: a report of the engine's own
    // earlier rate, arriving after a pause was asked for, must not play
    // again (nor a report of its own 0 pause).
    float asked = requestedRate_.load();
    if (isPlaybackActive()) {
      if (state_ == kPaused && asked == 0) play();
      setLoadState(kPlayable);
    } else {
      auto platform = platformItem();
      bool ready = platform && platform->status == Player::ItemStatus::kReadyToPlay;
      if (asked != 0 && ready && loadState_ == kPlayable && !isAtEnd() && !wasInterrupted_ && !isSeeking()) pause();
    }
    postNotification(kNotificationRateChanged);
    updateNowPlayingInfo();
  });
}

void RWAVPlayer::onLoadedRanges(std::vector<std::pair<double, double>> ranges) {
  auto platform = platformItem();
  if (!platform || !observingPlayerItem()) return;
  {
    std::lock_guard lock(fieldsMutex_);
    platform->loadedRanges = ranges;
  }
  postNotification(kNotificationLoadedDurationDidChange);
  withDelegate([&](RWAVPlayerDelegate& d) { d.playerLoadedDurationChanged(*this); });
  if (loadState_ != kStalled) return;
  auto item = currentItem();
  double p = std::floor(item ? item->playhead() : 0);
  for (const auto& [start, end] : ranges) {
    double s = std::floor(start);
    double e = s + std::floor(end - start);
    if (s <= p && p <= e && e - p > 30) {
      setLoadState(kPlayable);
      return;
    }
  }
}

// --- states ---------------------------------------------------------------

void RWAVPlayer::setLoadState(uint64_t loadState) {
  if (loadState_.exchange(loadState) != loadState) {
    postNotification(kNotificationLoadStateChanged);
    withDelegate([&](RWAVPlayerDelegate& d) { d.playerLoadStateChanged(*this); });
  }
  updateRateForCurrentState();
}

void RWAVPlayer::setState(uint64_t state) {
  if (state_ != state) {
    postNotification(kNotificationWillStateChange);
    state_ = state;
    withDelegate([&](RWAVPlayerDelegate& d) { d.playerStateChanged(*this); });
    postNotification(kNotificationDidStateChange);
    perform([this] { updateLoadingState(); });
  }
  scanWithRate(0);
  wasInterrupted_ = false;
  updateRateForCurrentState();
}

void RWAVPlayer::play() {
  auto item = currentItem();
  if (item && item->isPlayable()) {
    setState(kPlaying);
    return;
  }
  if (item) mainThread([item] { item->notifyUserIsNotPlayable(); });
}

void RWAVPlayer::pause() { setState(kPaused); }

void RWAVPlayer::togglePlayPause() {
  if (isPlaybackRequested()) pause();
  else play();
}

bool RWAVPlayer::isPlaybackActive() const {
  auto p = player();
  return p && p->rate() != 0;
}

void RWAVPlayer::updateRateForCurrentState() {
  perform([this] {
    // A change of the requested state ends a fade. Re-applying the same
    // state (the platform reports load states again and again), or a stall
    // on the way, must not: a sleep's fade would end without its pause and
    // the sleep timer would never stop playback.
    bool changed = false;
    {
      std::lock_guard lock(fieldsMutex_);
      changed = fadeStartedIn_ != state_.load();
    }
    if (changed) cancelFadeOut();
    if (isPlaybackRequested()) {
      auto& session = AudioSession::shared();
      if (plat::Status s = session.setCategory(AudioSession::kCategoryPlayback); s.ok()) {
        (void)session.setMode(playerMode());
        if (plat::Status a = session.setActive(true); !a.ok())
          RW_LOG("Could not activate the audio session: %@", a.toString());
      } else {
        RW_LOG("Could not set the audio session category: %@", s.toString());
      }
      beginBackgroundTask();
      setupAutoStopTimer();
      auto platform = platformItem();
      bool ready = false;
      {
        std::lock_guard lock(fieldsMutex_);
        ready = platform && playerCurrent_ == platform && platform->status == Player::ItemStatus::kReadyToPlay;
      }
      float rate = 0;
      if (ready && loadState_ == kPlayable) {
        updateTimeObservers();
        rate = rateForPlaybackSpeed(playbackSpeed_);
      }
      setRate(rate);
    } else {
      cancelSeek();
      endBackgroundTask();
      pauseAutoStopTimer();
      setRate(0);
    }
  });
}

// Whether a task is held is looked at on the main thread only, where begin
// and end run in the order they were asked for: looked at here, a pause
// would miss the task its play had not yet begun there (and leave it held),
// and a play would take the task its pause was about to end for its own.
void RWAVPlayer::beginBackgroundTask() {
  mainThread([this] {
    auto* app = plat::app::Application::shared();
    if (backgroundTask_ != 0 || !app) return;
    backgroundTask_ = app->beginBackgroundTask("RWAVPlayer", [this] { endBackgroundTask(); });
  });
}

void RWAVPlayer::endBackgroundTask() {
  mainThread([this] {
    auto* app = plat::app::Application::shared();
    uint64_t task = backgroundTask_.exchange(0);
    if (task != 0 && app) app->endBackgroundTask(task);
  });
}

void RWAVPlayer::nextMediaItem() {
  perform([this] {
    if (auto m = manifest()) stepManifest(*m, [&] { m->next(); });
    enforceAutoStopForMode(kAutoStopItem);
  });
}

void RWAVPlayer::previousMediaItem() {
  perform([this] {
    if (auto m = manifest()) stepManifest(*m, [&] { m->previous(); });
  });
}

// A queue may hold the same media at two places with equal items (an episode
// of the user's queue that is also in Up Next): moving between them changes
// no item by equality, and the engine would stay on the one it left (at its
// end, after the last one played out). A step that reached another place
// takes that place's item.
//
// The other way round, a new queue that begins on an item equal to the
// engine's (the Up Next entry playing, chosen again from its podcast at the
// same index) leaves the engine on its own item, which stands at another
// place than the queue's. A step that reaches that place, the engine's item
// from before the step, has reached what the engine was playing already, and
// goes on one place further.
//
// A composite queue's index alone does not tell a move: from its one Up Next
// entry, with no current item in the user's queue, the step lands on the
// user's first item, again at index 0. The place moved when the queue's
// item did.
void RWAVPlayer::stepManifest(RWPlayerManifest& manifest, const std::function<void()>& step) {
  const uint64_t from = manifest.currentIndex();
  const auto before = manifest.currentItem();
  const auto playing = currentItem();
  step();
  auto item = manifest.currentItem();
  if (manifest.currentIndex() == from && item == before) return;
  if (item && item == playing) {
    step();
    item = manifest.currentItem();
  }
  if (item && item != currentItem()) changeCurrentItem(item, true);
}

// --- interruptions, routes, reset -----------------------------------------

void RWAVPlayer::handleInterruption(const ValueRef& info) {
  int64_t type = -1, options = 0;
  if (info) {
    if (auto t = info->entry("type")) t->numberAs(type);
    if (auto o = info->entry("options")) o->numberAs(options);
  }
  if (type == AudioSession::kInterruptionBegan) {
    bool requested = isPlaybackRequested();
    pause();
    wasInterrupted_ = requested;
  } else if (type == AudioSession::kInterruptionEnded) {
    if (options == AudioSession::kInterruptionOptionShouldResume && wasInterrupted_) play();
    wasInterrupted_ = false;
  }
}

void RWAVPlayer::onRouteChange(const ValueRef& info) {
  int64_t reason = 0;
  if (info)
    if (auto r = info->entry("reason")) r->numberAs(reason);
  if (reason == AudioSession::kRouteChangeOldDeviceUnavailable) pause();
}

void RWAVPlayer::resetPlayer() {
  assertBackgroundThread();
  postNotification(kNotificationMediaServicesWillReset);
  setPlayer(nullptr);
  auto item = currentItem();
  if (item) item->reset();
  createPlayer();
  updatePlayerForCurrentItem();
  setCurrentTime(currentTime() - 1);
  updateLoadingState();
  postNotification(kNotificationMediaServicesDidReset);
}

// --- queries --------------------------------------------------------------

double RWAVPlayer::duration() const {
  auto item = currentItem();
  return item ? item->duration() : 0;
}

bool RWAVPlayer::isDurationReady() const {
  auto item = currentItem();
  auto asset = item ? item->existingAsset() : nullptr;
  return asset && asset->statusOfValueForKey(plat::media::Asset::kDurationKey) == plat::media::Asset::KeyStatus::kLoaded;
}

double RWAVPlayer::loadedDuration() const {
  auto platform = platformItem();
  std::lock_guard lock(fieldsMutex_);
  if (!playerCurrent_ || !platform) return 0;
  double end = 0;
  for (const auto& [s, e] : platform->loadedRanges) end = std::max(end, e);
  return end;
}

ValueRef RWAVPlayer::statusValue() const {
  static const char* states[] = {"paused", "playing"};
  static const char* loadStates[] = {"loading", "playable", "stalled", "no item"};
  auto out = Value::dictionary();
  out->setEntry("state", Value::string(states[state_ == kPlaying]));
  out->setEntry("loadState", Value::string(loadStates[std::min<uint64_t>(loadState_, 3)]));
  out->setEntry("rate", Value::float64(rate()));
  out->setEntry("playbackSpeed", Value::int64(static_cast<int64_t>(playbackSpeed_)));
  out->setEntry("elapsed", Value::float64(currentTime()));
  out->setEntry("duration", Value::float64(duration()));
  if (auto item = currentItem()) {
    if (item->title()) out->setEntry("title", Value::string(*item->title()));
    out->setEntry("url", Value::string(plat::URLSessionTask::redactedURL(item->url())));
    if (auto chapter = currentChapter()) out->setEntry("chapter", Value::string(chapter->title()));
  }
  return out;
}

// --- speeds, rate, scanning -----------------------------------------------

void RWAVPlayer::setPlaybackSpeed(uint64_t speed) {
  playbackSpeed_ = speed;
  plat::prefs::setValue(defaultsDomain(), kPlaybackSpeedUserDefaultKey, Value::int64(static_cast<int64_t>(speed)),
                        kUserDefaultsUser);
  plat::prefs::synchronize(defaultsDomain(), kUserDefaultsUser);
  if (wasInterrupted_) play();
  else updateRateForCurrentState();
}

void RWAVPlayer::setRate(float rate) {
  if (isScanning()) rate = scanRate_;
  requestedRate_ = rate;
  auto p = player();
  if (!p) return;
  if (static_cast<float>(p->rate()) != rate) {
    p->setRate(rate);
    updateNowPlayingInfo();
  }
}

float RWAVPlayer::rate() const {
  auto p = player();
  return p ? static_cast<float>(p->rate()) : 0.0f;
}

void RWAVPlayer::scanWithRate(float rate) {
  scanRate_ = rate;
  updateRateForCurrentState();
  if (auto p = player()) p->setVolume(rate != 0 ? 0.0 : 1.0);
}

// --- current time ---------------------------------------------------------

void RWAVPlayer::setCurrentTime(double seconds) {
  if (std::isnan(seconds) || seconds < 0) seconds = 0;
  else if (isDurationReady() && seconds > duration()) seconds = duration();
  {
    // With the periodic event's write (under the same lock): a move begun
    // while that event runs on main keeps its time.
    std::lock_guard lock(fieldsMutex_);
    currentTime_ = seconds;
    ++timeMoves_;
    if (isUpdatingCurrentTime_.exchange(true)) return;
  }
  updatePlayerToCurrentTime([this] {
    if (wasInterrupted_ && !isPlaybackActive()) play();
  });
}

void RWAVPlayer::updatePlayerToCurrentTime(std::function<void()> completion) {
  double target = currentTime();
  auto platform = platformItem();
  auto p = player();
  bool onPlayer = false;
  {
    std::lock_guard lock(fieldsMutex_);
    onPlayer = platform && playerCurrent_ == platform;
  }
  bool ready = onPlayer && platform->status == Player::ItemStatus::kReadyToPlay;
  if (ready && p && std::fabs(p->currentTime() - target) > 0.5) {
    p->seek(target, [this, target, completion](bool finished) {
      if (finished) {
        updatePlayerTimeCompleted(target, completion);
      } else {
        // Another seek or item overtook this one: the move runs again to the
        // place asked for now, with its own completion (the opening move's
        // is what makes the item playable), and clears the flag that holds
        // back periodic events (and saves) when it lands.
        isUpdatingCurrentTime_ = true;
        updatePlayerToCurrentTime(completion);
      }
    });
    return;
  }
  // Not on the platform player (or already there): once it is handed over
  // and ready, the ready handler moves it to currentTime.
  updatePlayerTimeCompleted(target, std::move(completion));
}

void RWAVPlayer::updatePlayerTimeCompleted(double target, std::function<void()> completion) {
  bool landed = false;
  uint64_t moves = 0;
  {
    // Checked and cleared under the lock setCurrentTime stores under: a
    // time asked for meanwhile is either seen here or starts its own move.
    std::lock_guard lock(fieldsMutex_);
    if (std::fabs(currentTime_ - target) < 1) {
      isUpdatingCurrentTime_ = false;
      moves = timeMoves_;
      landed = true;
    }
  }
  if (!landed) {
    queue_->after(std::chrono::milliseconds(500), [this, alive = alive_, completion] {
      if (*alive) updatePlayerToCurrentTime(completion);
    });
    return;
  }
  forceTriggerTimeObserverAt(target);
  updateNowPlayingInfo();
  // Not once a later move began (a listener of the boundary, another
  // queue): its place is newer than this target.
  if (!isPlaybackActive()) sendPeriodicTimeEventAsOf(target, duration(), false, moves);
  if (completion) completion();
}

void RWAVPlayer::updateNowPlayingInfo() {
  using plat::remote::NowPlayingInfo;
  std::shared_ptr<RWPlayerItem> item = currentItem();
  if (!item) {
    _setNowPlayingInfo(NowPlayingInfo{});
    return;
  }
  NowPlayingInfo info = item->nowPlayingInfo();
  plat::ValueRef& values = info.values;
  const RWPlayerItem::Chapters chapters = item->timeChapters();
  const uint64_t chapterIndex = currentChapterIndex();
  if (chapterIndex < chapters.size()) {
    const std::string& chapterTitle = chapters[chapterIndex]->title();
    if (!chapterTitle.empty() && item->title()) {
      values->setEntry(NowPlayingInfo::kTitle,
                       plat::Value::string(plat::text::format("%@ - %@", chapterTitle, *item->title())));
    }
    values->setEntry(NowPlayingInfo::kChapterNumber, plat::Value::int64(static_cast<int64_t>(chapterIndex)));
  }
  std::shared_ptr<RWPlayerManifest> queue = manifest();
  values->setEntry(NowPlayingInfo::kPlaybackQueueIndex,
                   plat::Value::int64(queue ? static_cast<int64_t>(queue->currentIndex()) : 0));
  values->setEntry(NowPlayingInfo::kPlaybackQueueCount,
                   plat::Value::int64(queue ? static_cast<int64_t>(queue->count()) : 1));
  values->setEntry(NowPlayingInfo::kElapsedPlaybackTime, plat::Value::float64(currentTime()));
  values->setEntry(NowPlayingInfo::kPlaybackDuration, plat::Value::float64(duration()));
  // While a backward scan runs the platform plays forward at its rate; what
  // the system shows moves backward.
  float shownRate = 0;
  if (isPlaybackRequested()) shownRate = isSeeking() && !seekForward_ ? -rate() : rate();
  values->setEntry(NowPlayingInfo::kPlaybackRate, plat::Value::float64(shownRate));
  values->setEntry(NowPlayingInfo::kDefaultPlaybackRate, plat::Value::float64(rateForPlaybackSpeed(playbackSpeed())));
  values->setEntry(NowPlayingInfo::kSupportsRewind15, plat::Value::boolean(true));
  values->setEntry(NowPlayingInfo::kSupportsFastForward15, plat::Value::boolean(true));
  if (info.artwork) {
    _setNowPlayingInfo(info);
    return;
  }
  // The handler may run before the request returns (then it published) or
  // later, on the item's queue, publishing again with the artwork.
  auto published = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<RWPlayerItem> asked = item;
  item->retrieveArtworkAtTime(
      [this, alive = std::weak_ptr<bool>(lifetime_), info, asked, published](const plat::image::ImageRef& image) {
        std::shared_ptr<RWPlayerItem> same = asked.lock();
        std::shared_ptr<bool> engine = alive.lock();
        if (!image || !same || !engine || currentItem() != same) return;
        NowPlayingInfo withArtwork = info;
        withArtwork.values = info.values->copy();
        auto artwork = std::make_shared<plat::remote::NowPlayingArtwork>();
        artwork->image = image;
        withArtwork.artwork = artwork;
        same->setCachedArtworkItem(artwork);
        _setNowPlayingInfo(withArtwork);
        published->store(true);
      },
      plat::image::Size{600, 600}, currentTime());
  if (!published->load()) _setNowPlayingInfo(info);
}

void RWAVPlayer::_setNowPlayingInfo(const plat::remote::NowPlayingInfo& info) {
  plat::remote::NowPlayingInfoCenter::shared().setNowPlayingInfo(info);
}

// --- continuous seek ------------------------------------------------------

void RWAVPlayer::startSeek(bool forward) {
  cancelFadeOut();
  endSeek();
  seekForward_ = forward;
  auto timer = plat::TimerSource::create(plat::SerialQueue::main());
  timer->setEventHandler([this] { onSeekTimer(); });
  auto period = std::chrono::milliseconds(800);
  timer->setTimer(plat::Clock::now() + period, period, std::chrono::nanoseconds(0));
  timer->resume();
  {
    std::lock_guard lock(fieldsMutex_);
    seekTimer_ = timer;
  }
  setRate(forward ? 2.0f : 1.0f);
  updateNowPlayingInfo();
}

void RWAVPlayer::onSeekTimer() {
  if (seekForward_) setCurrentTime(currentTime() + 10);
  else setCurrentTime(std::max(currentTime() - 10, 0.0));
}

void RWAVPlayer::endSeek() {
  cancelSeek();
  play();
  updateNowPlayingInfo();
}

// Takes the timer out of its field and cancels it; false when none ran.
bool RWAVPlayer::cancelTimer(std::shared_ptr<plat::TimerSource>& slot) {
  std::shared_ptr<plat::TimerSource> timer;
  {
    std::lock_guard lock(fieldsMutex_);
    timer.swap(slot);
  }
  if (!timer) return false;
  timer->cancel();
  return true;
}

void RWAVPlayer::cancelSeek() { cancelTimer(seekTimer_); }

bool RWAVPlayer::isSeeking() const {
  std::lock_guard lock(fieldsMutex_);
  return static_cast<bool>(seekTimer_);
}

// --- next and previous ----------------------------------------------------

void RWAVPlayer::nextRemote() {
  if (hasChapters() && currentChapterIndex() + 1 < chapterCount()) nextChapter();
  else nextMediaItem();
}

void RWAVPlayer::previousRemote() {
  double start = 0;
  bool chapters = hasChapters();
  if (chapters)
    if (auto chapter = currentChapter()) start = chapter->mediaTimeRange().start.seconds();
  double window = start + kPreviousThreshold;
  if (currentTime() <= window) {
    if (chapters && currentChapterIndex() != 0) previousChapter();
    else previousMediaItem();
  } else {
    setCurrentTime(start > 0 ? start : 0);
  }
}

// --- fades ----------------------------------------------------------------

void RWAVPlayer::fadeOut() { fadeOutWithDuration(kSleepFadeOutDuration); }

void RWAVPlayer::fadeOutWithDuration(double seconds) { fadeOutWithDuration(seconds, nullptr); }

void RWAVPlayer::fadeOutWithDuration(double seconds, std::function<void()> completion) {
  {
    std::lock_guard lock(fieldsMutex_);
    if (fadeOutTimer_) return;
  }
  auto p = player();
  bool hasItem = false;
  {
    std::lock_guard lock(fieldsMutex_);
    hasItem = static_cast<bool>(playerCurrent_);
  }
  if (!p || !hasItem || !isPlaybackActive() || !(seconds > std::numeric_limits<double>::epsilon())) {
    if (completion) completion();
    return;
  }
  float step = static_cast<float>(0.05 / seconds);
  int maxTicks = static_cast<int>(std::ceil(1.0f / step));
  auto ticks = std::make_shared<int>(0);
  auto timer = plat::TimerSource::create(plat::SerialQueue::main());
  std::weak_ptr<plat::TimerSource> weakTimer = timer;
  timer->setEventHandler([this, p, step, maxTicks, ticks, completion, weakTimer] {
    {
      std::lock_guard lock(fieldsMutex_);
      if (fadeOutTimer_ != weakTimer.lock()) return;
    }
    double v = p->volume() - step;
    ++*ticks;
    if (v <= std::numeric_limits<float>::epsilon() || *ticks >= maxTicks) {
      p->setVolume(0);
      if (completion) completion();
      cancelFadeOut();
    } else {
      p->setVolume(v);
    }
  });
  auto period = std::chrono::milliseconds(50);
  timer->setTimer(plat::Clock::now(), period, std::chrono::nanoseconds(0));
  {
    std::lock_guard lock(fieldsMutex_);
    fadeStartedIn_ = state_.load();
    fadeOutTimer_ = timer;
  }
  timer->resume();
}

void RWAVPlayer::cancelFadeOut() {
  if (!cancelTimer(fadeOutTimer_)) return;
  // A cancelled fade, whatever ended it, leaves full volume.
  if (auto p = player()) p->setVolume(1.0);
}

void RWAVPlayer::sleep() {
  fadeOutWithDuration(kSleepFadeOutDuration, [this] { pause(); });
}

// --- time observers -------------------------------------------------------

void RWAVPlayer::addTimeObserver(double seconds) {
  if (!(seconds >= 0)) return;
  std::lock_guard lock(fieldsMutex_);
  observingTimes_.push_back(plat::media::MediaTime::fromSeconds(seconds, 1000000000).seconds());
  timeObserverNeedsUpdate_ = true;
}

void RWAVPlayer::removeTimeObserver(double seconds) {
  double t = plat::media::MediaTime::fromSeconds(seconds, 1000000000).seconds();
  std::lock_guard lock(fieldsMutex_);
  observingTimes_.erase(std::remove(observingTimes_.begin(), observingTimes_.end(), t), observingTimes_.end());
}

void RWAVPlayer::removeAllTimeObservers() {
  clearTimeObservers();
  std::lock_guard lock(fieldsMutex_);
  observingTimes_.clear();
}

void RWAVPlayer::clearTimeObservers() {
  std::vector<Player::ObserverId> ids;
  std::shared_ptr<Player> p;
  {
    std::lock_guard lock(fieldsMutex_);
    ids.swap(timeObservers_);
    p = player_;
  }
  if (p)
    for (auto id : ids) p->removeTimeObserver(id);
}

void RWAVPlayer::updateTimeObservers() {
  assertBackgroundThread();
  if (!timeObserverNeedsUpdate_) return;
  clearTimeObservers();
  std::vector<double> times;
  {
    std::lock_guard lock(fieldsMutex_);
    times = observingTimes_;
  }
  for (double t : times) setupTimeObserver(t);
  timeObserverNeedsUpdate_ = false;
  forceTriggerTimeObserverAt(currentTime());
}

void RWAVPlayer::setupTimeObserver(double seconds) {
  assertBackgroundThread();
  auto p = player();
  if (!p) return;
  auto id = p->addBoundaryTimeObserver({seconds}, plat::SerialQueue::main(), [this, seconds] { triggerTimeObserverAt(seconds); });
  std::lock_guard lock(fieldsMutex_);
  timeObservers_.push_back(id);
}

void RWAVPlayer::triggerTimeObserverAt(double seconds) {
  setupChapterAtTime(seconds);
  postNotification(kNotificationDidCrossTimeBoundry);
  withDelegate([&](RWAVPlayerDelegate& d) { d.playerCallbackForTime(*this, seconds); });
}

void RWAVPlayer::forceTriggerTimeObserverAt(double x) {
  std::vector<double> times;
  {
    std::lock_guard lock(fieldsMutex_);
    times = observingTimes_;
  }
  std::optional<double> passed;
  for (double t : times) {
    if (t == x) {
      triggerTimeObserverAt(t);
      return;
    }
    if (t > x) break;
    passed = t;
  }
  if (passed) triggerTimeObserverAt(*passed);
}

void RWAVPlayer::addPeriodicTimeObserver() {
  auto p = player();
  if (!p) return;
  std::lock_guard lock(fieldsMutex_);
  if (periodicTimeObserver_) return;
  // A tick of the item it was added for only: during a change of item the
  // engine's current item is already the new one while the old one still
  // plays, and its time must not become the new one's place.
  std::weak_ptr<RWPlayerItem> addedFor = currentItem_;
  periodicTimeObserver_ = p->addPeriodicTimeObserver(std::chrono::seconds(1), plat::SerialQueue::main(),
                                                     [this, addedFor, alive = alive_](double now) {
    // A tick queued on the main queue before the observer went may run after the engine.
    if (!*alive) return;
    auto item = currentItem();
    if (!item || item != addedFor.lock()) return;
    if (isPlaybackActive()) sendPeriodicTimeEvent(now, duration(), false);
  });
}

void RWAVPlayer::removePeriodicTimeObserver() {
  std::optional<Player::ObserverId> id;
  std::shared_ptr<Player> p;
  {
    std::lock_guard lock(fieldsMutex_);
    id.swap(periodicTimeObserver_);
    p = player_;
  }
  if (id && p) p->removeTimeObserver(*id);
}

void RWAVPlayer::sendPeriodicTimeEvent(double elapsed, double duration, bool finished) {
  uint64_t moves = 0;
  {
    std::lock_guard lock(fieldsMutex_);
    moves = timeMoves_;
  }
  sendPeriodicTimeEventAsOf(elapsed, duration, finished, moves);
}

void RWAVPlayer::sendPeriodicTimeEventAsOf(double elapsed, double duration, bool finished, uint64_t moves) {
  {
    std::lock_guard lock(fieldsMutex_);
    if (isUpdatingCurrentTime_ || timeMoves_ != moves) return;
  }
  withDelegate([&](RWAVPlayerDelegate& d) { d.playerPeriodicUpdate(*this, elapsed, duration, finished); });
  if (elapsed - 2 >= autoStopMediaTime_) enforceAutoStopForMode(kAutoStopMediaTime);
  {
    // A move begun since (from another queue) owns the time until it lands,
    // and its place after that: this event's older time would replace it,
    // and a quit, a pause or a change of item right after the move would
    // keep the place before it.
    std::lock_guard lock(fieldsMutex_);
    if (isUpdatingCurrentTime_ || timeMoves_ != moves) return;
    currentTime_ = elapsed;
  }
  if (auto item = currentItem()) item->setPlayhead(elapsed);
  postNotification(kNotificationPeriodicUpdate);
}

// --- chapters -------------------------------------------------------------

bool RWAVPlayer::hasChapters() const { return chapterCount() > 0; }

uint64_t RWAVPlayer::chapterCount() const {
  auto item = currentItem();
  return item ? item->timeChapters().size() : 0;
}

std::shared_ptr<RWPlayerChapterInfo> RWAVPlayer::currentChapter() const {
  auto item = currentItem();
  if (!item) return nullptr;
  auto chapters = item->timeChapters();
  uint64_t i = currentChapterIndex_;
  return i < chapters.size() ? chapters[i] : nullptr;
}

void RWAVPlayer::setCurrentChapterIndex(uint64_t index) {
  auto item = currentItem();
  if (!item) return;
  auto chapters = item->timeChapters();
  if (index >= chapters.size()) return;
  setChapterIndex(index);
  setCurrentTime(chapters[index]->assetTimeRange().start.seconds());
}

void RWAVPlayer::nextChapter() { setCurrentChapterIndex(currentChapterIndex() + 1); }

void RWAVPlayer::previousChapter() { setCurrentChapterIndex(currentChapterIndex() - 1); }

void RWAVPlayer::setChapterIndex(uint64_t index) {
  if (index > currentChapterIndex_) enforceAutoStopForMode(kAutoStopChapter);
  currentChapterIndex_ = index;
}

void RWAVPlayer::onChaptersLoaded(int64_t identity) {
  auto item = currentItem();
  if (!item || item->identity() != identity) return;
  perform([this] {
    if (!currentItem()) return;
    setupChapterTimeObservers();
    setupChapterAtTime(currentTime());
  });
}

void RWAVPlayer::setupChapterTimeObservers() {
  assertBackgroundThread();
  removeAllTimeObservers();
  if (auto item = currentItem())
    if (auto chapters = item->chapters())
      for (const auto& chapter : *chapters) addTimeObserver(chapter->assetTimeRange().start.seconds());
  updateTimeObservers();
}

void RWAVPlayer::setupChapterAtTime(double x) {
  if (scrubbing_) return;
  auto item = currentItem();
  if (!item) return;
  auto timeChapters = item->timeChapters();
  auto chapters = item->chapters();
  if (!chapters) return;
  for (const auto& chapter : *chapters) {
    double s = chapter->assetTimeRange().start.seconds();
    double e = s + chapter->assetTimeRange().duration.seconds();
    if (!(s - 0.001 < x && x < e)) continue;
    if (chapter->type() == RWPlayerChapterInfo::kTime) {
      auto it = std::find(timeChapters.begin(), timeChapters.end(), chapter);
      if (it != timeChapters.end()) {
        setChapterIndex(static_cast<uint64_t>(it - timeChapters.begin()));
        item->setCachedArtworkItem(nullptr);
        updateNowPlayingInfo();
      }
    }
    auto call = [this, chapter] { withDelegate([&](RWAVPlayerDelegate& d) { d.playerChapterStarted(*this, chapter); }); };
    auto main = plat::SerialQueue::main();
    if (main->isCurrent()) call();
    else if (*alive_) main->sync(call);
  }
}

// --- auto-stop ------------------------------------------------------------

void RWAVPlayer::setAutoStop(uint64_t mode) {
  if (mode == autoStop_) return;
  clearAutoStop();
  autoStop_ = mode;
  if (mode == kAutoStopTimer) setupAutoStopTimer();
}

void RWAVPlayer::setAutoStopTimerTime(double seconds) {
  autoStopTimerTime_ = seconds;
  clearAutoStopTimer();
  setupAutoStopTimer();
}

void RWAVPlayer::setupAutoStopTimer() {
  if (autoStop_ != kAutoStopTimer || !isPlaybackRequested()) return;
  {
    std::lock_guard lock(fieldsMutex_);
    if (autoStopTimer_) return;
  }
  double interval = 0;
  if (autoStopTimerPausedTime_ > 0) interval = autoStopTimerPausedTime_;
  else if (autoStopTimerTime_ > 0) interval = autoStopTimerTime_ - 2;
  else return;
  auto timer = plat::TimerSource::create(plat::SerialQueue::main());
  timer->setEventHandler([this] { enforceAutoStopForMode(kAutoStopTimer); });
  auto fire = plat::Clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(interval));
  timer->setTimer(fire, plat::TimerSource::kNoRepeat, std::chrono::nanoseconds(0));
  {
    std::lock_guard lock(fieldsMutex_);
    autoStopTimer_ = timer;
    autoStopTimerFireTime_ = fire.time_since_epoch();
  }
  autoStopTimerPausedTime_ = 0;
  timer->resume();
}

void RWAVPlayer::pauseAutoStopTimer() {
  autoStopTimerPausedTime_ = autoStopTimeRemaining() - 2;
  clearAutoStopTimer();
}

void RWAVPlayer::clearAutoStopTimer() { cancelTimer(autoStopTimer_); }

double RWAVPlayer::autoStopTimeRemaining() const {
  switch (autoStop_.load()) {
    case kAutoStopTimer: {
      if (autoStopTimerPausedTime_ > 0) return autoStopTimerPausedTime_ + 2;
      std::lock_guard lock(fieldsMutex_);
      if (!autoStopTimer_) return -1;
      return std::chrono::duration<double>(autoStopTimerFireTime_ - plat::Clock::now().time_since_epoch()).count() + 2;
    }
    case kAutoStopChapter: {
      auto chapter = currentChapter();
      return chapter ? chapter->time() + chapter->duration() - currentTime() : 0;
    }
    case kAutoStopItem:
      return duration() - currentTime() + 1;
    case kAutoStopMediaTime:
      return autoStopMediaTime_ - currentTime();
    default:
      return 0;
  }
}

void RWAVPlayer::clearAutoStop() {
  autoStop_ = kAutoStopOff;
  autoStopTimerPausedTime_ = 0;
  setAutoStopTimerTime(0);
  clearAutoStopTimer();
}

void RWAVPlayer::enforceAutoStopForMode(uint64_t mode) {
  if (mode != autoStop_) return;
  if (mode == kAutoStopChapter || mode == kAutoStopItem) pause();
  else sleep();
  clearAutoStop();
}
