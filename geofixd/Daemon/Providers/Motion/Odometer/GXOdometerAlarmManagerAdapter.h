// GXOdometerAlarmManagerAdapter: the service class the vendor creates on
// demand for "GXOdometerAlarmManager", in "GXOdometerAlarmManagerSilo". The
// silo exists, and the service is enabled, only where the device's row
// supports the odometer (GXPlatformInfo::supportsOdometer). beginService
// makes the manager (GXOdometerAlarmManager.h), endService destroys it.
// Alarms reach it through GXOdometerAlarmManagerProtocol; its clients' side
// has no operations (the plain client protocol).
#pragma once

#include <memory>

#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"

class GXOdometerAlarm;
class GXOdometerAlarmManager;

class GXOdometerAlarmManagerProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  virtual void addAlarm(std::shared_ptr<GXOdometerAlarm> alarm) = 0;
  virtual void removeAlarm(std::shared_ptr<GXOdometerAlarm> alarm) = 0;
  static const GXIntersiloProtocol& protocol();
};

class GXOdometerAlarmManagerAdapter : public GXIntersiloService, public virtual GXOdometerAlarmManagerProtocol {
 public:
  static constexpr const char* kServiceName = "GXOdometerAlarmManager";
  static constexpr const char* kSiloName = "GXOdometerAlarmManagerSilo";

  GXOdometerAlarmManagerAdapter();
  ~GXOdometerAlarmManagerAdapter() override;

  static bool isSupported();
  // Made once, and only where the odometer is supported (none otherwise).
  static std::shared_ptr<GXSilo> getSilo();
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  GXOdometerAlarmManager* manager() const { return fManager.get(); }

  void addAlarm(std::shared_ptr<GXOdometerAlarm> alarm) override;
  void removeAlarm(std::shared_ptr<GXOdometerAlarm> alarm) override;

 private:
  std::unique_ptr<GXOdometerAlarmManager> fManager;
};
