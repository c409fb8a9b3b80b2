#include "geofixd/Daemon/Providers/Location/GXServiceLocationProvider.h"

#include "geofixd/Shared/GXLogInterface.h"
#include "platform/paths/Paths.h"

GXServiceLocationProvider::GXServiceLocationProvider(const std::string& serviceName, std::shared_ptr<GXSilo> silo)
    : GXBundleLocationProvider(serviceName.c_str(), std::move(silo), "", bundlePathFromServiceName(serviceName)) {}

std::string GXServiceLocationProvider::bundlePathFromServiceName(const std::string& serviceName) {
  if (serviceName.empty()) {
    GXLOG_ERROR("attempting to create service location provider with NULL service name");
    return "";
  }
  return plat::paths::map("/System/Library/LocationBundles/" + serviceName + ".bundle");
}
