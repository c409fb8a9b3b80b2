// GXClientServiceUsage: which services each client uses and when it started
// and stopped them, the checks that close what a restart left open, and the
// coalesced app-status notification that tells others about it.
//
// Owned by GXClientManager and used only in its silo under its mutex (the
// operations that lock take that mutex; checkServiceStopped requires it).
// Start and stop times are entries of the clients store ("<Service>TimeStarted",
// "<Service>TimeStopped"); a service is active while its start is later than
// its stop. Every change schedules an app-status notification: at most one
// is pending, sent after the coalescing period.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "geofixd/Daemon/Core/GXClientManager.h"

class GXDaemonClient;

class GXClientServiceUsage {
 public:
  using Name = GXClientManager_Type::Name;

  explicit GXClientServiceUsage(GXClientManager& manager) : fManager(manager) {}
  GXClientServiceUsage(const GXClientServiceUsage&) = delete;
  GXClientServiceUsage& operator=(const GXClientServiceUsage&) = delete;

  // The entry keys of a service type; false (asserts) for an unknown type.
  static bool getKeysForServiceType(uint32_t type, const char*& startKey, const char*& stopKey);
  static const char* serviceTypeName(uint32_t type);
  static plat::ValueRef copyTechnologiesForAccuracy(double accuracy);
  // Whether `entry` has `type` running; its start and stop times (kNoTime when absent).
  bool isServiceActive(const GXNameValuePair& entry, uint32_t type, double* start = nullptr, double* stop = nullptr);

  // Usage of a client's services.
  bool setClientServiceActiveAtTime(const Name& name, uint32_t type, bool active, bool force, double time);
  void setClientLocation(const Name& name, const GXClientManager_Type::Location& location);
  void updateClientLocation(const Name& name, GXClientManager_Type::OneShotEventType event);
  void updateClientService(const Name& name, uint32_t type, GXClientManager_Type::OneShotEventType event);
  void markClientServiceUsed(const Name& name, uint32_t type);
  bool isServiceActiveOrRecent(const Name& name, uint32_t type, double interval);
  void setClientRegionActive(const Name& name, int32_t regionType, bool on);
  void setClientSignificantLocationChangeActive(const Name& name, bool on);
  void setClientSignificantLocationVisitActive(const Name& name, bool on);
  void setClientRangingActive(const Name& name, bool on);
  // A session's aggregate location or ranging use changed.
  void updateBackgroundLocationUsage(GXDaemonClient* session, bool include);
  void updateRangingUsage(GXDaemonClient* session, bool include);
  bool mayTakeProcessAssertion(GXDaemonClient* session);
  void onFenceNotification(int32_t notification, const std::string& clientKey, const std::string& regionId);
  void onBTLEFenceNotification(int32_t notification, const std::string& clientKey, const std::string& regionId,
                               int32_t error);

  // Stop checks: what is recorded as running but no longer is gets its stop time.
  void checkLocationStopped(bool resume);
  void checkRegionsStopped();
  void checkSignificantLocationChangeStopped();
  void checkRangeStopped();
  bool checkServiceStopped(const std::string& clientKey, uint32_t type);
  void clearClientRegions(const std::string& clientKey);
  void clearClientSignificantLocationChange(const std::string& clientKey);

  // Clients using location now.
  bool getNonSystemLocationClientKey(std::string& key);
  bool copyNonSystemLocationClients(std::set<std::string>& out);
  bool isKnownClientKey(const std::string& key);
  void forgetLocationClients();

  // App status.
  void scheduleAppStatusEvent();
  void sendAppStatusNotification();
  bool isAppStatusNotificationPending() const { return fAppStatusNotificationPending; }

 private:
  friend class GXClientManager;
  // Launches a client that used background location when the daemon stopped.
  void resumeClient(const std::string& clientKey);
  // setClientServiceActiveAtTime on the entry stored under `clientKey`, which
  // the name made from a stored key need not give back (an extension's
  // identifier names its containing application).
  bool setServiceActiveAtTimeForKey(const std::string& clientKey, const Name& name, uint32_t type, bool active,
                                    bool force, double time);

  GXClientManager& fManager;
  std::set<std::string> fNonSystemLocationClients;
  std::set<std::string> fAppLocationClients;
  bool fAppStatusNotificationPending = false;
};
