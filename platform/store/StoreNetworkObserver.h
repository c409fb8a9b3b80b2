// StoreNetworkObserver: the store services' one watch of the network type
// (none, a broad link, or only the cellular wide-area link), read from the
// routing tables (plat::NetworkReachability) on the main run loop. Each
// change of type posts kNetworkTypeChangedNotification on the process's
// local notification centre (on the main thread), with {"networkType": n}.
//
//   plat::StoreNetworkObserver::shared();   // starts watching
#pragma once

#include <atomic>
#include <memory>

namespace plat {

class NetworkReachability;

class StoreNetworkObserver {
 public:
  static constexpr const char* kNetworkTypeChangedNotification = "com.zarvo.store.network-type-changed";
  enum NetworkType : int { kNone = 0, kBroad = 1, kCellular = 2 };

  // Made on first use, never destroyed; watches from the main run loop.
  static StoreNetworkObserver& shared();

  int networkType() const { return networkType_.load(); }
  // What a routing change reports: posts when the type differs from the last.
  void noteNetworkType(int type);

  static int networkTypeForFlags(uint32_t reachabilityFlags);

 private:
  StoreNetworkObserver();
  std::atomic<int> networkType_{kNone};
  std::unique_ptr<NetworkReachability> monitor_;
};

}  // namespace plat
