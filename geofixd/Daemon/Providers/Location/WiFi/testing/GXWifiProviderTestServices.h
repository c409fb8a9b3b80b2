// What the programs that run the Wi-Fi location provider through the vendor
// share: the service classes they vend (for a test's GXTestServiceTable), the
// radio's recording, and starting the provider.
#pragma once

#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXNetworkProviderTestServices.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/value/Value.h"

inline void registerWifiProviderServiceClasses() {
  registerNetworkProviderServiceClasses();
  GXIntersiloServiceClass::registerClass<GXWifiLocationProviderAdapter>("GXWifiLocationProviderAdapter");
}

// Seen just now, in the network "box".
inline plat::ValueRef recordedNetwork(const char* mac, int channel, int rssi) {
  using V = plat::Value;
  return V::dictionary({{"BSSID", V::string(mac)}, {"SSID_STR", V::string("box")}, {"CHANNEL", V::int32(channel)},
                        {"RSSI", V::int32(rssi)}, {"AGE", V::int32(0)}});
}

// A powered radio on en0 whose one scan, at time 0, saw these networks.
inline void writeOneScanRecording(const std::string& path, const std::vector<plat::ValueRef>& networks) {
  using V = plat::Value;
  GXTestWritePlist(path, V::dictionary({{"Interface", V::string("en0")},
                                        {"Power", V::boolean(true)},
                                        {"Scans", V::array({V::dictionary({{"Time", V::int32(0)},
                                                                           {"Networks", V::array(networks)}})})}}));
}

// The services the provider listens to, the Wi-Fi service and the provider.
inline void startWifiProvider() {
  ASSERT_NE(GXDaemonStatusAdapter::getSilo(), nullptr);
  ASSERT_NE(GXClientManagerAdapter::getSilo(), nullptr);
  ASSERT_TRUE(GXWifiLocationProviderAdapter::isSupported());
  ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXWifiService"));
  ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning(GXWifiLocationProvider::kServiceName));
}
