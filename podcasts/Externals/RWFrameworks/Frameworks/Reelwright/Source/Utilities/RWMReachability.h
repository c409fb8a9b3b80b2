// RWMReachability: one reachability target (the default route, the
// link-local network, or a host name or IPv4 address) and its three-valued
// network status, over the routing-table monitor (plat::NetworkReachability).
//
// Host names and addresses follow the default-route rule: no name is looked
// up (nothing blocks the caller's thread); only the default route and the
// link-local network are observed. The link-local network counts as reached
// directly whenever a usable link carries the default route.
//
// After startNotifier, each change of the routes posts
// kReachabilityChangedNotification through the process's notification
// centre, on the main thread, with the wrapper's identity under "object" in
// the user information; receivers ask currentReachabilityStatus. Flags use
// the platform's bit numbers: 1 reachable, 2 connection required, 3 on
// traffic, 4 intervention required, 5 on demand, 17 direct, 18 cellular.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace plat {
class NetworkReachability;
}

inline constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

using RWMNetworkStatus = int64_t;
inline constexpr RWMNetworkStatus RWMNotReachable = 0;
inline constexpr RWMNetworkStatus RWMReachableViaWiFi = 1;
inline constexpr RWMNetworkStatus RWMReachableViaWWAN = 2;

class RWMReachability {
 public:
  static constexpr uint32_t kReachable = 1u << 1;
  static constexpr uint32_t kConnectionRequired = 1u << 2;
  static constexpr uint32_t kConnectionOnTraffic = 1u << 3;
  static constexpr uint32_t kInterventionRequired = 1u << 4;
  static constexpr uint32_t kConnectionOnDemand = 1u << 5;
  static constexpr uint32_t kIsDirect = 1u << 17;
  static constexpr uint32_t kIsWWAN = 1u << 18;

  // Null when the routing tables cannot be watched.
  static std::unique_ptr<RWMReachability> reachabilityWithHostName(const std::string& hostName);
  static std::unique_ptr<RWMReachability> reachabilityWithAddress(const sockaddr_in& address);
  static std::unique_ptr<RWMReachability> reachabilityForInternetConnection();
  static std::unique_ptr<RWMReachability> reachabilityForLocalWiFi();
  ~RWMReachability();
  RWMReachability(const RWMReachability&) = delete;
  RWMReachability& operator=(const RWMReachability&) = delete;

  // Watches on the main run loop.
  bool startNotifier();
  void stopNotifier();
  RWMNetworkStatus currentReachabilityStatus();
  bool connectionRequired();
  // The flags now; nullopt when they cannot be read.
  std::optional<uint32_t> flags();

  static RWMNetworkStatus networkStatusForFlags(uint32_t flags);
  static RWMNetworkStatus localWiFiStatusForFlags(uint32_t flags);

  bool alwaysReturnLocalWiFiStatus() const { return alwaysReturnLocalWiFiStatus_; }
  // What the notification carries under "object".
  int64_t identity() const { return identity_; }

 private:
  RWMReachability(std::unique_ptr<plat::NetworkReachability> monitor, bool localWiFi);
  static std::unique_ptr<RWMReachability> make(bool localWiFi);

  std::unique_ptr<plat::NetworkReachability> reachabilityRef_;
  bool alwaysReturnLocalWiFiStatus_ = false;
  int64_t identity_ = 0;
};
