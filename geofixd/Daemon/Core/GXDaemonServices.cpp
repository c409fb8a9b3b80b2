/*
 * Holds the daemon's service tables: one function fills the intersilo class registry, and two
 * return fixed lists of service names. Classes are registered under their adapter class names,
 * while the lists use plain service names, as in "GXClientManagerAdapter" against
 * "GXClientManager". Registration has to come before the vendor is asked for a service; the
 * routines benchmark, for example, registers first and then has the vendor run "GXClientManager".
 * The lists are only data: nothing here starts or stops a service, and no code ties a list entry
 * to a registered class.
 */
#include "geofixd/Daemon/Core/GXDaemonServices.h"

#include "geofixd/Daemon/Core/GXAppMonitorAdapter.h"
#include "geofixd/Daemon/Core/GXApplicationLifecycleManager.h"
#include "geofixd/Daemon/Core/GXApplicationLifecycleManagerAdapter.h"
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Providers/Location/Emergency/GXEmergencyControllerAdapter.h"
#include "geofixd/Daemon/Providers/Location/GXRoutineMonitorAdapter.h"
#include "geofixd/Daemon/Core/GXStatusBarIconManager.h"
#include "geofixd/Daemon/Core/GXStatusBarIconManagerAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProviderAdapter.h"
#include "geofixd/Daemon/Providers/Location/Cell/GXUnifiedCellLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManagerAdapter.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsController_Type.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentProviderAdapter.h"
#include "geofixd/Daemon/Providers/Location/GPS/QMI/GXQmiPdsManager.h"
#include "geofixd/Daemon/Providers/Location/GXFilteredLocationControllerAdapter.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXSimulatedLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/GXSimulationController.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProviderAdapter.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerAdapter.h"
#include "geofixd/Daemon/Providers/Location/TimeZone/GXTimeZoneManagerAdapter.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateAdapter.h"
#include "geofixd/Daemon/Providers/Motion/Companion/GXCompanionNotifier.h"
#include "geofixd/Daemon/Providers/Motion/FitnessTracking/GXFitnessTrackingNotifierAdapter.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionStateMediatorAdapter.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerAlarmManagerAdapter.h"
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifierAdapter.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifierAdapter.h"
#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryTimerNotifierAdapter.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountNotifierAdapter.h"
#include "geofixd/Daemon/Providers/Motion/VehicleConnection/GXVehicleConnectionNotifierAdapter.h"
#include "geofixd/Daemon/Utilities/GXTimeManagerAdapter.h"
#include "geofixd/Shared/GXBTAAdapter.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCarrierSettings.h"
#include "geofixd/Shared/GXDataProtectionManagerAdapter.h"
#include "geofixd/Shared/GXOperatorSettings.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/GXWifiService.h"

// Binds each adapter type to a string, one call per class. The compiler checks the type but not
// the string, so a misspelt name still builds and shows up only when something looks the class up;
// keep the two identical. The routines benchmark calls this from a namespace-scope initialiser,
// before main, so nothing added here may depend on globals of other source files having been
// constructed already.
void GXDaemonServices::registerClasses() {
  using C = GXIntersiloServiceClass;
  // Every class the daemon vends, by the name the vendor resolves (and
  // "GXKernoteNotifierAdapter", which the vendor registers itself).
  C::registerClass<GXAppMonitorAdapter>("GXAppMonitorAdapter");
  C::registerClass<GXApplicationLifecycleManagerAdapter>("GXApplicationLifecycleManagerAdapter");
  C::registerClass<GXAutopauseProviderAdapter>("GXAutopauseProviderAdapter");
  C::registerClass<GXBTAAdapter>("GXBTAAdapter");
  C::registerClass<GXBluetoothServiceAdapter>("GXBluetoothServiceAdapter");
  C::registerClass<GXCarrierSettingsAdapter>("GXCarrierSettingsAdapter");
  // The one class in this table registered without the "Adapter" suffix; its string still equals
  // its type name, like the others.
  C::registerClass<GXClientAuthorizationCache>("GXClientAuthorizationCache");
  C::registerClass<GXClientManagerAdapter>("GXClientManagerAdapter");
  C::registerClass<GXCompanionNotifierAdapter>("GXCompanionNotifierAdapter");
  C::registerClass<GXDaemonStatusAdapter>("GXDaemonStatusAdapter");
  C::registerClass<GXDataProtectionManagerAdapter>("GXDataProtectionManagerAdapter");
  C::registerClass<GXFenceManagerAdapter>("GXFenceManagerAdapter");
  C::registerClass<GXFitnessTrackingNotifierAdapter>("GXFitnessTrackingNotifierAdapter");
  C::registerClass<GXFilteredLocationControllerAdapter>("GXFilteredLocationControllerAdapter");
  // No header above is named after this adapter, so it arrives through another include. The same
  // holds for several more, such as the carrier settings, telephony and Wi-Fi service adapters. An
  // include that seems to serve only a service class may therefore be what makes a line here
  // compile.
  C::registerClass<GXGpsControllerAdapter>("GXGpsControllerAdapter");
  C::registerClass<GXLocationControllerAdapter>("GXLocationControllerAdapter");
  C::registerClass<GXMotionStateMediatorAdapter>("GXMotionStateMediatorAdapter");
  C::registerClass<GXMotionStateAdapter>("GXMotionStateAdapter");
  C::registerClass<GXNetworkLocationProviderAdapter>("GXNetworkLocationProviderAdapter");
  C::registerClass<GXOdometerAlarmManagerAdapter>("GXOdometerAlarmManagerAdapter");
  C::registerClass<GXOdometerNotifierAdapter>("GXOdometerNotifierAdapter");
  C::registerClass<GXOnBodyNotifierAdapter>("GXOnBodyNotifierAdapter");
  C::registerClass<GXOperatorSettingsAdapter>("GXOperatorSettingsAdapter");
  C::registerClass<GXEmergencyControllerAdapter>("GXEmergencyControllerAdapter");
  C::registerClass<GXQmiPdsManagerAdapter>("GXQmiPdsManagerAdapter");
  C::registerClass<GXRoutineMonitorAdapter>("GXRoutineMonitorAdapter");
  C::registerClass<GXSedentaryTimerNotifierAdapter>("GXSedentaryTimerNotifierAdapter");
  C::registerClass<GXSignalEnvironmentProviderAdapter>("GXSignalEnvironmentProviderAdapter");
  C::registerClass<GXSimulatedLocationProviderAdapter>("GXSimulatedLocationProviderAdapter");
  C::registerClass<GXSimulationControllerAdapter>("GXSimulationControllerAdapter");
  C::registerClass<GXStepCountNotifierAdapter>("GXStepCountNotifierAdapter");
  C::registerClass<GXStatusBarIconManagerAdapter>("GXStatusBarIconManagerAdapter");
  C::registerClass<GXTelephonyServiceAdapter>("GXTelephonyServiceAdapter");
  C::registerClass<GXTilesManagerAdapter>("GXTilesManagerAdapter");
  C::registerClass<GXTimeManagerAdapter>("GXTimeManagerAdapter");
  C::registerClass<GXTimeZoneManagerAdapter>("GXTimeZoneManagerAdapter");
  C::registerClass<GXVehicleConnectionNotifierAdapter>("GXVehicleConnectionNotifierAdapter");
  C::registerClass<GXUnifiedCellLocationProviderAdapter>("GXUnifiedCellLocationProviderAdapter");
  C::registerClass<GXWifiLocationProviderAdapter>("GXWifiLocationProviderAdapter");
  C::registerClass<GXWifiServiceAdapter>("GXWifiServiceAdapter");
}

