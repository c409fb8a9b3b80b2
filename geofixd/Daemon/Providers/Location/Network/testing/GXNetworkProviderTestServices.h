// The service classes a test vends to run the network location provider: the
// client manager's, the companion notifier the provider listens to, and the
// provider itself (for a test's GXTestServiceTable; a test that needs more
// registers them after these).
#pragma once

#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProviderAdapter.h"
#include "geofixd/Daemon/Providers/Motion/Companion/GXCompanionNotifier.h"

inline void registerNetworkProviderServiceClasses() {
  registerClientManagerServiceClasses();
  GXIntersiloServiceClass::registerClass<GXCompanionNotifierAdapter>("GXCompanionNotifierAdapter");
  GXIntersiloServiceClass::registerClass<GXNetworkLocationProviderAdapter>("GXNetworkLocationProviderAdapter");
}
