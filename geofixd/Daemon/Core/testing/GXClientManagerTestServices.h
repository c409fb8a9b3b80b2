// The service classes a test of the client manager vends: the manager and the
// services it and its sessions listen to or ask (for a test's GXTestServiceTable).
#pragma once

#include "geofixd/Daemon/Core/GXAppMonitorAdapter.h"
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProviderAdapter.h"
#include "geofixd/Daemon/Providers/Location/GXFilteredLocationControllerAdapter.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateAdapter.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionStateMediatorAdapter.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCarrierSettings.h"
#include "geofixd/Shared/GXDataProtectionManagerAdapter.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/GXWifiService.h"

// Registers the classes a client manager test vends, each under a string equal to its class name.
// GXSessionTest.h passes this function's address to GXTestServiceTable, so the signature has to
// stay free of parameters and of a result.
inline void registerClientManagerServiceClasses() {
  using C = GXIntersiloServiceClass;
  C::registerClass<GXAppMonitorAdapter>("GXAppMonitorAdapter");
  C::registerClass<GXAutopauseProviderAdapter>("GXAutopauseProviderAdapter");
  C::registerClass<GXBluetoothServiceAdapter>("GXBluetoothServiceAdapter");
  C::registerClass<GXCarrierSettingsAdapter>("GXCarrierSettingsAdapter");
  // The one entry without an Adapter suffix: the class itself is registered, so its string must
  // not be given the suffix to match the rest.
  C::registerClass<GXClientAuthorizationCache>("GXClientAuthorizationCache");
  // The session fixture asks the vendor for "GXClientManager", without the suffix, and takes its
  // silo from this adapter. A test that needs the manager to be unavailable registers
  // GXUnsupportedClientManagerAdapter under this same string instead.
  C::registerClass<GXClientManagerAdapter>("GXClientManagerAdapter");
  C::registerClass<GXDaemonStatusAdapter>("GXDaemonStatusAdapter");
  C::registerClass<GXDataProtectionManagerAdapter>("GXDataProtectionManagerAdapter");
  C::registerClass<GXFilteredLocationControllerAdapter>("GXFilteredLocationControllerAdapter");
  // The location controller subscribes to the manager by name, so a session test has to use the
  // vended manager for both to meet.
  C::registerClass<GXLocationControllerAdapter>("GXLocationControllerAdapter");
  // The motion services a session subscribes to or asks.
  C::registerClass<GXMotionStateAdapter>("GXMotionStateAdapter");
  C::registerClass<GXMotionStateMediatorAdapter>("GXMotionStateMediatorAdapter");
  C::registerClass<GXTelephonyServiceAdapter>("GXTelephonyServiceAdapter");
  C::registerClass<GXWifiServiceAdapter>("GXWifiServiceAdapter");
}
