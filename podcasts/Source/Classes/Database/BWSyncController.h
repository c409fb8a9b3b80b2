// BWSyncController: the application's one cloud sync driver. It keeps the
// subscriptions ("podcastSubscriptions-2012-09-04"), the stations
// ("playlists-10") and the per-feed play states ("playState:" + feed URL) in
// step with the store's key-value service in the domain "com.zarvo.podcasts",
// and starts the playback-position sync.
//
// Every request becomes a BWTimedOperation on one serial operation queue:
// types 1 subscriptions, 3 stations, 5 playback positions, 6/7 play-state
// get/put. A type already queued (1, 3, 5) is dropped; 6 and 7 always queue.
// The delay is 0.5 s, or 6 s within 6 s of the last finished operation or
// behind another queued one; type 5 runs at once. Nothing is scheduled
// unless the gate is open: started, reachable, bag loaded, a store account
// signed in and the same as the last sync's, no reset under way. A closed
// gate checks for an account change instead: another account or a sign-out
// resets the library's sync state (on the TV its podcasts and stations go)
// and the new account is synced from scratch once the queue drains.
//
// Dirty flags: the user defaults "BWLibrarySyncIsDirty" and
// "BWLibraryPlaylistSyncIsDirty" say a set is due rather than a get. A flag
// is cleared only by the merge of the reply that carried its data, and only
// when no local change was marked since that request was built (each mark
// counts a change, but for the marks of the subscription merge itself), so a
// change made while a request is on the wire or its reply merges is kept and
// a failed or cancelled set leaves the flag set.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/value/Value.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

namespace plat {
class OperationQueue;
}
class BWTimedOperation;
class BWUniversalPlaybackPositionDataSource;
class RWKeyValueStoreController;
class RWKeyValueStoreTransaction;
class RWKeyValueStoreError;
class RWTaskAssertion;
class RWUniversalPlaybackPositionStore;

class BWSyncController : public BWSingletonOf<BWSyncController> {
 public:
  static constexpr const char* kDomain = "com.zarvo.podcasts";
  static constexpr const char* kSyncIsDirtyKey = "BWLibrarySyncIsDirty";
  static constexpr const char* kPlaylistSyncIsDirtyKey = "BWLibraryPlaylistSyncIsDirty";
  static constexpr const char* kSyncVersionKey = "BWSyncVersion";
  static constexpr const char* kPlaylistsKey = "playlists-10";
  static constexpr const char* kSubscriptionsKey = "podcastSubscriptions-2012-09-04";
  static constexpr const char* kSyncSubscriptionsKey = "BWSyncSubscriptions";
  static constexpr const char* kAccountIdentifierKey = "KSAccountIdentifier";
  static constexpr const char* kOperationCompletedNotification = "BWSyncControllerOperationCompleted";
  enum OperationType : int32_t {
    kSubscriptions = 1,
    kPlaylists = 3,
    kPlaybackPositions = 5,
    kEpisodeStateGet = 6,
    kEpisodeStatePut = 7,
  };

  // What the controller reads of the process around it; tests replace parts.
  struct Environment {
    std::function<bool()> isReachable;
    std::function<bool()> bagHasLoaded;
    std::function<plat::ValueRef(const std::string&)> bagValueForKey;
    // The active store account's unique identifier, nullopt when signed out.
    std::function<std::optional<std::string>()> activeAccountIdentifier;
    // Whether the account file is there but cannot be used: no one is signed
    // in then, but no one signed out either. Absent: never.
    std::function<bool()> accountFileUnusable;
    std::function<bool()> isTV;
    std::function<bool()> isApplicationActive;
    // The player's "move a paused item to the synced position".
    std::function<void(const std::string& episodeUuid, double bookmarkTime)> updatePlayerPosition;
    // The playing episode's uuid while the player plays, else nullopt.
    std::function<std::optional<std::string>()> playingEpisodeUuid;
  };
  static Environment defaultEnvironment();
  void setEnvironment(Environment environment);
  Environment environment();

  // Start-up: builds the key-value-store controller and the playback-position
  // store once the bag has loaded (waiting for it otherwise), then syncs.
  void start();
  bool isRunning() const { return running_.load(); }

