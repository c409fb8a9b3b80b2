// BWSyncController: the application's cloud sync driver. What the library
// needs of it so far: the two dirty flags (user defaults "BWLibrarySyncIsDirty"
// and "BWLibraryPlaylistSyncIsDirty"), the reset to the initial state (the
// damaged-library path) and whether subscription sync is on (the wording of
// its alert). The sync itself arrives with its own work; until then nothing
// is ever synced, so the controller is always in its initial state.
#pragma once

#include <atomic>
#include <cstdint>

#include "podcasts/Source/Classes/Utility/BWSingleton.h"

class BWSyncController : public BWSingletonOf<BWSyncController> {
 public:
  static constexpr const char* kSyncIsDirtyKey = "BWLibrarySyncIsDirty";
  static constexpr const char* kPlaylistSyncIsDirtyKey = "BWLibraryPlaylistSyncIsDirty";

  // The subscriptions need sync.
  void setSyncDirtyFlag(bool dirty);
  bool syncDirtyFlag() const;
  // The stations need sync.
  void setPlaylistSyncDirtyFlag(bool dirty);
  bool playlistSyncDirtyFlag() const;

  void resetToInitialState();

  // Sync requests of the feed road; sync never runs yet (subscription sync
  // is off), so they are only counted.
  void syncSubscriptions() { ++subscriptionSyncRequests_; }
  void performUniversalPlaybackPositionSync() { ++playbackPositionSyncRequests_; }
  uint64_t subscriptionSyncRequests() const { return subscriptionSyncRequests_; }
  uint64_t playbackPositionSyncRequests() const { return playbackPositionSyncRequests_; }
  // Its place among the processors: start returns at once (nothing to start
  // while sync is off) and the controller counts as running.
  void start() { running_ = true; }
  bool isRunning() const { return running_; }
  // Playback positions need syncing (in memory).
  bool uppSyncDirtyFlag() const { return uppSyncDirty_; }
  void setUppSyncDirtyFlag(bool dirty) { uppSyncDirty_ = dirty; }
  static bool isSubscriptionSyncEnabled();

 private:
  friend class BWSingleton;
  BWSyncController() = default;
  std::atomic<uint64_t> subscriptionSyncRequests_{0}, playbackPositionSyncRequests_{0};
  std::atomic<bool> uppSyncDirty_{false};
  std::atomic<bool> running_{false};
};
