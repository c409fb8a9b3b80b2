/*
 * Translates between the engine and the TV playback interface in both directions. Commands are
 * passed on at once; their effects come back as the engine's notifications, whose handlers post
 * notices, report changed properties through notices_ or refresh the subtitle options. What
 * selectedSubtitleOption() answers depends on the player's legible group, the shared audio/video
 * settings and temporaryOverride_, so a subtitle choice has to keep the three in step. Adapters
 * are made by create(), because the handlers need weak pointers, which exist only once a shared
 * pointer owns the object.
 */
#include "podcasts/Source/QTV/BWTVPlayback.h"

#include <algorithm>

#include "platform/dispatch/SerialQueue.h"
#include "platform/media/Asset.h"
#include "platform/media/LegibleGroup.h"
#include "platform/objectgraph/StoreSchema.h"
#include "platform/ui/TVAudioVideoSettings.h"
#include "platform/ui/TVMetadataKeys.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/QTV/BWTVPlaylist.h"

using plat::Value;
using plat::ValueRef;
using plat::media::LegibleGroup;
using plat::ui::TVAudioVideoSettings;
using plat::ui::TVPlaybackState;
using plat::ui::TVSubtitleOption;

namespace {

// The fields are matched by position here and in optionOf(), its inverse, so a change in the order
// of either struct has to be followed in both.
TVSubtitleOption::Track trackOf(const LegibleGroup::Option& o) {
  return {o.trackId, o.languageCode, o.displayName, o.forcedOnly, o.sdh};
}

std::optional<TVSubtitleOption::Track> trackOf(const std::optional<LegibleGroup::Option>& o) {
  if (!o) return std::nullopt;
  return trackOf(*o);
}

std::optional<LegibleGroup::Option> optionOf(const std::optional<TVSubtitleOption::Track>& t) {
  if (!t) return std::nullopt;
  return LegibleGroup::Option{t->id, t->languageCode, t->displayName, t->forcedOnly, t->sdh};
}

// A failed selection is only logged: settings and override written before it are not rolled back.
void logged(const plat::Status& status) {
  if (!status.ok()) RW_LOG("The subtitle choice did not reach the player: %@", status.toString());
}

}  // namespace

std::shared_ptr<BWTVPlayback> BWTVPlayback::create(RWAVPlayer& player) {
  std::shared_ptr<BWTVPlayback> playback(new BWTVPlayback(player));
  // Registration cannot move into the constructor: weak_from_this() is still empty there, and each
  // handler would find no adapter.
  playback->start();
  return playback;
}

std::shared_ptr<BWTVPlayback> BWTVPlayback::createWithName(const std::string&) { return create(RWAVPlayer::sharedPlayer()); }

BWTVPlayback::BWTVPlayback(RWAVPlayer& player) : player_(player) {}

void BWTVPlayback::observe(const char* name, void (BWTVPlayback::*handler)()) {
  std::weak_ptr<BWTVPlayback> weak = weak_from_this();
  // The registered block holds a weak pointer, so being registered does not keep the adapter alive
  // and the destructor can run and remove it. Locking keeps the adapter alive until the handler
  // returns.
  tokens_.push_back(plat::LocalNotificationCenter::shared().addObserver(name, [weak, handler](const std::string&, const ValueRef&) {
    if (auto self = weak.lock()) ((*self).*handler)();
  }));
}

void BWTVPlayback::start() {
  observe(RWAVPlayer::kNotificationMediaItemWillChange, &BWTVPlayback::_mediaItemWillChange);
  observe(RWAVPlayer::kNotificationMediaItemDidChange, &BWTVPlayback::_mediaItemDidChange);
  observe(RWAVPlayer::kNotificationWillStateChange, &BWTVPlayback::_stateWillChange);
  observe(RWAVPlayer::kNotificationDidStateChange, &BWTVPlayback::_stateDidChange);
  observe(RWAVPlayer::kNotificationManifestDidChange, &BWTVPlayback::_manifestDidChange);
  observe(RWAVPlayer::kNotificationPeriodicUpdate, &BWTVPlayback::_periodicUpdate);
  observe(RWAVPlayer::kNotificationLoadStateChanged, &BWTVPlayback::_loadStateChanged);
  observe(RWAVPlayer::kNotificationMediaItemStatusDidChange, &BWTVPlayback::_mediaItemStatusDidChange);
  observe(RWAVPlayer::kNotificationMediaItemPresentationSizeDidChange, &BWTVPlayback::_mediaItemPresentationSizeDidChange);
  observe(RWAVPlayer::kNotificationLoadedDurationDidChange, &BWTVPlayback::_loadedDurationDidChange);
  observe(RWAVPlayer::kNotificationDurationAvailable, &BWTVPlayback::_durationAvailable);
  observe(RWAVPlayer::kNotificationMediaServicesWillReset, &BWTVPlayback::_mediaServicesWillReset);
  observe(RWAVPlayer::kNotificationMediaServicesDidReset, &BWTVPlayback::_mediaServicesDidReset);
  // The queue the engine already plays: its next change may be long in coming.
  if (player_.manifest()) _manifestDidChange();
  std::weak_ptr<BWTVPlayback> weak = weak_from_this();
  for (const char* key : {TVAudioVideoSettings::kSubtitleDisplayType, TVAudioVideoSettings::kPreferredSubtitleLanguageCode,
                          TVAudioVideoSettings::kPreferSDHOverRegularSubtitles})
    settingsTokens_.push_back(TVAudioVideoSettings::shared().addObserver(key, [weak] {
      if (auto self = weak.lock()) self->_subtitleSettingsDidChange();
    }));
}

