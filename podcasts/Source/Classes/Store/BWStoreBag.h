// BWStoreBag: the application's holder of the store's bag, the dictionary of
// service URLs and switches the application reads instead of building store
// addresses itself.
//
// One instance per process. It loads the bag (plat::StoreBagSource) at
// creation and at each transition of the network to reachable until a load
// succeeds; the first bag wins and is kept for the life of the process. Only
// the known keys (keys()) are copied and can be read; a URL value that is not
// a store address (verified https, or http to 127.0.0.1) is left out with a
// log line, so a bag cannot send requests to an arbitrary host. Until a bag
// arrives both download limits are 104857600 and every key reads as absent.
// "BWStoreBagDidLoadNotification" is posted (on the bag's queue) once the bag
// has been applied.
//
// Readers may call from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/value/Value.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

namespace plat {
class SerialQueue;
}

class BWStoreBag : public BWSingletonOf<BWStoreBag> {
 public:
  static constexpr const char* kDidLoadNotification = "BWStoreBagDidLoadNotification";
  static constexpr int64_t kDefaultDownloadLimit = 104857600;
  // The network type whose constraints give the limits.
  static constexpr int kLimitNetworkType = 2;

  // The known keys, in order.
  static const std::vector<std::string>& keys();

  bool bagHasLoaded() const { return loaded_.load(); }
  // The copied value of a known key; null for any other key, a key the bag
  // lacks, or before a bag.
  plat::ValueRef bagValueForKey(const std::string& key);
  int64_t downloadLimitPodcast() const { return downloadLimitPodcast_.load(); }
  int64_t downloadLimitVideoPodcast() const { return downloadLimitVideoPodcast_.load(); }
  // The whole bag as loaded; null before.
  plat::ValueRef bag();

  void loadBagIfNeeded();
  void reachabilityChangedFrom(bool from, bool to);
  // A bag arrived from the store services: applied unless one is held.
  void bagDidLoad(plat::ValueRef bag);
  // Applies the bag (a dictionary) unless it is null or the one held.
  void setBag(plat::ValueRef bag);

  // The serial queue all loading work runs on.
  const std::shared_ptr<plat::SerialQueue>& queue() const { return queue_; }

  // {"loaded", "downloadLimitPodcast", "downloadLimitVideoPodcast"}.
  plat::ValueRef statusValue();

 private:
  friend class BWSingleton;
  BWStoreBag();
  void startLoad();

  std::shared_ptr<plat::SerialQueue> queue_;
  std::shared_ptr<BWReachabilityObserver> observer_;
  std::mutex mutex_;
  plat::ValueRef bag_;
  plat::ValueRef keyValues_;
  std::atomic<bool> loaded_{false};
  std::atomic<int64_t> downloadLimitPodcast_{kDefaultDownloadLimit};
  std::atomic<int64_t> downloadLimitVideoPodcast_{kDefaultDownloadLimit};
  // Touched on queue_ only.
  bool loading_ = false;
  bool loadAgain_ = false;
};