  void syncSubscriptions();
  void syncSubscriptions(int32_t type);
  void syncPlaylists(int32_t type);
  void performUniversalPlaybackPositionSync();
  void scheduleEpisodeStatePutWithFeedUrls(const std::set<std::string>& feedUrls);
  void scheduleEpisodeStateGetWithFeedUrls(const std::set<std::string>& feedUrls);
  void addOperation(const std::shared_ptr<BWTimedOperation>& operation);
  bool queueContainsOperationType(int32_t type);
  bool isSyncing();
  // Counts no operation that has finished but is still leaving the queue.
  bool hasUnfinishedOperations();

  // Versions and dirty flags.
  std::optional<std::string> podcastSyncVersion() const;
  void setPodcastSyncVersion(const std::optional<std::string>& version);
  bool hasPodcastSyncVersion() const { return podcastSyncVersion().has_value(); }
  void resetPodcastSyncVersion();
  std::optional<std::string> playlistSyncVersion() const;
  void setPlaylistSyncVersion(const std::optional<std::string>& version);
  bool hasPlaylistSyncVersion() const { return playlistSyncVersion().has_value(); }
  void resetPlaylistSyncVersion();
  // Setting a flag counts a local change.
  void setSyncDirtyFlag(bool dirty);
  bool syncDirtyFlag() const;
  void setPlaylistSyncDirtyFlag(bool dirty);
  bool playlistSyncDirtyFlag() const;
  bool uppSyncDirtyFlag() const { return uppSyncDirty_; }
  void setUppSyncDirtyFlag(bool dirty) { uppSyncDirty_ = dirty; }
  // The change counters the merges compare against.
  uint64_t subscriptionChangeCount() const { return subscriptionChanges_.load(); }
  uint64_t playlistChangeCount() const { return playlistChanges_.load(); }
  // A merge's verdict on the flag; counts no change. The flag stays set when
  // a change was counted since `changesAtBuild`.
  void finishSubscriptionMerge(bool dirty, uint64_t changesAtBuild);
  void finishPlaylistMerge(bool dirty, uint64_t changesAtBuild);
  // While one is alive on a thread, the subscription marks made there are the
  // merge applying the account's values: they set the flag but count no change.
  class SubscriptionMergeScope {
   public:
    SubscriptionMergeScope();
    ~SubscriptionMergeScope();
    SubscriptionMergeScope(const SubscriptionMergeScope&) = delete;
    SubscriptionMergeScope& operator=(const SubscriptionMergeScope&) = delete;
  };

  std::vector<std::string> subscriptionKeys() const { return {kSubscriptionsKey}; }
  static std::vector<std::string> expandFeedUrls(const std::set<std::string>& feedUrls);
  bool UPPEnabled();
  bool isUserLoggedIn();
  bool canScheduleSyncRequest();

  // Account tracking.
  static bool isSubscriptionSyncEnabled();
  static std::optional<std::string> accountIdentifierForLastSync();
  static void setAccountIdentifierForLastSync(const std::optional<std::string>& identifier);
  bool hasAccountChangedSinceLastSync();
  void updateAccountForLastSync();
  void resetToInitialStateIfAccountHasChanged();
  void resetToInitialState();

  // Application life cycle.
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();
  void startBackgroundTask();
  void endBackgroundTask();
  bool holdsBackgroundTask();

  // Key-value-store delegate calls (main queue).
  bool keyValueStoreDidFail(const std::shared_ptr<RWKeyValueStoreTransaction>& transaction,
                            const std::shared_ptr<const RWKeyValueStoreError>& error);
  void keyValueStoreDidFinish(const std::shared_ptr<RWKeyValueStoreTransaction>& transaction);
  void reachabilityChangedFrom(bool from, bool to);

  // The list merge: local objects matched to remote dictionaries by the
  // lookup key. Without an update callback the named properties are copied
  // (through setValue) where they differ.
  template <typename T>
  struct Merge {
    std::function<plat::ValueRef(const T&, const std::string& property)> valueOf;
    std::function<void(const T&, const std::string& property, const plat::ValueRef&)> setValue;
    std::function<void(const T&, const plat::ValueRef&)> update;
    std::function<void(const plat::ValueRef&)> insert;
    std::function<void(const T&)> remove;
  };
  template <typename T>
  static void mergeArray(const std::vector<T>& local, const plat::ValueRef& remote, const std::set<std::string>& properties,
                         const std::string& lookupKey, const Merge<T>& merge);

  std::shared_ptr<RWKeyValueStoreController> cloudSyncController();
  std::shared_ptr<RWUniversalPlaybackPositionStore> UPPStore();
  std::shared_ptr<BWUniversalPlaybackPositionDataSource> UPPDataSource();
  double lastOperation();