BWTVPlayback::~BWTVPlayback() {
  // Engine and settings observers are kept in separate lists because each token must go back to
  // the place that issued it.
  for (auto t : tokens_) plat::LocalNotificationCenter::shared().removeObserver(t, false);
  for (auto t : settingsTokens_) TVAudioVideoSettings::shared().removeObserver(t);
  // A delayed refresh still queued finds the adapter gone (it holds a weak pointer).
}

// --- transport ------------------------------------------------------------

void BWTVPlayback::play() { player_.play(); }
void BWTVPlayback::pause() { player_.pause(); }
void BWTVPlayback::stop() { player_.pause(); }
void BWTVPlayback::togglePlayPause() { player_.togglePlayPause(); }

void BWTVPlayback::scanWithRate(double rate) {
  // state() is computed from the engine, so the old value has to be read before the scan call. The
  // notice is posted even if both states are equal.
  TVPlaybackState old = state();
  player_.scanWithRate(static_cast<float>(rate));
  postStateChange(old, state());
}

// Direction 0 is forward and 1 is backward, as in changeMediaInDirection(); other values do
// nothing.
void BWTVPlayback::skipToNextChapterInDirection(int64_t direction) {
  if (direction == 0) player_.nextChapter();
  else if (direction == 1) player_.previousChapter();
}

void BWTVPlayback::changeMediaInDirection(int64_t direction) {
  if (direction != 0 && direction != 1) return;
  // Without a manifest there is no play list yet, and at either end of the list there is no item
  // that way; in both cases the engine is left alone.
  if (!playlist_ || !playlist_->moreItemsAvailable(direction)) return;
  if (direction == 0) player_.nextMediaItem();
  else player_.previousMediaItem();
}

void BWTVPlayback::setElapsedTime(double seconds) {
  // kStartOfItem is a marker, not a time, and becomes 0. Other values reach the engine as given,
  // with no clamping to the duration here.
  player_.setCurrentTime(seconds == kStartOfItem ? 0 : seconds);
}

void BWTVPlayback::setLimitReadAhead(bool limit) { player_.setPlayerItemLimitsReadAhead(limit); }
bool BWTVPlayback::limitReadAhead() const { return player_.playerItemLimitsReadAhead(); }

// --- time, rate and state -------------------------------------------------

TVPlaybackState BWTVPlayback::state() {
  // The order of the tests decides: scanning wins over everything else, and a stall counts as
  // loading only while the engine is playing. A stalled engine that is paused with an item
  // therefore answers paused, and one without an item stopped.
  if (player_.isScanning()) return TVPlaybackState::kScanning;
  if (player_.state() == RWAVPlayer::kPlaying)
    return player_.loadState() == RWAVPlayer::kStalled ? TVPlaybackState::kLoading : TVPlaybackState::kPlaying;
  return player_.currentItem() ? TVPlaybackState::kPaused : TVPlaybackState::kStopped;
}

double BWTVPlayback::elapsedTime() { return player_.currentTime(); }
double BWTVPlayback::duration() { return player_.duration(); }
// The engine gives only a length, so the range is reported from the item's start: 90 seconds
// loaded gives {0, 90}.
plat::ui::TVTimeRange BWTVPlayback::bufferedTimeRange() { return {0, player_.loadedDuration()}; }
double BWTVPlayback::rate() { return static_cast<double>(player_.rate()); }
// The answer is the engine's rate for speed 0, not the value stored by setRateUsedForPlayback().
double BWTVPlayback::rateUsedForPlayback() { return RWAVPlayer::rateForPlaybackSpeed(0); }
// Only kLoading counts as unfinished, so an item that stalls later still answers true.
bool BWTVPlayback::currentMediaItemInitialLoadingComplete() { return player_.loadState() != RWAVPlayer::kLoading; }

