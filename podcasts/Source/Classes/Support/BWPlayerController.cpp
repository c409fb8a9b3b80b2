/*
 * Turns requests for a play queue into the manifest the engine plays, and writes what the engine
 * reports back into the library. A request goes through setPlaybackQueue: validation, loading, the
 * checks for an unplayable or external episode, the question about Up Next, and then
 * _setPlaybackQueue, which joins Up Next and the requested manifest into one composite. In the
 * other direction, the notifications subscribed to in init() store playheads and played state,
 * record metrics and save the activity from which the next launch restores the queue. A request's
 * completion reports whether playback started, so it hears false for a queue that was merely set.
 * Deferred blocks hold the controller weakly and look it up again when they run.
 */
#include "podcasts/Source/Classes/Support/BWPlayerController.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/activity/UserActivityArchive.h"
#include "platform/app/Application.h"
#include "platform/apps/Spawn.h"
#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/Files.h"
#include "platform/text/Format.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetCache.h"
#include "platform/ui/AlertCenter.h"
#include "platform/urlsession/URLSessionTask.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWUPPSyncProcessor.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/Updater/BWProcessorManager.h"
#include "podcasts/Source/Classes/Store/BWStoreReportingController.h"
#include "platform/media/AudioSession.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/UserActivityRWAVPlayer.h"
#include "podcasts/Source/Classes/Support/BWAVAssetCache.h"
#include "podcasts/Source/Classes/Support/BWBaseEpisodeListManifest.h"
#include "podcasts/Source/Classes/Support/BWCompositeManifest.h"
#include "podcasts/Source/Classes/Support/BWItemListManifest.h"
#include "podcasts/Source/Classes/Support/BWPlaylistManifest.h"
#include "podcasts/Source/Classes/Support/BWPodcastManifest.h"
#include "podcasts/Source/Classes/Support/BWSetPlaybackQueueRequest.h"
#include "podcasts/Source/Classes/Support/BWStoreManifest.h"
#include "podcasts/Source/Classes/Support/BWUnplayedManifest.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"
#include "podcasts/Source/Classes/Support/BWUpNextManifest.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Support/BWPlayerManifest.h"
#include "podcasts/Source/Classes/Utility/BWEpisodeUnavailableUtil.h"
#include "podcasts/Source/Classes/Utility/BWStoredFile.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

// POSIX leaves it to the program to declare this. The opener is started with our environment, so
// that it finds the same session.
extern char** environ;

