/*
 * Turns the routing monitor's flag word into a three-valued status and announces route changes as
 * notifications. Each wrapper owns one monitor, and a fixed link-local setting selects which
 * status rule applies. Queries read the monitor afresh through flags(), so they work without
 * startNotifier; the notification carries only an identity, not the new status.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWMReachability.h"

#include <atomic>

#include "platform/netlink/NetworkReachability.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

// flags() tests the monitor's raw word with this class's masks, so the two sets of bit positions
// must agree.
static_assert(RWMReachability::kReachable == plat::NetworkReachability::kReachable);
static_assert(RWMReachability::kIsWWAN == plat::NetworkReachability::kIsWWAN);

RWMReachability::RWMReachability(std::unique_ptr<plat::NetworkReachability> monitor, bool localWiFi)
    : reachabilityRef_(std::move(monitor)), alwaysReturnLocalWiFiStatus_(localWiFi) {
  // Shared by all wrappers and atomic, so wrappers made on different threads still get distinct
  // identities, starting at 1.
  static std::atomic<int64_t> next{1};
  identity_ = next++;
}

RWMReachability::~RWMReachability() { stopNotifier(); }

std::unique_ptr<RWMReachability> RWMReachability::make(bool localWiFi) {
  auto monitor = plat::NetworkReachability::create();
  if (!monitor) return nullptr;
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<RWMReachability>(new RWMReachability(std::move(monitor), localWiFi));
}

std::unique_ptr<RWMReachability> RWMReachability::reachabilityWithHostName(const std::string&) { return make(false); }
std::unique_ptr<RWMReachability> RWMReachability::reachabilityWithAddress(const sockaddr_in&) { return make(false); }
std::unique_ptr<RWMReachability> RWMReachability::reachabilityForInternetConnection() { return make(false); }
std::unique_ptr<RWMReachability> RWMReachability::reachabilityForLocalWiFi() { return make(true); }

bool RWMReachability::startNotifier() {
  const int64_t identity = identity_;
  // The callback captures the number by value rather than `this`, so it holds no pointer into the
  // wrapper.
  const bool installed = reachabilityRef_->setCallback([identity](uint32_t) {
    if (identity == 0) {
      RW_LOG("info was NULL in ReachabilityCallback");
      return;
    }
    auto info = plat::Value::dictionary();
    info->setEntry("object", plat::Value::int64(identity));
    plat::LocalNotificationCenter::shared().post(kReachabilityChangedNotification, info);
  });
  return installed && reachabilityRef_->schedule();
}

void RWMReachability::stopNotifier() {
  if (reachabilityRef_) reachabilityRef_->unschedule();
}

std::optional<uint32_t> RWMReachability::flags() {
  auto raw = reachabilityRef_->currentFlags();
  if (!raw) return std::nullopt;
  // For the link-local target, bits 1 and 18 become bits 1 and 17, which localWiFiStatusForFlags
  // reads as WiFi.
  uint32_t f = *raw;
  // A usable link under the default route reaches the link-local network directly.
  if (alwaysReturnLocalWiFiStatus_ && (f & kReachable)) f = (f & ~kIsWWAN) | kIsDirect;
  return f;
}

RWMNetworkStatus RWMReachability::currentReachabilityStatus() {
  const auto f = flags();
  if (!f) return RWMNotReachable;
  return alwaysReturnLocalWiFiStatus_ ? localWiFiStatusForFlags(*f) : networkStatusForFlags(*f);
}

bool RWMReachability::connectionRequired() {
  const auto f = flags();
  // Unreadable flags also give false, so false alone does not prove a link exists.
  return f && (*f & kConnectionRequired);
}

RWMNetworkStatus RWMReachability::networkStatusForFlags(uint32_t flags) {
  if (!(flags & kReachable)) return RWMNotReachable;
  // Tested before the connection bits: reachable, cellular and connection required together still
  // give WWAN.
  if (flags & kIsWWAN) return RWMReachableViaWWAN;
  // Bits 1, 2 and 5 give WiFi, since the connection can come up by itself; adding bit 4 falls
  // through to not reachable.
  if ((flags & (kConnectionOnDemand | kConnectionOnTraffic)) && !(flags & kInterventionRequired))
    return RWMReachableViaWiFi;
  return (flags & kConnectionRequired) ? RWMNotReachable : RWMReachableViaWiFi;
}

RWMNetworkStatus RWMReachability::localWiFiStatusForFlags(uint32_t flags) {
  return ((flags & kReachable) && (flags & kIsDirect)) ? RWMReachableViaWiFi : RWMNotReachable;
}