// Returns the same list on every call, by reference and without copying. Entries are service names
// without the "Adapter" suffix. The list is kept apart from the registrations above: adding a name
// here registers no class, and registering a class adds no name, so a new service may need an edit
// in both places.
const std::vector<std::string>& GXDaemonServices::startedNames() {
  // Allocated once and never deleted, so the list outlives static destruction and can still be
  // read by code running while the process exits. The static reference is initialised on the first
  // call, and the language makes that safe when several threads arrive together.
  static const std::vector<std::string>& names = *new std::vector<std::string>{
      "GXLocationController",     "GXFilteredLocationController", "GXCompassDaemonClientNotifier",
      "GXTimeZoneManager",        "GXApplicationLifecycleManager", "GXFenceManager",
      "GXStatusBarIconManager",   "GXCompassDatabaseDaemon",      "GXGyroCalibrationDatabaseLocalBase",
      "GXPressureCalibrationDatabase", "GXFitnessTrackingNotifier", "GXStepCountNotifier",
      "GXMotionState",            "GXOnBodyNotifier",             "GXMotionStateMediator",
      "GXKestrelmetryNotifier",   "GXSorrelNotifier",             "MVStrideCalibrator",
      "GXCompanionNotifier",      "GXSedentaryTimerNotifier",     "GXActivityLogger",
      "GXVehicleConnectionNotifier", "GXSensorRecorderNotifier",  "GXMotionSyncStore",
      "GXSimulationController",   "GXClientManager",              "GXTilesManager",
      "GXRoutineMonitor",         "GXDaemonTracer",               "GXSignificantVisitManager",
      "GXSuggestedActionManager", "GXLocationStreamer",
      // The radio services, for their users that reach them by name.
      "GXTelephonyService",       "GXWifiService"};
  // The reference stays valid for the life of the process, so callers may hold it, or pointers to
  // its strings, without copying.
  return names;
}

// A separate list, not the reverse or a subset of startedNames, so a change to one does not carry
// over to the other. Of its 26 names, 21 are also in startedNames; the other five, "GXTimeManager"
// and "GXOdometerNotifier" among them, are only here. In the other direction, 13 started names,
// such as "GXLocationController", "GXFenceManager" and "GXClientManager", do not appear here.
const std::vector<std::string>& GXDaemonServices::retiredNames() {
  // Allocated once and left undeleted, as in startedNames, which matters if the list is read late
  // in the process's life. The sequence is its own too: the telephony and Wi-Fi services open this
  // list but close the other. The vector keeps the order written here, so sorting the entries
  // would change what a caller walking the list sees.
  static const std::vector<std::string>& names = *new std::vector<std::string>{
      "GXTelephonyService",       "GXWifiService",             "GXCompassDaemonClientNotifier",
      "GXGeomagneticModelProviderDaemon", "GXGyroCalibrationDatabaseLocalBase", "GXPressureCalibrationDatabase",
      "GXOnBodyNotifier",         "GXMotionState",             "GXStepCountNotifier",       "GXOdometerNotifier",
      "GXMotionStateMediator",    "GXKestrelmetryNotifier",    "GXSorrelNotifier",
      "MVStrideCalibrator",       "GXCompanionNotifier",       "GXSedentaryTimerNotifier",
      "GXMotionSyncStore",        "GXFitnessTrackingNotifier", "GXTimeManager",
      "GXTimeZoneManager",        "GXCarrierSettings",         "GXKernoteNotifier",
      "GXRoutineMonitor",         "GXSignificantVisitManager", "GXSuggestedActionManager",
      "GXLocationStreamer"};
  // Handed out as const, so callers cannot add or remove names at run time; a change to the set
  // has to be made in the initialiser above.
  return names;
}