  // For tests: back to a fresh, stopped controller (queue emptied and let run, flags
  // and environment back to their defaults; user defaults untouched).
  void resetForTesting();
  std::shared_ptr<plat::OperationQueue> queueForTesting() { return queue_; }
  // For tests: start-up runs here with these URLs instead of the bag's.
  void startWithURLsForTesting(const std::string& getAllURL, const std::string& putAllURL);

  class DelegateAdapter;
  class ReachabilityAdapter;

 private:
  friend class BWSingleton;
  BWSyncController();
  bool resetUnderWay();
  void setUp(const std::string& getAllURL, const std::string& putAllURL);
  void operationFinished();
  std::shared_ptr<BWTimedOperation> makeOperation(int32_t type, std::function<void()> block);
  void scheduleEpisodeStates(const std::set<std::string>& feedUrls, bool put);
  void resetWork();
  void setFlag(const char* key, bool dirty);
  void finishMerge(const char* key, const std::atomic<uint64_t>& changes, bool dirty, uint64_t changesAtBuild);

  mutable std::recursive_mutex mutex_;
  std::mutex environmentMutex_;
  Environment environment_;
  std::shared_ptr<plat::OperationQueue> queue_;
  std::shared_ptr<RWKeyValueStoreController> cloudSyncController_;
  std::shared_ptr<DelegateAdapter> delegate_;
  std::shared_ptr<ReachabilityAdapter> reachabilityObserver_;
  std::shared_ptr<RWUniversalPlaybackPositionStore> uppStore_;
  std::shared_ptr<BWUniversalPlaybackPositionDataSource> uppDataSource_;
  std::shared_ptr<RWTaskAssertion> backgroundTask_;
  double lastOperation_ = 0;
  std::atomic<bool> uppSyncDirty_{false};
  std::atomic<bool> running_{false};
  bool setUpDone_ = false;
  bool observingBag_ = false;
  bool resyncWhenDone_ = false;
  bool resetingToInitialState_ = false;
  std::atomic<uint64_t> subscriptionChanges_{0};
  std::atomic<uint64_t> playlistChanges_{0};
  uint64_t finishedToken_ = 0;
  uint64_t bagToken_ = 0;
};

template <typename T>
void BWSyncController::mergeArray(const std::vector<T>& local, const plat::ValueRef& remote,
                                  const std::set<std::string>& properties, const std::string& lookupKey,
                                  const Merge<T>& merge) {
  // Keyed by the lookup value's text; the later of two equal values wins.
  auto text = [](const plat::ValueRef& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    // Appended rather than "s" + text: GCC 12's optimizer warns falsely (-Wrestrict) on the latter.
    std::string key(1, 's');
    int64_t n = 0;
    if (v->is(plat::Kind::String)) key += v->str();
    else if (v->is(plat::Kind::Number) && v->numberAs(n)) key.assign(1, 'n').append(std::to_string(n));
    else return std::nullopt;
    return key;
  };
  // The unmatched objects in the order of their first lookup value, found by a map: scanning them for each
  // entry made a value of many entries against as many stations take hours.
  std::vector<std::optional<T>> unmatched;
  std::unordered_map<std::string, size_t> index;
  for (const T& object : local) {
    std::optional<std::string> key = text(merge.valueOf(object, lookupKey));
    if (!key) continue;
    auto [it, added] = index.try_emplace(std::move(*key), unmatched.size());
    if (added) unmatched.emplace_back(object);
    else unmatched[it->second] = object;
  }
  if (remote && remote->is(plat::Kind::Array)) {
    for (const plat::ValueRef& item : remote->elements()) {
      if (!item || !item->is(plat::Kind::Dictionary)) continue;
      std::optional<std::string> key = text(item->entry(lookupKey));
      if (!key) continue;
      auto it = index.find(*key);
      if (it != index.end()) {
        const T& object = *unmatched[it->second];
        if (merge.update) {
          merge.update(object, item);
        } else {
          for (const std::string& property : properties) {
            plat::ValueRef theirs = item->entry(property);
            if (!theirs) continue;
            plat::ValueRef ours = merge.valueOf(object, property);
            if (!ours || !ours->equals(*theirs)) merge.setValue(object, property, theirs);
          }
        }
        unmatched[it->second].reset();
        index.erase(it);
      } else if (merge.insert) {
        merge.insert(item);
      }
    }
  }
  if (merge.remove)
    for (const std::optional<T>& object : unmatched)
      if (object) merge.remove(*object);
}
