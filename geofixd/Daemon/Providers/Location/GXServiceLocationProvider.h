// GXServiceLocationProvider: a bundle location provider whose bundle path
// comes from a service name: the "LocationBundles" folder of the system's
// library directory, the name and the extension "bundle"
// ("/System/Library/LocationBundles/TimeZone.bundle" under the root). Names
// in use: "TimeZone", "Traffic", "MotionCalibration", "CompassCalibration",
// "Routine", "AppSuggestions", "AppSavant".
//
//   auto provider = std::make_unique<GXServiceLocationProvider>("TimeZone", silo);
#pragma once

#include <memory>
#include <string>

#include "geofixd/Daemon/Providers/Location/GXBundleLocationProvider.h"

class GXServiceLocationProvider : public GXBundleLocationProvider {
 public:
  GXServiceLocationProvider(const std::string& serviceName, std::shared_ptr<GXSilo> silo);
  // The bundle path of a service; empty (logged) for an empty name.
  static std::string bundlePathFromServiceName(const std::string& serviceName);
};

namespace GXServiceLocationProvider_Type {
using Client = GXBundleLocationProvider_Type::Client;
}  // namespace GXServiceLocationProvider_Type
