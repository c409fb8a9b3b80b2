/*
 * Turns reachability flags into a network type and announces changes. The constructor takes the
 * current type before setting the callback, so the starting state is stored without a
 * notification; later reports go through noteNetworkType().
 */
#include "platform/store/StoreNetworkObserver.h"

#include "platform/netlink/NetworkReachability.h"
#include "platform/notify/LocalNotificationCenter.h"

namespace plat {

StoreNetworkObserver& StoreNetworkObserver::shared() {
  static StoreNetworkObserver& observer = *new StoreNetworkObserver();
  return observer;
}

int StoreNetworkObserver::networkTypeForFlags(uint32_t flags) {
  if (!(flags & NetworkReachability::kReachable)) return kNone;
  // The cellular flag counts only once the network is reachable.
  return (flags & NetworkReachability::kIsWWAN) ? kCellular : kBroad;
}

StoreNetworkObserver::StoreNetworkObserver() : monitor_(NetworkReachability::create()) {
  if (!monitor_) return;
  if (auto flags = monitor_->currentFlags()) networkType_ = networkTypeForFlags(*flags);
  monitor_->setCallback([this](uint32_t flags) { noteNetworkType(networkTypeForFlags(flags)); });
  if (!monitor_->schedule()) monitor_.reset();
}

void StoreNetworkObserver::noteNetworkType(int type) {
  // The exchange stores and compares in one atomic step, so a repeated report of the same type
  // posts nothing.
  if (networkType_.exchange(type) == type) return;
  auto info = Value::dictionary();
  info->setEntry("networkType", Value::int64(type));
  LocalNotificationCenter::shared().post(kNetworkTypeChangedNotification, info);
}

}  // namespace plat