namespace {

using plat::Value;
using plat::ValueRef;
using Ops = ManagedObjectContextBWAdditions;

// Allocated once and not freed, like the slot below, so that a lock taken during exit still finds
// a live mutex.
std::mutex& sharedMutex() {
  static std::mutex& m = *new std::mutex();
  return m;
}
std::shared_ptr<BWPlayerController>& sharedSlot() {
  // Immortal: the engine's queued work may reach it at exit.
  static auto& slot = *new std::shared_ptr<BWPlayerController>();
  return slot;
}

// The play reason of the queue the engine plays (0 without one).
uint64_t playReasonOf(RWAVPlayer& player) {
  // The cast gives null without a manifest and also for one of another class. Both count as reason
  // 0.
  auto manifest = std::dynamic_pointer_cast<BWPlayerManifest>(player.manifest());
  return manifest ? manifest->playReason() : 0;
}

// The URL an item's media comes from: its asset's when one was made.
std::string mediaUrl(RWPlayerItem& item) {
  if (auto asset = item.existingAsset()) return asset->url();
  return item.url();
}

bool isWebUrl(const std::string& url) {
  std::string lower(url.substr(0, 8));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return false;
  // A URL is one word of printable characters; nothing else reaches the opener.
  return std::all_of(url.begin(), url.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

// Waiting for opener processes happens here, to keep the main thread free. The queue is serial, so
// an opener that stays running holds back the wait for the next one.
const std::shared_ptr<plat::SerialQueue>& openerQueue() {
  static auto& q = *new std::shared_ptr<plat::SerialQueue>(plat::SerialQueue::create("BWPlayerController-OpenExternal"));
  return q;
}

// The user action with its data source's identifier under "content".
void recordUserAction(const std::string& action, RWMetricsDataSource* source, ValueRef data) {
  // Null data is allowed and gives an empty set of fields. The content identifier is entered last.
  ValueRef fields = data ? Value::dictionary(data->entries()) : Value::dictionary();
  if (source) fields->setEntry("content", Value::string(source->metricsContentIdentifier()));
  RWMetrics::recordUserAction(action, fields);
}

std::string reportText(uint64_t reason) {
  return BWStoreReportingController::reportingStringForPlayReason(reason).value_or("");
}

}  // namespace

// What the checks of a request need of the episode a queue would play first.
struct BWPlayerController::EpisodeFacts {
  // True for a current item of any class, also one that carries no library episode.
  bool hasCurrentItem = false;
  // Stays false when the manifest names no episode as well as when the library does not know the
  // one it names.
  bool exists = false;
  bool external = false;
  // 0 means that nothing speaks against playing it.
  int64_t reason = 0;
  std::string podcastTitle;
  std::string bestUrl;
};

// ---- Shared instance -------------------------------------------------------

std::shared_ptr<BWPlayerController> BWPlayerController::sharedInstance() {
  // The caller gets its own reference, which keeps the controller alive even if the shared one is
  // replaced meanwhile. It is null until one has been set.
  std::lock_guard lock(sharedMutex());
  return sharedSlot();
}

void BWPlayerController::setSharedInstace(std::shared_ptr<BWPlayerController> controller) {
  std::lock_guard lock(sharedMutex());
  // The previous controller may be destroyed right here with the mutex held, so its destructor
  // must not ask for sharedInstance(): the mutex is not recursive.
  sharedSlot() = std::move(controller);
}

// Built in two steps because init() needs weak_from_this(), which is empty until a shared_ptr owns
// the object. Calling init() from the constructor would leave the observers with a dead reference.
std::shared_ptr<BWPlayerController> BWPlayerController::create(RWAVPlayer& player) {
  std::shared_ptr<BWPlayerController> c(new BWPlayerController(player));
  c->init();
  return c;
}

std::shared_ptr<BWPlayerController> BWPlayerController_QTV::create(RWAVPlayer& player) {
  std::shared_ptr<BWPlayerController_QTV> c(new BWPlayerController_QTV(player));
  c->init();
  return c;
}

BWPlayerController::BWPlayerController(RWAVPlayer& player) : player_(player) {}

// Removes the observers so that none stay registered for a controller that is gone. One already
// being delivered finds its weak reference expired and does nothing.
BWPlayerController::~BWPlayerController() { tearDownPlayerNotifications(); }

BWPlayerController& BWPlayerController_QTV::installShared() {
  // The engine is set up on the first call alone. Later calls go straight to the shared
  // controller.
  static std::once_flag once;
  std::call_once(once, [] {
    RWAVPlayer::Options options;
    // A folder that cannot be determined is left out of the roots instead of being passed on
    // empty.
    for (auto folder : {BWConstants::sharedDocumentsDirectory(), BWConstants::sharedCacheDirectory()})
      if (folder) options.fileRoots.push_back(*folder);
    auto& engine = RWAVPlayer::sharedPlayer(options);
    engine.setPlayerMode(std::string(plat::media::AudioSession::kModeSpokenAudio));
    // Inside this class create() is the QTV version, so the shared controller gets the overridden
    // openExternalEpisode.
    setSharedInstace(create(engine));
  });
  return *sharedInstance();
}

// Runs once, from create(). The manifest classes are registered first, so that a saved activity
// can be turned back into one of them by the time a restoration is asked for.
void BWPlayerController::init() {
  RWPlayerManifest::registerManifestForRestoration(BWPodcastManifest::podcastClass());
  RWPlayerManifest::registerManifestForRestoration(BWPlaylistManifest::playlistClass());
  RWPlayerManifest::registerManifestForRestoration(BWUnplayedManifest::unplayedClass());
  RWPlayerManifest::registerManifestForRestoration(BWStoreManifest::storeClass());
  // One Up Next manifest serves the controller's whole life: _setPlaybackQueue puts this same
  // object into each new composite, and BWUpNextController is given it as well.
  upNextManifest_ = BWUpNextManifest::create(&player_);
  BWUpNextController::sharedInstance().setUpNextManifest(upNextManifest_);
  // Starts at 1, which means free. A semaphore is used rather than a mutex because a restoration
  // acquires it on the restoration queue and may release it on another thread, which a mutex does
  // not allow.
  restorationSemaphore_ = std::make_shared<std::binary_semaphore>(1);
  // Counting starts now, so a position alone is first saved after a full interval; a change of
  // played state or duration is saved earlier.
  lastPlaybackSaveTime_ = plat::Clock::referenceNow();
  BWProcessorManager::sharedInstance();
  setupPlayerNotifications();
  restorationQueue_ = plat::SerialQueue::create(kRestorationQueueLabel);
}

void BWPlayerController::setupPlayerNotifications() {
  auto& centre = plat::LocalNotificationCenter::shared();
  // Observers keep a weak reference and lock it for each notification: the controller stays alive
  // during a handler but is not kept alive by its subscriptions.
  std::weak_ptr<BWPlayerController> weak = weak_from_this();
  auto on = [&](const char* name, std::function<void(BWPlayerController&, const ValueRef&)> handler) {
    tokens_.push_back(centre.addObserver(name, [weak, handler](const std::string&, const ValueRef& info) {
      if (auto self = weak.lock()) handler(*self, info);
    }));
  };
  on(RWAVPlayer::kNotificationMediaItemWillChange, [](BWPlayerController& c, const ValueRef&) {
    auto [oldItem, newItem] = c.player_.changingItems();
    c.currentItemWillChange(oldItem, newItem);
  });
  on(RWAVPlayer::kNotificationMediaItemDidChange, [](BWPlayerController& c, const ValueRef&) { c.currentItemDidChange(); });
  on(RWAVPlayer::kNotificationDidStateChange, [](BWPlayerController& c, const ValueRef&) { c.playbackStateDidChange(); });
  on(RWAVPlayer::kNotificationPeriodicUpdate, [](BWPlayerController& c, const ValueRef&) { c.playerPeriodicUpdate(); });
  // A notification without info passes a null error on, which playerErrorDidOcurr accepts.
  on(RWAVPlayer::kNotificationErrorDidOccur, [](BWPlayerController& c, const ValueRef& info) {
    c.playerErrorDidOcurr(info ? info->entry(RWAVPlayer::kNotificationKeyError) : nullptr);
  });
  on(RWAVPlayer::kNotificationLoadStateChanged, [](BWPlayerController& c, const ValueRef&) { c.noteStallChange(); });
}

// Clearing the list makes a second call harmless.
void BWPlayerController::tearDownPlayerNotifications() {
  for (auto token : tokens_) plat::LocalNotificationCenter::shared().removeObserver(token);
  tokens_.clear();
}

// ---- Transport and queries -------------------------------------------------

void BWPlayerController::pause() { player_.pause(); }
// Tells whether playback was asked for, not whether media is running at this moment.
// currentItemDidChange asks isPlaybackActive() for the other meaning.
bool BWPlayerController::isPlaying() const { return player_.isPlaybackRequested(); }
double BWPlayerController::currentTime() const { return player_.currentTime(); }
void BWPlayerController::setCurrentTime(double seconds) { player_.setCurrentTime(seconds); }
bool BWPlayerController::isSeekingOrScrubbing() const { return player_.scrubbing(); }

// Null without a current item, and also when the engine's item is not a BWPlayerItem.
std::shared_ptr<BWPlayerItem> BWPlayerController::currentItem() const {
  return std::dynamic_pointer_cast<BWPlayerItem>(player_.currentItem());
}

bool BWPlayerController::isPlayingEpisodeUuid(const std::string& uuid) const {
  auto item = currentItem();
  return item && item->episodeUuid() && *item->episodeUuid() == uuid;
}

// Takes over a position from sync only for the current episode and only while it is not playing,
// so that a listener is not thrown to another place.
void BWPlayerController::updateUPPEpisodeUuid(const std::string& uuid, double bookmarkTime) {
  if (!currentItem() || isPlaying() || !isPlayingEpisodeUuid(uuid)) return;
  player_.setCurrentTime(bookmarkTime);
}

void BWPlayerController::presentNowPlaying() {
  RWAVPlayer::mainThread([] { BWTVApplicationController::shared().presentNowPlaying(); });
}

// With the default context (1) a video item brings up now playing and an audio item does not. 2
// presents even without an item; 0 and unknown values present nothing.
bool BWPlayerController::shouldPresentNowPlayingForItem(RWPlayerItem* item, uint64_t presentationType) {
  if (presentationType == 2) return true;
  if (presentationType == 1) return item && item->isVideo();
  return false;
}

// ---- Setting the play queue ------------------------------------------------

std::shared_ptr<BWCompositeManifest> BWPlayerController::compositeManifest() const {
  // The pointer is copied under the lock, so the caller may go on using the composite while a new
  // queue replaces it.
  std::lock_guard lock(manifestsMutex_);
  return compositeManifest_;
}

std::shared_ptr<BWPlayerManifest> BWPlayerController::userManifest() const {
  std::lock_guard lock(manifestsMutex_);
  return userManifest_;
}

// The context made from a reason is interactive, so this short form may show the unavailable
// dialog and the Up Next question. Callers acting without a person should use a form that takes
// `interactive`.
void BWPlayerController::playManifest(std::shared_ptr<BWPlayerManifest> manifest, uint64_t reason) {
  setManifest(std::move(manifest), true, BWPlaybackContext::contextWithReason(reason), nullptr);
}

void BWPlayerController::playManifest(std::shared_ptr<BWPlayerManifest> manifest, uint64_t reason, bool interactive,
                                      Completion completion) {
  setManifest(std::move(manifest), true, reason, interactive, std::move(completion));
}

void BWPlayerController::setManifest(std::shared_ptr<BWPlayerManifest> manifest, uint64_t reason, bool interactive,
                                     Completion completion) {
  setManifest(std::move(manifest), false, reason, interactive, std::move(completion));
}

void BWPlayerController::setManifest(std::shared_ptr<BWPlayerManifest> manifest, bool startPlayback, uint64_t reason,
                                     bool interactive, Completion completion) {
  BWPlaybackContext context = BWPlaybackContext::contextWithReason(reason);
  context.setInteractive(interactive);
  setManifest(std::move(manifest), startPlayback, context, std::move(completion));
}

void BWPlayerController::playManifest(std::shared_ptr<BWPlayerManifest> manifest, const BWPlaybackContext& context,
                                      Completion completion) {
  setManifest(std::move(manifest), true, context, std::move(completion));
}

void BWPlayerController::setManifest(std::shared_ptr<BWPlayerManifest> manifest, const BWPlaybackContext& context,
                                     Completion completion) {
  setManifest(std::move(manifest), false, context, std::move(completion));
}

// The play and set forms above all end here, so a rule that concerns each new queue belongs in
// this path or in setPlaybackQueue.
void BWPlayerController::setManifest(std::shared_ptr<BWPlayerManifest> manifest, bool startPlayback,
                                     const BWPlaybackContext& context, Completion completion) {
  auto request = BWSetPlaybackQueueRequest::requestWithContext(context);
  request->setManifest(std::move(manifest));
  request->setStartPlayback(startPlayback);
  request->setCompletion(std::move(completion));
  setPlaybackQueue(request);
}

void BWPlayerController::playPlaylistUuid(const std::string& playlistUuid,
                                          const std::optional<std::string>& startEpisodeUuid) {
  playManifest(BWPlaylistManifest::create(playlistUuid, startEpisodeUuid), kBWPlayReasonUser);
}

// Each request that is not null must be finished once. A null one has no completion to call and is
// dropped.
void BWPlayerController::setPlaybackQueue(std::shared_ptr<BWSetPlaybackQueueRequest> request) {
  if (!request) return;
  if (!request->validate()) return request->finish(false);
  std::weak_ptr<BWPlayerController> weak = weak_from_this();
  auto manifest = request->manifest();
  // Loading may end later, when the controller is gone. The request is then finished with false
  // instead of leaving its caller waiting.
  manifest->load([weak, request] {
    auto self = weak.lock();
    if (!self) return request->finish(false);
    // Asked only when playback is to start: a queue that is merely set, as in a restoration, may
    // hold an unplayable episode without raising a dialog or opening a browser.
    if (request->startPlayback()) {
      if (self->_shouldAbortPlaybackForRequest(*request)) return request->finish(false);
      // The episode went to the external opener, so for the request nothing started playing and
      // the current queue stays as it was.
      if (self->_openExternalItemIfNeededForManifest(request->manifest())) return request->finish(false);
    }
    // True means that the alert now owns the request and its answer will finish it. Going on here
    // would set the queue before the person has chosen.
    if (self->_promptToClearUpNextIfNeededForRequest(request)) return;
    self->_setPlaybackQueue(request);
  });
}

BWPlayerController::EpisodeFacts BWPlayerController::_currentEpisodeForManifest(
    const std::shared_ptr<BWPlayerManifest>& manifest) const {
  EpisodeFacts facts;
  std::optional<std::string> uuid;
  auto item = std::dynamic_pointer_cast<BWPlayerItem>(manifest->currentItem());
  // Taken from the manifest's own item and not from the cast one, so that an item of another class
  // still counts as present.
  facts.hasCurrentItem = manifest->currentItem() != nullptr;
  // The current item decides. Without a BWPlayerItem, a list manifest can still name the episode
  // it was to start with.
  if (item) uuid = item->episodeUuid();
  else if (auto list = std::dynamic_pointer_cast<BWBaseEpisodeListManifest>(manifest)) uuid = list->initialEpisodeUuid();
  if (!uuid || uuid->empty()) return facts;
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  // Waits for the block, which is why it may write to the local facts by reference. The caller is
  // held until earlier work on that context is done.
  ctx->performAndWait([&] {
    BWEpisode episode = BWEpisode::episodeForUuid(*ctx, *uuid);
    if (!episode) return;
    facts.exists = true;
    facts.external = episode.isExternalType();
    facts.reason = episode.reasonForNotPlayable();
    facts.bestUrl = episode.bestUrl();
    if (BWPodcast podcast = episode.podcast()) facts.podcastTitle = podcast.title();
  });
  return facts;
}

// Refuses in two cases. An episode in the library that is not external, but for which the manifest
// has no current item, is refused silently. One with a reason other than 0 is refused with a
// dialog if the request is interactive. An episode the library does not know has reason 0 and
// passes.
bool BWPlayerController::_shouldAbortPlaybackForRequest(const BWSetPlaybackQueueRequest& request) {
  EpisodeFacts facts = _currentEpisodeForManifest(request.manifest());
  bool abort = facts.exists && !facts.hasCurrentItem && !facts.external;
  if (facts.reason == 0) return abort;
  if (request.context() && request.context()->isInteractive()) {
    // Only the two values the dialog needs are handed to the main thread, not the library object,
    // which belongs to its context.
    int64_t reason = facts.reason;
    std::string title = facts.podcastTitle;
    RWAVPlayer::mainThread([reason, title] { BWEpisodeUnavailableUtil::showDialogForReason(reason, title, nullptr); });
  }
  return true;
}

bool BWPlayerController::_openExternalItemIfNeededForManifest(const std::shared_ptr<BWPlayerManifest>& manifest) {
  EpisodeFacts facts = _currentEpisodeForManifest(manifest);
  if (!facts.external) return false;
  openExternalEpisode(facts.bestUrl);
  // True whatever openExternalEpisode answered: an external episode does not go to the engine,
  // even when its URL was refused.
  return true;
}

bool BWPlayerController::_promptToClearUpNextIfNeededForRequest(const std::shared_ptr<BWSetPlaybackQueueRequest>& request) {
  auto& upNext = BWUpNextController::sharedInstance();
  uint64_t entries = upNext.count(), offset = upNext.upNextOffset();
  // Both numbers are unsigned, so the comparison comes before the subtraction: 5 entries at offset
  // 2 leave 3, while 2 at offset 5 leave 0 and not a huge number.
  uint64_t remaining = entries > offset ? entries - offset : 0;
  // Without remaining entries or without a person to ask, the queue is set at once and Up Next
  // keeps what it has.
  if (remaining == 0 || !request->context() || !request->context()->isInteractive()) return false;
  std::string message =
      remaining == 1 ? RWLocalization::string("UP_NEXT_CLEAR_QUESTION_SINGULAR", "Keep the episode in Up Next?")
                     : plat::text::format(RWLocalization::format("UP_NEXT_CLEAR_QUESTION_PLURAL",
                                                                 "Keep the %ld episodes in Up Next?"),
                                          static_cast<int64_t>(remaining));
  std::weak_ptr<BWPlayerController> weak = weak_from_this();
  RWAVPlayer::mainThread([weak, request, message] {
    plat::ui::Alert alert;
    alert.message = message;
    // The order of these actions is the index the answer carries: 0 keeps, 1 clears, 2 cancels. A
    // new action has to go along with a change in the handler below.
    alert.actions.push_back({RWLocalization::string("UP_NEXT_KEEP_UP_NEXT", "Keep Up Next"),
                             plat::ui::AlertAction::Style::kDefault});
    alert.actions.push_back({RWLocalization::string("UP_NEXT_CLEAR_CONFIRM", "Clear Up Next"),
                             plat::ui::AlertAction::Style::kDefault});
    alert.actions.push_back({RWLocalization::string("Cancel", "Cancel"), plat::ui::AlertAction::Style::kCancel});
    plat::ui::AlertCenter::shared().present(std::move(alert), [weak, request](size_t action, const std::vector<std::string>&) {
      if (action >= 2) return request->finish(false);
      // The answer arrives from the alert, while the queue is changed where the engine runs its
      // work, so it is passed on. The controller may have gone while the alert stood open.
      RWAVPlayer::perform([weak, request, action] {
        auto self = weak.lock();
        if (!self) return request->finish(false);
        // Cleared before the new composite is made, so that the old Up Next entries do not get
        // into the new queue.
        if (action == 1) BWUpNextController::sharedInstance().clear();
        self->_setPlaybackQueue(request);
      });
    });
  });
  return true;
}

void BWPlayerController::_setPlaybackQueue(const std::shared_ptr<BWSetPlaybackQueueRequest>& request) {
  // A request without a context counts as reason 0 and interactive.
  BWPlaybackContext context = request->context().value_or(BWPlaybackContext::defaultContext());
  auto user = request->manifest();
  auto composite = BWCompositeManifest::create(upNextManifest_, user);
  {
    // Both pointers change under one lock and before the engine gets the composite, so a handler
    // that the change sets off already finds the new pair.
    std::lock_guard lock(manifestsMutex_);
    userManifest_ = user;
    compositeManifest_ = composite;
  }
  // Playback reports take the reason from the engine's manifest, which is the composite. The
  // requested manifest gets the same one, so that both agree.
  composite->setPlayReason(context.source());
  user->setPlayReason(context.source());
  player_.setManifest(composite);
  ValueRef data = Value::dictionary();
  data->setEntry("interactive", Value::boolean(context.isInteractive()));
  data->setEntry("shouldStart", Value::boolean(request->startPlayback()));
  data->setEntry("play_source", Value::string(reportText(context.source())));
  recordUserAction("play_manifest", user.get(), data);
  // Here false says that playback was not started. The queue itself has been set.
  if (!request->startPlayback()) return request->finish(false);
  std::weak_ptr<BWPlayerController> weak = weak_from_this();
  // Starting is queued behind the change of manifest, and the request is finished with what
  // playWithContext answers, or false when the controller is gone.
  RWAVPlayer::perform([weak, request, context] {
    auto self = weak.lock();
    request->finish(self ? self->playWithContext(context) : false);
  });
}

bool BWPlayerController::playWithReason(uint64_t reason) {
  BWPlaybackContext context = BWPlaybackContext::contextWithReason(reason);
  // Playing by reason alone does not bring up now playing, not even for a video.
  context.setPresentationType(BWPlaybackContext::kPresentNever);
  return playWithContext(context);
}

// The answer is whether the current item can be played, not whether sound is already coming:
// play() is called first and the item is looked at afterwards. The action is recorded either way,
// under the user's manifest.
bool BWPlayerController::playWithContext(const BWPlaybackContext& context) {
  player_.play();
  auto item = player_.currentItem();
  bool playable = item && item->isPlayable();
  ValueRef data = Value::dictionary();
  data->setEntry("interactive", Value::boolean(context.isInteractive()));
  data->setEntry("play_source", Value::string(reportText(context.source())));
  recordUserAction("play", userManifest().get(), data);
  if (playable && shouldPresentNowPlayingForItem(item.get(), context.presentationType())) presentNowPlaying();
  return playable;
}

// ---- Checks ----------------------------------------------------------------

bool BWPlayerController::openExternalEpisode(const std::string& bestUrl) {
  // Tested before the main thread is involved, so that a refused URL gives false at once and the
  // log says it came from an episode.
  if (!isWebUrl(bestUrl)) {
    RW_LOG("Not opening an external episode whose URL is not http(s)");
    return false;
  }
  return openWebUrl(bestUrl);
}

bool BWPlayerController::openWebUrl(const std::string& bestUrl) {
  if (!isWebUrl(bestUrl)) {
    RW_LOG("Not opening a URL that is not http(s)");
    return false;
  }
  RWAVPlayer::mainThread([bestUrl] {
    // The URL is xdg-open's one argument: no shell sees it.
    std::string program = "xdg-open";
    // The argument list takes writable char pointers and ends with a null. The strings belong to
    // this block and outlive the spawn call.
    std::vector<char*> argv = {program.data(), const_cast<char*>(bestUrl.c_str()), nullptr};
    pid_t pid = 0;
    // The opener (and the browser it starts) gets neither our descriptors
    // (the control connection a remote's command came on, say) nor our
    // ignored SIGPIPE.
    int rc = plat::apps::spawnProgram(pid, argv.data(), environ, {.searchPath = true});
    // The result is an errno value, not a process id. Without a child there is nothing to wait
    // for.
    if (rc != 0) {
      RW_LOG("xdg-open could not be started: %@", std::string(strerror(rc)));
      return;
    }
    // A child that ended stays as a zombie until it is waited for. The exit status is dropped:
    // nobody acts on it.
    openerQueue()->async([pid] {
      int status = 0;
      // A signal can break off the wait before the child has ended, so EINTR tries again. Any
      // other error ends the loop.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    });
  });
  // Says that the URL was passed on. The start happens later on main, and a failure there reaches
  // only the log.
  return true;
}

// Has no use for the URL: a message takes the place of the browser. True marks the episode as
// dealt with.
bool BWPlayerController_QTV::openExternalEpisode(const std::string&) {
  RWAVPlayer::mainThread([] {
    plat::ui::Alert alert;
    alert.title = RWLocalization::string("QTV_EXTERNAL_MEDIA_UNSUPPORTED_TITLE", "Unsupported Media");
    alert.message = RWLocalization::string("QTV_EXTERNAL_MEDIA_UNSUPPORTED_MESSAGE",
                                           "This episode can only be played in a web browser.");
    alert.actions.push_back({RWLocalization::string("OK", "OK"), plat::ui::AlertAction::Style::kCancel});
    plat::ui::AlertCenter::shared().present(std::move(alert), nullptr);
  });
  return true;
}

// ---- Playback progress -----------------------------------------------------

bool BWPlayerController::updateEpisode(const BWEpisode& episode, RWPlayerItem& item, double elapsed, double,
                                       bool onMediaItemWillChange) {
  // An episode whose length is not known yet (no duration in its feed, not
  // heard here) has its end at 0: any place would count as the end, and a
  // position synced from another device would be lost with it.
  if (onMediaItemWillChange && episode.duration() > 0 && elapsed >= episode.endOfTrack()) {
    // Left at or past its end, the episode counts as played and starts from the beginning next
    // time. With an end at 1790 s, leaving at 1795 s stores 0 in both playheads. Resetting the
    // item as well matters to currentItemWillChange, which may copy its playhead into a reloaded
    // item.
    episode.setPlayhead(0);
    item.setPlayhead(0);
    episode.setPlayed(true, false, kPlayStateSourcePlayer);
    return true;
  }
  bool changed = false;
  // A few seconds of listening leave an unplayed episode unplayed: the mark changes once the place
  // lies beyond kPlaybackSaveInterval. The flag for a state set by hand is passed through
  // unchanged.
  if (elapsed > kPlaybackSaveInterval && episode.isUnplayed()) {
    episode.setPlayState(BWEpisode::kPartiallyPlayed, episode.playStateManuallySet(), kPlayStateSourcePlayer);
    changed = true;
  }
  episode.setPlayhead(static_cast<float>(elapsed));
  // Reports a change of played state, not of the playhead, so that periodic updates do not save
  // the library each time the position moves.
  return changed;
}

double BWPlayerController::placeOf(RWPlayerItem& item) const {
  // The engine writes a move of its time into the item once the move has
  // landed, or at the next periodic event: until then the engine's time is
  // the place of its item, and the item's playhead the place before.
  if (player_.currentItem().get() == &item) return player_.currentTime();
  return item.playhead();
}

// Does the last writes for the item being left, and the order counts: the engine's place goes into
// the item first, the episode is updated from it, and only then may a reloaded item take it over,
// because finishing the episode sets that playhead back to 0.
void BWPlayerController::currentItemWillChange(const std::shared_ptr<RWPlayerItem>& oldItem,
                                               const std::shared_ptr<RWPlayerItem>& newItem) {
  bool steppedOver = false;
  {
    std::lock_guard lock(steppedOverMutex_);
    steppedOver = oldItem && steppedOverItem_.lock() == oldItem;
    // The mark holds for one leave. Without the reset, a later real play of the same item would
    // not be counted.
    if (steppedOver) steppedOverItem_.reset();
  }
  if (oldItem) {
    if (double place = placeOf(*oldItem); place != oldItem->playhead()) oldItem->setPlayhead(place);
    double playhead = oldItem->playhead();
    double duration = oldItem->duration();
    auto bw = std::dynamic_pointer_cast<BWPlayerItem>(oldItem);
    // A restored queue's item stepped over to Up Next was never heard: no
    // play is counted, and a place past its end (synced from another device)
    // does not mark it played.
    if (bw && bw->episodeUuid() && !bw->episodeUuid()->empty() && !steppedOver) {
      std::string uuid = *bw->episodeUuid();
      // In place (on main, the main-queue context runs inline), so that the
      // new item below sees the old one's final playhead.
      auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
      ctx->performAndWait([ctx, uuid, oldItem, playhead, duration] {
        BWEpisode episode = BWEpisode::episodeForUuid(*ctx, uuid);
        if (!episode) return;
        if (BWPodcast podcast = episode.podcast()) podcast.resetGoDark();
        episode.incremementPlayCount();
        updateEpisode(episode, *oldItem, playhead, duration, true);
        // Play count, playhead and played state go to the store together, before the library is
        // told that the episode is finished.
        Ops::saveInCurrentBlock(*ctx);
        BWLibrary::sharedInstance().finishPlayingEpisodeUuid(uuid);
      });
    }
    // The same media loaded again as a new item goes on where it was.
    auto oldAsset = oldItem->existingAsset();
    if (newItem && oldAsset && !oldAsset->url().empty() && oldAsset->url() == mediaUrl(*newItem))
      newItem->setPlayhead(oldItem->playhead());
  }
  recordMetricsForCurrentItem();
}

void BWPlayerController::currentItemDidChange() {
  auto item = currentItem();
  std::weak_ptr<BWPlayerController> weak = weak_from_this();
  RWAVPlayer& player = player_;
  // Deferred, so the activity is built from the manifest the engine has by then and not from one
  // in the middle of changing.
  RWAVPlayer::perform([weak, &player] {
    auto self = weak.lock();
    if (!self) return;
    // A queue that ran out (no current item) leaves no activity to save.
    auto manifest = player.manifest();
    self->setCurrentActivity(manifest && manifest->currentItem() ? manifest->activity() : nullptr);
  });
  {
    std::lock_guard lock(logMutex_);
    // The log belongs to one item: stalls and errors of the one before are dropped, and without an
    // item no new entry is begun.
    accessEvent_.reset();
    errorEvents_.clear();
    if (item) {
      AccessLogEvent event;
      event.uri = mediaUrl(*item);
      event.playbackStartDate = plat::Clock::referenceNow();
      event.playbackStartOffset = item->playhead();
      event.playbackType = item->isLocal() ? "LOCAL" : "VOD";
      accessEvent_ = event;
    }
  }
  uint64_t reason = playReasonOf(player_);
  if (item && item->storeReportingParams())
    BWStoreReportingController::sharedInstance().reportPlaybackFromStore(item->storeReportingParams(), reason);

  // Read now and captured, because by the time the library block runs playback may have changed.
  bool active = player_.isPlaybackActive();
  auto manifest = std::dynamic_pointer_cast<BWPlayerManifest>(player_.manifest());
  if (!item || !manifest) return;
  std::string identifier = manifest->metricsContentIdentifier();
  ValueRef extra = manifest->metricsAdditionalData();
  // A store episode has no library uuid: its change is recorded without one.
  std::string uuid = item->episodeUuid().value_or("");
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  // The block gets copies of plain values and the context, so it touches neither the engine nor
  // the controller from the library's queue.
  ctx->perform([ctx, uuid, identifier, extra, active] {
    ValueRef data = extra ? Value::dictionary(extra->entries()) : Value::dictionary();
    data->setEntry("isPlaying", Value::boolean(active));
    data->setEntry("manifest", Value::string(identifier));
    if (!uuid.empty())
      if (BWEpisode episode = BWEpisode::episodeForUuid(*ctx, uuid))
        data->setEntry("content", episode.metricsContentIdentifier());
    RWMetrics::recordUserAction("change_track", data);
  });
}

// Skips a paused player and a scrub in progress: the places passed while dragging are not where
// the listener was, and storing them would overwrite the real position.
void BWPlayerController::playerPeriodicUpdate() {
  if (!isPlaying()) return;
  if (player_.scrubbing()) return;
  auto item = currentItem();
  if (!item) return;
  periodicUpdate(item, player_.currentTime(), item->duration());
}

void BWPlayerController::periodicUpdate(const std::shared_ptr<BWPlayerItem>& item, double elapsed, double duration) {
  // Store episodes have no library uuid, so there is no episode to write their progress to.
  if (!item || !item->episodeUuid() || item->episodeUuid()->empty()) return;
  {
    // Heard now (Up Next held the same media): its leave counts again.
    std::lock_guard lock(steppedOverMutex_);
    if (steppedOverItem_.lock() == item) steppedOverItem_.reset();
  }
  std::string uuid = *item->episodeUuid();
  // The first hearing is decided here, in the order the updates come.
  bool firstHearing = uuid != previousPlayingEpisodeUuid_;
  if (firstHearing) previousPlayingEpisodeUuid_ = uuid;
  double now = plat::Clock::referenceNow();
  uint64_t reason = playReasonOf(player_);
  // In place, as leaving an item writes: a position queued behind other
  // library work could land after the leave and undo its played state.
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  std::weak_ptr<BWPlayerController> weak = weak_from_this();
  ctx->performAndWait([ctx, weak, uuid, item, elapsed, duration, firstHearing, now, reason] {
    bool changed = false;
    BWEpisode episode = BWEpisode::episodeForUuid(*ctx, uuid);
    if (firstHearing) {
      if (episode) episode.setLastDatePlayed(now);
      // Reported as streamed when the library has no such episode or the episode has no asset URL.
      // An unknown one is reported with empty details.
      if (!episode || !episode.assetURL()) {
        ValueRef info = episode ? BWEpisode::dictionaryForEpisodeUuid(*ctx, uuid) : Value::dictionary();
        BWStoreReportingController::sharedInstance().reportWithType(
            2, info ? info : Value::dictionary(), BWStoreReportingController::kLocationEpisodeStreamed, reason);
      }
      // Forces the save below, so that the date of listening does not wait for the interval.
      changed = true;
    }
    if (episode) {
      // The call stands left of the || on purpose: the other way round, a first hearing would skip
      // the update and lose its position.
      changed = updateEpisode(episode, *item, elapsed, duration, false) || changed;
      // The length the player measured replaces the one in the library. 0 means not known yet and
      // must not wipe out a known length.
      if (duration > 0 && duration != episode.duration()) {
        episode.setDuration(duration);
        item->setDuration(duration);
        changed = true;
      }
    }
    auto self = weak.lock();
    // Without a controller the last save counts as time 0, long ago, so the position is saved at
    // once.
    double last = self ? self->lastPlaybackSaveTime_.load() : 0;
    // A clock set back puts the last save ahead of now: counted as long ago,
    // or no position would be saved until the clock caught up with it.
    if (changed || now < last || now - last > kPlaybackSaveInterval) {
      Ops::saveInCurrentBlock(*ctx);
      if (self) self->lastPlaybackSaveTime_ = now;
    }
  });
}

void BWPlayerController::applicationWillTerminate() {
  // A move made while paused reaches no periodic update: the current item's
  // place goes into its episode, as leaving the item would write it.
  auto item = currentItem();
  // A store episode or an empty player gives no uuid. The save below still runs.
  std::optional<std::string> uuid = item ? item->episodeUuid() : std::nullopt;
  const double playhead = item ? placeOf(*item) : 0;
  // In place: a block queued on main would never run, the loop stops next.
  // A library that never opened (a queue restored over it) opens no better
  // now, and the quit goes on.
  try {
    auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
    ctx->performAndWait([&] {
      if (uuid && !uuid->empty())
        if (BWEpisode episode = BWEpisode::episodeForUuid(*ctx, *uuid)) episode.setPlayhead(static_cast<float>(playhead));
      // Outside the test for an episode, because the context may hold positions from periodic
      // updates that have not reached the store yet.
      Ops::saveInCurrentBlock(*ctx);
    });
  } catch (const std::exception& e) {
    // The exception stops here, since it must not break off the termination.
    RW_LOG("The place heard was not saved: %@", e.what());
  }
}

void BWPlayerController::playbackStateDidChange() {
  bool playing = isPlaying();
  if (!playing) {
    BWUPPSyncProcessor::sharedInstance().playerPaused();
    recordMetricsForCurrentItem();
  }
  // Ahead of the early return, because the activity has to follow the play state also for items
  // without a library episode.
  _updateCurrentActivityForPlayState();
  auto item = currentItem();
  if (!item || !item->episodeUuid()) return;
  std::string uuid = *item->episodeUuid();
  // The context the periodic updates write in, so that this save takes
  // their last position with it.
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->perform([ctx, uuid, playing] {
    BWEpisode episode = BWEpisode::episodeForUuid(*ctx, uuid);
    if (!episode) return;
    // On a start, an episode without a podcast leaves without saving. A pause goes straight to the
    // save, which also stores positions still waiting for their interval.
    if (playing) {
      BWPodcast podcast = episode.podcast();
      if (!podcast) return;
      podcast.resetGoDark();
    }
    Ops::saveInCurrentBlock(*ctx);
  });
}

// Counts the step into a stall. Other load states, such as the one that ends it, do not touch the
// number.
void BWPlayerController::noteStallChange() {
  if (player_.loadState() != RWAVPlayer::kStalled) return;
  std::lock_guard lock(logMutex_);
  if (accessEvent_) ++accessEvent_->numberOfStalls;
}

void BWPlayerController::playerErrorDidOcurr(const ValueRef& error) {
  int64_t code = 0;
  std::string domain, text;
  // A missing error or a value of another kind leaves code 0 and empty texts, and the metric is
  // still recorded.
  if (error && error->is(plat::Kind::Error)) {
    code = error->errorCode();
    domain = error->errorDomain();
    text = error->str();
  }
  RWMetrics::recordUserAction("player_error", [&] {
    ValueRef d = Value::dictionary();
    d->setEntry("domain", Value::string(domain));
    d->setEntry("code", Value::int64(code));
    return d;
  }());
  // A reset of the media services is recorded but does not count against the episode: no log
  // entry, no dropped asset, no dialog.
  if (code == RWAVPlayer::kMediaServicesResetErrorCode) return;
  auto item = currentItem();
  {
    std::lock_guard lock(logMutex_);
    ErrorLogEvent event;
    event.date = plat::Clock::referenceNow();
    event.uri = item ? mediaUrl(*item) : std::string();
    event.errorStatusCode = code;
    event.errorDomain = domain;
    event.errorComment = text;
    // Kept until the item changes. recordMetricsForCurrentItem sends the entries, and an error
    // without an item is logged with an empty URI.
    errorEvents_.push_back(event);
  }
  if (!item) return;
  // Taken out of the cache so that another try builds a new asset instead of getting the failed
  // one back.
  if (auto asset = item->existingAsset(); asset && !asset->url().empty())
    BWAVAssetCache::sharedInstance().assetCache()->remove(asset->url());
  int64_t reason = 0;
  std::string podcastTitle = item->album().value_or("");
  if (item->episodeUuid()) {
    std::string uuid = *item->episodeUuid();
    auto ctx = BWLibrary::sharedInstance().privateQueueContext();
    // Read on the background context, then the dialog on main.
    ctx->perform([ctx, uuid, podcastTitle] {
      int64_t r = 0;
      if (BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid)) r = e.reasonForNotPlayable();
      // The library may know no reason although playback failed. Reason 0 would have nothing to
      // tell, so 4 is shown instead.
      int64_t shown = r ? r : 4;
      RWAVPlayer::mainThread([shown, podcastTitle] { BWEpisodeUnavailableUtil::showDialogForReason(shown, podcastTitle); });
    });
    return;
  }
  // Without a library episode there is nothing to look up, so the dialog goes to main directly,
  // with the item's album as the title.
  RWAVPlayer::mainThread([reason, podcastTitle] {
    BWEpisodeUnavailableUtil::showDialogForReason(reason ? reason : 4, podcastTitle);
  });
}

// ---- Item metrics ----------------------------------------------------------

namespace {

// The metrics file is kept in the clear: a private feed's media URL keeps its
// user, password and query values out of it, also where an error's text
// quotes that URL.
std::string redactedComment(const std::string& comment, const std::string& uri) {
  // Without a URI there is no text to look for, and the comment stays as it came.
  if (uri.empty()) return comment;
  return plat::text::replacingOccurrences(comment, uri, plat::URLSessionTask::redactedURL(uri));
}

}  // namespace

// Six entries come from the logged event and total_duration from the caller. The others are fixed
// at 0 or empty text, so a reader finds the same keys in each record.
ValueRef BWPlayerController::playStatsData(const AccessLogEvent& e, double totalDuration) {
  ValueRef d = Value::dictionary();
  auto text = [&](const char* k, const std::string& v) { d->setEntry(k, Value::string(v)); };
  auto integer = [&](const char* k, int64_t v) { d->setEntry(k, Value::int64(v)); };
  auto real = [&](const char* k, double v) { d->setEntry(k, Value::float64(v)); };
  text("uri", plat::URLSessionTask::redactedURL(e.uri));
  text("server_address", "");
  integer("number_of_server_address_changes", 0);
  integer("media_requests_wwan", 0);
  real("transfer_duration", 0);
  integer("number_of_bytes_transferred", 0);
  integer("number_of_media_requests", 0);
  real("playback_start_date", e.playbackStartDate);
  text("playback_session_id", "");
  real("playback_start_offset", e.playbackStartOffset);
  text("playback_type", e.playbackType);
  real("startup_time", 0);
  real("duration_watched", e.durationWatched);
  integer("number_of_dropped_video_frames", 0);
  integer("number_of_stalls", e.numberOfStalls);
  real("segments_downloaded_duration", 0);
  integer("download_overdue", 0);
  real("observed_bitrate_stdev", 0);
  real("observed_bitrate_max", 0);
  real("observed_bitrate_min", 0);
  real("switch_bitrate", 0);
  real("indicated_bitrate", 0);
  real("observed_bitrate", 0);
  real("total_duration", totalDuration);
  return d;
}

ValueRef BWPlayerController::playErrorData(const ErrorLogEvent& e) {
  ValueRef d = Value::dictionary();
  d->setEntry("date", Value::float64(e.date));
  d->setEntry("uri", Value::string(plat::URLSessionTask::redactedURL(e.uri)));
  d->setEntry("server_address", Value::string(""));
  d->setEntry("playback_session_id", Value::string(""));
  d->setEntry("error_status_code", Value::int64(e.errorStatusCode));
  d->setEntry("error_domain", Value::string(e.errorDomain));
  // Searched with the full URI, since that is what the error text quotes. The redacted form
  // written above would not match it.
  d->setEntry("error_comment", Value::string(redactedComment(e.errorComment, e.uri)));
  return d;
}

void BWPlayerController::recordMetricsForCurrentItem() {
  auto item = currentItem();
  if (!item) return;
  std::optional<AccessLogEvent> access;
  std::vector<ErrorLogEvent> errors;
  {
    std::lock_guard lock(logMutex_);
    if (accessEvent_) {
      // Measures from the start offset to the current place: begun at 120 s and now at 300 s gives
      // 180. After a jump back to 95 s the difference would be -25 and is recorded as 0. Skipped
      // stretches count as watched.
      accessEvent_->durationWatched = std::max(0.0, player_.currentTime() - accessEvent_->playbackStartOffset);
      access = accessEvent_;
    }
    // Copied and not cleared, so a second pause on the same item sends the earlier errors again,
    // with the stats as they are then.
    errors = errorEvents_;
  }
  if (!access && errors.empty()) return;
  double total = item->duration();
  std::optional<std::string> uuid = item->episodeUuid();
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  ctx->perform([ctx, uuid, access, errors, total] {
    ValueRef content;
    if (uuid)
      if (BWEpisode e = BWEpisode::episodeForUuid(*ctx, *uuid)) content = e.metricsContentIdentifier();
    auto withContent = [&](ValueRef data) {
      // An episode the library does not know is recorded without this entry rather than with an
      // empty one.
      if (content) data->setEntry("content", content);
      return data;
    };
    if (access) RWMetrics::recordUserAction("play_stats", withContent(playStatsData(*access, total)));
    for (const auto& e : errors) RWMetrics::recordUserAction("play_error", withContent(playErrorData(e)));
  });
}

// ---- Hand-over activity and restoration ------------------------------------

void BWPlayerController::setCurrentActivity(ActivityRef activity) {
  {
    std::lock_guard lock(activityMutex_);
    currentActivity_ = std::move(activity);
  }
  // Called after the lock is released: both functions read currentActivity(), which takes the same
  // mutex and would block for good if it were still held.
  _updateCurrentActivityForPlayState();
  _saveActivityForRestoration();
}

BWPlayerController::ActivityRef BWPlayerController::currentActivity() const {
  std::lock_guard lock(activityMutex_);
  return currentActivity_;
}

void BWPlayerController::_updateCurrentActivityForPlayState() {
  // No device nearby sees an activity here: becoming current or resigning
  // only marks whether it is offered for hand-over.
  auto activity = currentActivity();
  if (!activity) return;
  auto* app = plat::app::Application::shared();
  // Without an application object, as may be the case in a test, the player counts as being in the
  // foreground.
  bool background = app && app->phase() == plat::app::Application::Phase::kBackground;
  // The one case that is not offered is a paused player in the background. Playing in the
  // background or standing paused in front both are.
  activity->setEligibleForHandoff(isPlaying() || !background);
}

// No value when the shared documents folder cannot be determined. Saving and loading then do
// nothing.
std::optional<std::string> BWPlayerController::_activityRestorationPath() {
  auto folder = BWConstants::sharedDocumentsDirectory();
  if (!folder) return std::nullopt;
  return *folder + "/" + kRestorationFileName;
}

void BWPlayerController::_saveActivityForRestoration() {
  auto path = _activityRestorationPath();
  if (!path) return;
  auto activity = currentActivity();
  // Written over through a temporary file: the saved queue is never absent
  // while a new one is being written.
  if (!activity) {
    ::unlink(path->c_str());
    return;
  }
  // The whole archive is made in memory before the file is touched, so an activity that cannot be
  // archived does not leave a half-written one.
  auto bytes = plat::activity::UserActivityArchive::write(*activity);
  if (!bytes.ok()) {
    RW_LOG("Error saving user activity: %@, %@", activity->activityType(), bytes.status().toString());
    ::unlink(path->c_str());
    return;
  }
  // A refused write must not leave the queue before this one to be restored
  // in its place.
  if (!plat::files::writeAtomically(*path, bytes->data(), bytes->size(), 0600).ok()) ::unlink(path->c_str());
}

// Null stands for no folder, no readable file or an archive that does not parse. The caller treats
// them alike and falls back to the empty queue.
BWPlayerController::ActivityRef BWPlayerController::_loadActivityForRestoration() const {
  auto path = _activityRestorationPath();
  if (!path) return nullptr;
  // Never written empty: no bytes are a damaged file as well.
  auto bytes = BWStoredFile::read(*path, "saved play queue");
  if (!bytes) return nullptr;
  auto activity = plat::activity::UserActivityArchive::read(bytes->data(), bytes->size());
  if (!activity.ok()) {
    BWStoredFile::logUnreadable(*path, "saved play queue", activity.status().toString());
    return nullptr;
  }
  return *activity;
}

void BWPlayerController::restorePlayerManifestWithCompletion(std::function<void()> completion) {
  std::weak_ptr<BWPlayerController> weak = weak_from_this();
  // Shared rather than borrowed, so that it can still be released after the controller is gone.
  // Otherwise a waiting request would block its queue.
  auto semaphore = restorationSemaphore_;
  restorationQueue_->async([weak, semaphore, completion] {
    // Held until the queue is set: a second request waits here, on this
    // queue only, and then finds the restoration done.
    semaphore->acquire();
    auto self = weak.lock();
    // Looked at after the semaphore was acquired, so a request that had to wait sees what the one
    // before it achieved.
    if (!self || self->playerManifestRestored_) {
      semaphore->release();
      if (completion) completion();
      return;
    }
    // From here the semaphore belongs to this block: each way out has to end in done(), which
    // releases it. A path without it would hold up later restorations for good.
    RWAVPlayer::perform([weak, semaphore, completion] {
      // The completion runs before the next request is let in, so requests
      // complete in the order they were made.
      auto done = [weak, semaphore, completion] {
        if (auto self = weak.lock()) self->playerManifestRestored_ = true;
        if (completion) completion();
        semaphore->release();
      };
      auto self = weak.lock();
      // A queue set before the restoration came to its turn wins. done() marks the restoration as
      // made, so a later request does not replace that queue either.
      if (!self || self->player_.manifest()) return done();
      ActivityRef activity = self->_loadActivityForRestoration();
      if (!activity) return self->_restoreEmptyManifestIfNeededWithCompletion(done);
      // Not interactive, so the launch shows neither a dialog nor the Up Next question. The block
      // ignores the result, because the last step looks at the engine's manifest itself.
      self->restoreFromUserActivity(activity, false, kBWPlayReasonRestoration, false, [weak, activity, done](bool) {
        auto self = weak.lock();
        if (!self) return done();
        ValueRef fromUpNext = activity->userInfoEntry(BWCompositeManifest::kIsPlayingFromUpNextKey);
        bool wasUpNext = false;
        // An archive without this entry, or with one of another kind, counts as not playing from
        // Up Next.
        if (fromUpNext && fromUpNext->is(plat::Kind::Boolean)) wasUpNext = fromUpNext->boolValue();
        // Entries must still exist: with an empty Up Next, stepping on would leave the restored
        // episode for whatever follows it in the user's own queue.
        if (wasUpNext && BWUpNextController::sharedInstance().count() > 0)
          if (auto composite = self->compositeManifest()) {
            {
              std::lock_guard lock(self->steppedOverMutex_);
              // Set before next(), because that step is what makes currentItemWillChange ask for
              // the mark. Set afterwards, the unheard episode would get a play count.
              self->steppedOverItem_ = composite->currentItem();
            }
            composite->next();
          }
        self->_restoreEmptyManifestIfNeededWithCompletion(done);
      });
    });
  });
}

// Gives the engine an empty list when nothing could be restored, so that it has a manifest to work
// with. The completion runs on both paths, which the restoration relies on to release its
// semaphore.
void BWPlayerController::_restoreEmptyManifestIfNeededWithCompletion(std::function<void()> completion) {
  if (player_.manifest()) return completion();
  setManifest(BWItemListManifest::create({}), kBWPlayReasonRestoration, false,
              [completion](bool) { completion(); });
}

void BWPlayerController::restoreFromUserActivity(const ActivityRef& activity, bool startPlayback, uint64_t reason,
                                                 bool interactive, Completion completion) {
  std::weak_ptr<BWPlayerController> weak = weak_from_this();
  RWAVPlayer::perform([weak, activity, startPlayback, reason, interactive, completion] {
    auto self = weak.lock();
    auto manifest = activity ? std::dynamic_pointer_cast<BWPlayerManifest>(RWPlayerManifest::restoreActivity(*activity))
                             : nullptr;
    // Covers an absent activity, one no registered class can restore, a manifest of another kind
    // and a controller that is gone. The completion hears false for each.
    if (!self || !manifest) {
      if (completion) completion(false);
      return;
    }
    // Another device's streams are not offered here: the hand-over only
    // records its action.
    if (reason == kBWPlayReasonRelaypass) recordUserAction("relaypass_restore_activity", manifest.get(), nullptr);
    double time = UserActivityRWAVPlayer::currentTime(*activity);
    self->setManifest(manifest, startPlayback, reason, interactive, [weak, time, completion](bool ok) {
      if (ok)
        if (auto self = weak.lock()) self->player_.setCurrentTime(time);
      if (completion) completion(ok);
    });
  });
}

// An empty block waits behind the work already queued on the private context, so that work is done
// when this returns. Blocks on the main-queue context are not waited for.
void BWPlayerController::waitForLibraryWork() {
  BWLibrary::sharedInstance().privateQueueContext()->performAndWait([] {});
}
