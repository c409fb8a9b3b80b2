// GXDaemonStatusAdapter: the vended service "GXDaemonStatus" in the silo
// "GXDaemonStatusSilo", in front of the process's one GXDaemonStatus.
//
// Contract: every operation runs in the adapter's silo (the vendor and the
// proxies see to it). beginService makes the adapter's own GXDaemonStatus
// (GXDaemonStatus::instance answers it while it runs) and stops the process
// when that leaves the adapter without a notifier; endService shuts it down
// and destroys it in the silo.
// The fetch operations reply in the caller's silo; the battery and tethering
// answers come from the remembered notifications, not the service's fields.
//
//   auto proxy = GXServiceVendor::proxyForServiceForClient("GXDaemonStatus", "GXMyService");
//   proxy->async(&GXDaemonStatusProtocol::fetchReachabilityWithReply,
//                std::function<void(int)>([](int reachability) { ... }));
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"

class GXDaemonStatusAdapter
    : public GXServiceAdapter<GXDaemonStatusAdapter, GXNotifierServiceAdapter, GXDaemonStatusProtocol> {
 public:
  // "GXDaemonStatusSilo", made once on first use.
  static constexpr const char* kSiloName = "GXDaemonStatusSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  // The attached notifier, or null.
  GXDaemonStatus* adaptee() const;

  void fetchIsAirplaneModeEnabledWithReply(std::function<void(bool)> reply) override;
  void fetchReachabilityWithReply(std::function<void(int)> reply) override;
  // false while no Battery data is remembered.
  void fetchIsBatteryConnectedWithReply(std::function<void(bool)> reply) override;
  // 0 while no WirelessModem count is remembered.
  void fetchWirelessModemClientCountWithReply(std::function<void(int)> reply) override;
};
