/*
 * Maps single bits to closures that query and start a processor, and runs the ones a mask selects.
 * A set goes through startSetOnce, startProcessors and _startProcessor; a state change heard from
 * the engine joins that path through playbackStateChanged. Two locks are involved: setsMutex_
 * guards the record of started sets and is taken first, startMutex_ guards the map and each start.
 */
#include "podcasts/Source/Classes/Database/Updater/BWProcessorManager.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWPodcastDerivedPropertyObserver.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/BWUPPSyncProcessor.h"
#include "podcasts/Source/Classes/Database/Updater/BWEpisodeDeletionProcessor.h"
#include "podcasts/Source/Classes/Database/Updater/BWFeedUpdateProcessor.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistIncludeAllProcessor.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"

namespace {
// The singleton is looked up inside the closures, so filling the map does not touch any processor;
// the first running test does.
template <typename T>
BWProcessorManager::Entry entryFor() {
  return {[] { return T::sharedInstance().isRunning(); }, [] { T::sharedInstance().start(); }};
}
}  // namespace

BWProcessorManager::BWProcessorManager() {
  classMap_[1] = entryFor<BWEpisodeDeletionProcessor>();
  classMap_[2] = entryFor<BWFeedUpdateProcessor>();
  classMap_[4] = entryFor<BWPlaylistIncludeAllProcessor>();
  classMap_[8] = entryFor<BWPlaylistQueryManager>();
  classMap_[16] = entryFor<BWPodcastDerivedPropertyObserver>();
  classMap_[32] = entryFor<BWSyncController>();
  classMap_[64] = entryFor<BWUPPSyncProcessor>();
  stateToken_ = plat::LocalNotificationCenter::shared().addObserver(
      RWAVPlayer::kNotificationDidStateChange,
      [this](const std::string&, const plat::ValueRef&) { _playbackStateChanged(); });
}

BWProcessorManager::~BWProcessorManager() { plat::LocalNotificationCenter::shared().removeObserver(stateToken_); }

void BWProcessorManager::_playbackStateChanged() {
  // Playing means the engine's requested state, which is what the player
  // controller reports as playing; only the engine posts this name, so the
  // engine exists when it is heard.
  RWAVPlayer* player = testPlayer_.load();
  // The pointer is loaded once, so the test and the use see the same engine even if it is replaced
  // meanwhile.
  if (player) return playbackStateChanged(player->isPlaybackRequested());
  if (auto controller = BWPlayerController::sharedInstance()) return playbackStateChanged(controller->isPlaying());
  playbackStateChanged(RWAVPlayer::sharedPlayer().isPlaybackRequested());
}

void BWProcessorManager::setEntryForTesting(uint64_t bit, Entry entry) {
  std::lock_guard<std::mutex> g(startMutex_);
  classMap_[bit] = std::move(entry);
}

void BWProcessorManager::startProcessors(uint64_t mask) {
  std::vector<uint64_t> bits;
  {
    std::lock_guard<std::mutex> g(startMutex_);
    // Mask bits without an entry are ignored: 0x1a1 is 256 + 128 + 32 + 1 and selects only 1 and
    // 32. The map is ordered, so lower bits start first.
    for (const auto& [bit, entry] : classMap_)
      if (mask & bit) bits.push_back(bit);
  }
  // The lock is released by now because _startProcessor takes it again, and a std::mutex must not
  // be locked twice by one thread.
  for (uint64_t bit : bits) _startProcessor(bit);
}

void BWProcessorManager::_startProcessor(uint64_t bit) {
  // The running test and the start are one step: two sets reaching the same
  // processor at once must not start it twice.
  std::lock_guard<std::mutex> g(startMutex_);
  auto it = classMap_.find(bit);
  if (it == classMap_.end()) return;
  if (it->second.isRunning()) return;
  RW_DEBUG_LOG("Starting the processor %llu", static_cast<unsigned long long>(bit));
  // Runs with startMutex_ held, so a processor's start must not call back into startProcessors on
  // this thread.
  it->second.start();
}

void BWProcessorManager::startSetOnce(int set, const std::function<void()>& start) {
  // Recursive: the in-car set starts the feed set inside its own start.
  std::lock_guard<std::recursive_mutex> g(setsMutex_);
  // The set is recorded before it starts, so a nested call for the same set returns at once. A
  // processor that stops later is not restarted by its set.
  if (!startedSets_.insert(set).second) return;
  start();
}

void BWProcessorManager::resetStartedSetsForTesting() {
  std::lock_guard<std::recursive_mutex> g(setsMutex_);
  // Forgets only the sets; a processor that is still running is passed over by the running test.
  startedSets_.clear();
}

void BWProcessorManager::startAllProcessors() {
  startSetOnce(0, [this] { startProcessors(kAllProcessors); });
}

void BWProcessorManager::startProcessorsForFeedUpdates() {
  startSetOnce(1, [this] { startProcessors(kFeedUpdateProcessors); });
}

void BWProcessorManager::startProcessorsForPlayback() {
  startSetOnce(2, [this] { startProcessors(kPlaybackProcessors); });
}

void BWProcessorManager::startProcessorsForDashlink() {
  startSetOnce(3, [this] {
    startProcessors(kDashlinkProcessors);
    // Does nothing if the feed set has already been started on its own.
    startProcessorsForFeedUpdates();
  });
}

void BWProcessorManager::playbackStateChanged(bool playing) {
  // A pause stops nothing; processors keep running once started.
  if (playing) startProcessorsForPlayback();
}
