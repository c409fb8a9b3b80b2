// GXDataProtectionManagerAdapter: the service class that the vendor creates
// for "GXDataProtectionManager" (see GXDataProtectionManager for what the
// service does).
//
// Its silo is the GXDispatchSilo "GXDataProtectionManagerSilo", made once.
// beginService makes the process's one manager (first call only) and attaches
// it; endService shuts the notifier down. Every operation except getSilo runs
// in the adapter's silo.
//
//   GXServiceVendor::proxyForService("GXDataProtectionManager")
//       ->async(&GXDataProtectionManagerProtocol::postDataAvailability);
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Shared/GXDataProtectionManager.h"

class GXDataProtectionManagerAdapter
    : public GXServiceAdapter<GXDataProtectionManagerAdapter, GXNotifierServiceAdapter,
                              GXDataProtectionManagerProtocol> {
 public:
  static constexpr const char* kSiloName = "GXDataProtectionManagerSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXDataProtectionManager* adaptee() const;

  void fetchDataAvailabilityWithReply(std::function<void(GXDataProtectionManager_Type::DataAvailability)> reply) override;
  void postDataAvailability() override;
};
