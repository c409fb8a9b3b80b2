// RWBag: a dictionary of configuration values published as a property list
// at a URL. The last fetched copy is read from a cache file at once; the
// list is fetched again in the background when it has grown old (older than
// nine tenths of the refresh interval, or dated after now); lookups answer
// from the copy held.
//
// The published list holds "BASE" (the values of every version) and, under
// the application's short version text, optional overrides. The cache file
// is the application's caches folder + "/RWBag/<MD5 of the URL>/bag.plist",
// the fetched bytes as received, replaced in one step; a cache file that
// does not parse is discarded. The URL is a store address (verified https,
// or http to 127.0.0.1; plat::StoreRequest).
//
// Refreshes run on the bag's own serial queue: by its timer (at once, then
// every tenth of the interval), by reachability changes and by lookups, each
// only when the bag is due. The timer keeps the bag alive for the process.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value/Value.h"

namespace plat {
class SerialQueue;
}

class RWBag : public std::enable_shared_from_this<RWBag> {
 public:
  static constexpr double kDefaultRefreshInterval = 21600;
  static constexpr double kFetchTimeoutSeconds = 30;

  static std::shared_ptr<RWBag> initWithBagURL(std::string bagURL, double refreshInterval = kDefaultRefreshInterval);
  ~RWBag();
  RWBag(const RWBag&) = delete;
  RWBag& operator=(const RWBag&) = delete;

  plat::ValueRef valueForKey(const std::string& key);
  plat::ValueRef valueForKeyPath(const std::string& keyPath);
  plat::ValueRef valueForKey(const std::string& key, plat::ValueRef fallback);
  plat::ValueRef valueForKeyPath(const std::string& keyPath, plat::ValueRef fallback);

  void dispatchUpdateBagIfNecessary();
  void scheduleBagUpdates();
  // On the bag's queue.
  void updateBagIfNecessary();
  bool bagNeedsUpdating() const;
  void loadBagFromCache();
  plat::ValueRef parseBagValuesFromData(std::string_view bytes) const { return parseBagValues(bytes, appVersion_); }
  // "BASE" with the version's overrides over it; null when the bytes are no such list.
  static plat::ValueRef parseBagValues(std::string_view bytes, const std::string& appVersion);
  // Made (with its folder) on first use; throws when the folder cannot be made.
  std::string cacheFilePath();

  const std::string& bagURL() const { return bagURL_; }
  double refreshInterval() const { return refreshInterval_; }
  void setRefreshInterval(double seconds) { refreshInterval_ = seconds; }
  // Reference seconds, when fetched (or the cache file's date).
  std::optional<double> lastFetchDate() const;
  plat::ValueRef values() const;
  const std::string& appVersion() const { return appVersion_; }
  void setAppVersion(std::string version) { appVersion_ = std::move(version); }
  const std::shared_ptr<plat::SerialQueue>& dispatchQueue() const { return queue_; }

 private:
  RWBag(std::string bagURL, double refreshInterval);
  void scheduleNext();

  std::string bagURL_;
  double refreshInterval_;
  std::string appVersion_;
  std::shared_ptr<plat::SerialQueue> queue_;
  mutable std::mutex mutex_;
  plat::ValueRef values_;
  std::optional<double> lastFetchDate_;
  std::string cacheFilePath_;
  uint64_t foregroundToken_ = 0;
  uint64_t reachabilityToken_ = 0;
};