bool BWTVPlayback::currentMediaItemHasVideoContent() {
  auto item = player_.currentItem();
  return item && item->isVideo();
}

// --- items ----------------------------------------------------------------

std::shared_ptr<plat::ui::TVPlaylist> BWTVPlayback::playlist() { return playlist_; }

plat::ui::TVMediaItemRef BWTVPlayback::currentMediaItem() {
  return playlist_ ? playlist_->currentMediaItem() : nullptr;
}

std::shared_ptr<RWPlayerItem> BWTVPlayback::currentPlayingItem() const { return player_.currentItem(); }
std::shared_ptr<RWPlayerManifest> BWTVPlayback::manifest() const { return player_.manifest(); }
std::shared_ptr<BWPlayerController> BWTVPlayback::playerController() const { return BWPlayerController::sharedInstance(); }
std::shared_ptr<plat::media::Player> BWTVPlayback::avPlayer() { return player_.player(); }

// --- observers ------------------------------------------------------------

std::string BWTVPlayback::addElapsedTimeObserver(ElapsedTimeObserver observer) {
  // The token is the observer's key in the map and the only way to remove it, so it has to be
  // unique.
  std::string token = plat::objectgraph::StoreSchema::newUuid();
  timeObservers_[token] = std::move(observer);
  return token;
}

void BWTVPlayback::removeElapsedTimeObserverWithToken(const std::string& token) { timeObservers_.erase(token); }

void BWTVPlayback::_periodicUpdate() {
  // Time and rate are read once, so all observers of one update get the same values. One removed
  // by an earlier observer during this update is still called this last time.
  const double now = player_.currentTime();
  const double rate = static_cast<double>(player_.rate());
  std::vector<ElapsedTimeObserver> snapshot;
  for (const auto& [token, block] : timeObservers_) snapshot.push_back(block);
  for (const auto& block : snapshot)
    if (block) block(std::nullopt, false, now, rate);
}

// --- notifications --------------------------------------------------------

void BWTVPlayback::post(const char* name, ValueRef extra) {
  // Without extra entries a new dictionary is made, so "object" is present in each notice and
  // listeners can tell which adapter sent it.
  ValueRef info = extra ? extra : Value::dictionary();
  info->setEntry("object", Value::int64(identity()));
  plat::LocalNotificationCenter::shared().post(name, info);
}

void BWTVPlayback::postStateChange(TVPlaybackState old, TVPlaybackState now) {
  ValueRef info = Value::dictionary();
  info->setEntry(kOldState, Value::string(plat::ui::tvPlaybackStateName(old)));
  info->setEntry(kNewState, Value::string(plat::ui::tvPlaybackStateName(now)));
  post(kStateDidChange, info);
}

void BWTVPlayback::_mediaItemDidChange() {
  // The item change is announced at once; the subtitle options follow later, because the asset
  // must first load its media selection values.
  post(kCurrentMediaItemDidChange);
  std::weak_ptr<BWTVPlayback> weak = weak_from_this();
  auto loaded = [weak] {
    // The load may finish on another thread or after the adapter is gone, so the work moves to the
    // main thread and locks the weak pointer only there.
    RWAVPlayer::mainThread([weak] {
      auto self = weak.lock();
      if (!self) return;
      ValueRef info = Value::dictionary();
      info->setEntry(kChangedProperties, Value::array({Value::string(plat::ui::TVMetadataKeys::kContainsClosedCaptions)}));
      self->post(kMediaItemMetadataDidChange, info);
      self->updateSubtitleOptionsAndSelection();
    });
  };
  // With no asset there is nothing to load, but the same block is still queued, so the subtitle
  // options of the previous item are refreshed in that case too.
  if (auto asset = player_.playerItemAsset()) asset->loadValuesAsynchronously({kMediaSelectionKey}, loaded);
  else plat::SerialQueue::main()->async(loaded);
}

// Once the engine has changed, state() can only give the new state, so the old one is kept here
// for _stateDidChange() to report.
void BWTVPlayback::_stateWillChange() { oldPlaybackState_ = state(); }
void BWTVPlayback::_stateDidChange() { postStateChange(oldPlaybackState_, state()); }

void BWTVPlayback::_manifestDidChange() { playlist_ = BWTVPlaylist::create(player_.manifest()); }

