// BWProcessorManager: starts the library processors in sets chosen by bit
// mask, each set once per process:
//   1 episode deletion, 2 feed updates, 4 include-all stations, 8 the station
//   generator, 16 derived podcast values, 32 the cloud sync controller,
//   64 playback-position sync.
// All when the application first becomes active; 1 and 32 when a feed
// download returns data; 4, 8, 32 and 64 when the player first plays; 2 and
// 16, then the feed set, for the in-car set. Starting is serialised: a
// processor reached by two sets at once is started once.
//
// The manager observes the engine's "RWAVPlayerNotification_DidStateChange"
// from its creation: the first state change heard while the player is playing
// starts the playback set.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

class RWAVPlayer;

class BWProcessorManager : public BWSingletonOf<BWProcessorManager> {
 public:
  static constexpr uint64_t kAllProcessors = ~uint64_t(0);
  static constexpr uint64_t kFeedUpdateProcessors = 0x1a1;
  static constexpr uint64_t kPlaybackProcessors = 0x6c;
  static constexpr uint64_t kDashlinkProcessors = 0x212;

  struct Entry {
    std::function<bool()> isRunning;
    std::function<void()> start;
  };

  void startProcessors(uint64_t mask);
  void startAllProcessors();
  void startProcessorsForFeedUpdates();
  void startProcessorsForPlayback();
  void startProcessorsForDashlink();
  // The player's state changed; the playback set starts while it plays.
  void playbackStateChanged(bool playing);

  // For tests: the entry of a bit replaced (the class map is otherwise fixed).
  void setEntryForTesting(uint64_t bit, Entry entry);
  // For tests: the engine whose state counts as the player's (the process's
  // shared engine when null).
  void setPlayerForTesting(RWAVPlayer* player) { testPlayer_ = player; }
  // For tests: the sets may start again (after BWBaseProcessor::stopAllForTesting).
  void resetStartedSetsForTesting();

 private:
  friend class BWSingleton;
  BWProcessorManager();
  ~BWProcessorManager() override;
  void _playbackStateChanged();
  void _startProcessor(uint64_t bit);
  // Runs start once per set; a second caller waits for the first to finish.
  void startSetOnce(int set, const std::function<void()>& start);
  std::mutex startMutex_;
  std::map<uint64_t, Entry> classMap_;
  std::recursive_mutex setsMutex_;
  std::set<int> startedSets_;
  plat::LocalNotificationCenter::Token stateToken_ = 0;
  std::atomic<RWAVPlayer*> testPlayer_{nullptr};
};
