// GXBTAAdapter: the service class that the vendor creates for "GXBTA" (see
// GXBTA for what the service does).
//
// Its silo is the GXDispatchSilo "GXBTASilo", made once. beginService makes
// the adapter's own GXBTA in that silo (GXBTA::instance answers it while it
// runs); endService shuts it down and destroys it there. Every operation
// except getSilo runs in the adapter's silo.
//
//   GXServiceVendor::proxyForService("GXBTA")->syncget(&GXBTAProtocol::syncgetDoSync, block);
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Shared/GXBTA.h"

class GXBTAAdapter : public GXServiceAdapter<GXBTAAdapter, GXNotifierServiceAdapter, GXBTAProtocol> {
 public:
  static constexpr const char* kSiloName = "GXBTASilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXBTA* adaptee() const;
};