void BWTVPlayback::_loadStateChanged() {
  // Nothing is stored for this property, hence no block: the notice tells listeners to read the
  // value from the engine again.
  notices_.change("currentMediaItemInitialLoadingComplete", nullptr);
  updateSubtitleOptionsAndSelection();
  // state() also depends on the load state: a stall turns playing into loading while the engine's
  // own state stays the same. This notice carries no old and new state, so listeners have to ask
  // for it.
  post(kStateDidChange);
}

void BWTVPlayback::_mediaItemStatusDidChange() { updateSubtitleOptionsAndSelection(); }

void BWTVPlayback::_mediaItemPresentationSizeDidChange() {
  auto size = player_.playerItemPresentationSize();
  // A repeated size ends here, so listeners are told only of real changes.
  if (size == presentationSize_) return;
  notices_.change("currentMediaItemPresentationSize", [&] { presentationSize_ = size; });
}

void BWTVPlayback::_loadedDurationDidChange() { notices_.change("bufferedTimeRange", nullptr); }
void BWTVPlayback::_durationAvailable() { notices_.change("timedMetadata", nullptr); }
// The change of avPlayer spans the whole reset: it is opened here and closed in
// _mediaServicesDidReset(), so the two calls must stay paired.
void BWTVPlayback::_mediaServicesWillReset() { notices_.willChange("avPlayer"); }

void BWTVPlayback::_mediaServicesDidReset() {
  notices_.didChange("avPlayer");
  // The surfaces were given the player from before the reset, so each is handed the engine's
  // present one.
  _updateVideoViewsWithAVPlayer(player_.player());
}

// --- video surfaces -------------------------------------------------------

void BWTVPlayback::addWeakReferenceToVideoView(const std::shared_ptr<plat::ui::TVVideoSurface>& surface) {
  if (surface) videoViews_.push_back(surface);
}

void BWTVPlayback::removeWeakReferenceToVideoView(const std::shared_ptr<plat::ui::TVVideoSurface>& surface) {
  if (!surface) return;
  // Entries whose surface is gone are dropped on the way, and a surface added twice loses both
  // entries.
  std::erase_if(videoViews_, [&](const std::weak_ptr<plat::ui::TVVideoSurface>& w) {
    auto s = w.lock();
    return !s || s == surface;
  });
}

void BWTVPlayback::_updateVideoViewsWithAVPlayer(const std::shared_ptr<plat::media::Player>& avPlayer) {
  // Strong pointers are gathered first, so the surfaces stay alive through both passes and a
  // setPlayer() that adds or removes a surface does not disturb the loop.
  std::vector<std::shared_ptr<plat::ui::TVVideoSurface>> live;
  for (const auto& w : videoViews_)
    if (auto s = w.lock()) live.push_back(s);
  // The primary subtitle displayer gets the player before the others. With several, the first
  // added goes ahead; with none, they all follow in the order they were added.
  auto primary = std::find_if(live.begin(), live.end(), [](const auto& s) { return s->isPrimarySubtitleDisplayer(); });
  std::shared_ptr<plat::ui::TVVideoSurface> first = primary != live.end() ? *primary : nullptr;
  if (first) first->setPlayer(avPlayer);
  for (const auto& s : live)
    if (s != first) s->setPlayer(avPlayer);
}

// --- subtitles ------------------------------------------------------------

std::optional<std::vector<TVSubtitleOption>> BWTVPlayback::fetchSubtitleOptions() {
  // No value means the item is not ready yet; a ready item without subtitle tracks gives a list
  // holding only "off".
  if (!player_.playerItemIsReadyToPlay()) return std::nullopt;
  std::vector<TVSubtitleOption> list{TVSubtitleOption::off()};
  LegibleGroup group(player_.player());
  auto sorted = LegibleGroup::sortedOptions(group.options(), TVAudioVideoSettings::shared().preferSDHOverRegularSubtitles());
  if (!sorted.empty()) {
    // Automatic is offered only where there are tracks to pick from: two tracks give four entries,
    // off, automatic and the two in sorted order.
    list.push_back(TVSubtitleOption::automatic());
    for (const auto& o : sorted) list.push_back(TVSubtitleOption::subtitle(trackOf(o)));
  }
  return list;
}

std::optional<std::vector<TVSubtitleOption>> BWTVPlayback::subtitleOptions() {
  // A missing value is not kept as an answer, so while the item is not ready each call tries
  // again.
  if (!subtitleOptions_) subtitleOptions_ = fetchSubtitleOptions();
  return subtitleOptions_;
}

void BWTVPlayback::updateSubtitleOptions() {
  notices_.change("subtitleOptions", [this] { subtitleOptions_ = fetchSubtitleOptions(); });
}

void BWTVPlayback::updateSubtitleOptionsAndSelection() {
  updateSubtitleOptions();
  notices_.change("selectedSubtitleOption", nullptr);
}

std::optional<TVSubtitleOption> BWTVPlayback::selectedSubtitleOption() {
  if (!player_.playerItemIsReadyToPlay()) return std::nullopt;
  auto current = trackOf(LegibleGroup(player_.player()).selectedOption());
  const int64_t type = TVAudioVideoSettings::shared().subtitleDisplayType();
  // Automatic is answered only if the settings say so, no temporary choice holds and the cached
  // list offers it. The cache is read as it is, so before the first fetch the answer falls through
  // to the track itself.
  if (type == TVAudioVideoSettings::kAutomatic && !temporaryOverride_) {
    auto automatic = TVSubtitleOption::automatic(current);
    if (subtitleOptions_ && std::find(subtitleOptions_->begin(), subtitleOptions_->end(), automatic) != subtitleOptions_->end())
      return automatic;
  }
  // A forced-only track is not one the user chose, so it is reported as off, with the track passed
  // along.
  if (!current || current->forcedOnly) return TVSubtitleOption::off(current);
  return TVSubtitleOption::subtitle(*current);
}

void BWTVPlayback::setSelectedSubtitleOption(const std::optional<TVSubtitleOption>& option) {
  _setSelectedSubtitleOption(option, true);
}

void BWTVPlayback::setSelectedSubtitleOption(const std::optional<TVSubtitleOption>& option, bool setGlobalPreference) {
  _setSelectedSubtitleOption(option, setGlobalPreference);
}

void BWTVPlayback::_setSelectedSubtitleOption(const std::optional<TVSubtitleOption>& option, bool userOverrides) {
  // A choice made before the item is ready is dropped, not kept for later.
  if (!player_.playerItemIsReadyToPlay()) return;
  auto avPlayer = player_.player();
  LegibleGroup group(avPlayer);
  auto& settings = TVAudioVideoSettings::shared();
  // The whole choice is made inside one change, so listeners get a single notice for the
  // selection, not one for each step.
  notices_.change("selectedSubtitleOption", [&] {
    if (!option) {
      // Having no option differs from choosing "off": the track is deselected and the shared
      // settings are not touched.
      logged(group.select(std::nullopt));
      return;
    }
    if (option->kind() != TVSubtitleOption::Kind::kSubtitle) {
      // Off and automatic end a choice made for one item, so its override and criteria are cleared
      // before the player selects by the settings again.
      temporaryOverride_.reset();
      avPlayer->setSubtitleCriteria(std::nullopt);
      settings.setSubtitleDisplayType(option->kind() == TVSubtitleOption::Kind::kOff ? TVAudioVideoSettings::kOff
                                                                                    : TVAudioVideoSettings::kAutomatic);
      settings.setPreferredSubtitleLanguageCode(std::nullopt);
      logged(group.selectAutomatically());
      return;
    }
    auto code = option->languageCode();
    std::optional<int64_t> override;
    std::optional<plat::media::Player::SubtitleCriteria> criteria;
    // A choice of "fr" with userOverrides writes always-on and "fr" to the shared settings.
    // Without it the settings stay as they are, the override becomes 2 and the player gets
    // criteria for "fr"; a track without a language code gets no criteria.
    if (userOverrides) {
      settings.setSubtitleDisplayType(TVAudioVideoSettings::kAlwaysOn);
      settings.setPreferredSubtitleLanguageCode(code);
    } else {
      override = kTemporarySubtitleOverride;
      if (code) criteria = plat::media::Player::SubtitleCriteria{{*code}, true};
    }
    // Both are assigned in either case, so a global choice, which leaves them empty, also clears
    // what an earlier temporary one had set.
    temporaryOverride_ = override;
    avPlayer->setSubtitleCriteria(criteria);
    logged(group.select(optionOf(option->track())));
  });
}

void BWTVPlayback::_subtitleSettingsDidChange() {
  // A later change replaces the refresh asked for before it.
  const uint64_t generation = ++*refreshGeneration_;
  std::weak_ptr<BWTVPlayback> weak = weak_from_this();
  // The block shares ownership of the counter because it compares the numbers before it knows
  // whether the adapter still exists.
  auto current = refreshGeneration_;
  plat::SerialQueue::main()->async([weak, generation, current] {
    if (current->load() != generation) return;
    if (auto self = weak.lock()) self->updateSubtitleOptionsAndSelection();
  });
}
