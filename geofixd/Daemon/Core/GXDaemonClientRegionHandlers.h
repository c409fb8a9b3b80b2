// GXDaemonClientRegionHandlers: the session's region monitoring, region
// state and ranging requests.
//
// Owned by its GXDaemonClient; the handlers run on the manager's silo under
// the session lock. They decode and check the region, decide whether the
// client may act for another application (circular and beacon regions need
// "com.zarvo.geofixd.region_proxy_service"; ranging for another is always
// refused) and hand a copy of the region to its manager asynchronously, in
// the manager's silo: circular regions to the fence manager, beacon regions
// to the beacon fence manager. A manager that is not vended drops the call.
// The answers come back through the managers' notifications. Ranged regions
// live here and are replaced as a whole by every ranging message.
//
// Where the fence manager runs, the session follows it through its fence
// client, registered under the session's client key (again at every rename):
// only fences the client owns are turned into region messages.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXBTLEBeaconRegion_Type.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager.h"
#include "geofixd/Shared/GXDaemonStats_Type.h"

class GXDaemonClientRegionHandlers {
 public:
  using MessageRef = GXDaemonClient::MessageRef;
  using Region = GXBTLEBeaconRegion_Type::Region;
  using MonitoredRegion = GXBTLEBeaconRegion_Type::MonitoredRegion;
  using RangedRegions = std::map<Region, std::set<MonitoredRegion>>;

  explicit GXDaemonClientRegionHandlers(GXDaemonClient& session);
  ~GXDaemonClientRegionHandlers();
  GXDaemonClientRegionHandlers(const GXDaemonClientRegionHandlers&) = delete;
  GXDaemonClientRegionHandlers& operator=(const GXDaemonClientRegionHandlers&) = delete;

  void handleMessageRegionMonitoring(const MessageRef& message);
  void handleRequestRegionMonitoring(bool subscribe, const GXNameValuePair& info);
  void handleMessageRegionState(const MessageRef& message);
  void handleMessageRanging(const MessageRef& message);
  void handleRequestRanging(bool subscribe, const GXNameValuePair& info);

  // The client's circular region as it travels (always succeeds).
  static void circularRegionToNvp(const GXFenceManager_Type::Fence& fence, GXNameValuePair& payload);
  // The client's beacon region as it travels (always succeeds).
  static void beaconRegionToNvp(const MonitoredRegion& region, GXNameValuePair& payload);
  // Every client region of `regions`, map order then set order.
  static std::vector<MonitoredRegion> collectRangedRegions(const RangedRegions& regions);
  // The regions of `added` that `current` does not hold.
  static std::vector<MonitoredRegion> collectAddedRangedRegions(const RangedRegions& current,
                                                                const RangedRegions& added);

  const RangedRegions& rangedRegions() const { return fRangedRegions; }
  // One ranging error (denied) for each ranged client region: its ranging
  // has stopped.
  void sendRangingErrors_nl();
  bool hasCircularRegionRequest() const { return fHasCircularRegionRequest; }
  const GXDaemonStats_Type::LocationMonitorSession& locationMonitorSession() const { return fMonitorSession; }
  // Ends the monitoring metric when it is active (the session's end).
  void endLocationMonitorSession_nl();

  // Registers the fence client anew under the session's current client key.
  void followClientKey_nl();
  // Drops the fence client (the session's end).
  void dropFenceClient_nl();
  // A notification of the fence manager, in the session's silo.
  void onFenceNotification(const GXFenceManager_Type::Notification& notification,
                           const GXFenceManager_Type::NotificationData& data);

 private:
  // What steps 1 to 4 of every region request read.
  struct Common {
    int type = -1;
    std::string identifier;
    std::string onBehalfOf;
    bool entry = false;
    bool exit = false;
    bool conservative = false;
  };
  // False (logged) when a key is missing or the proxy right is lacking.
  bool readCommon_nl(const GXNameValuePair& info, bool readSubscribe, Common& common);
  bool readBeacon_nl(const GXNameValuePair& info, const Common& common, MonitoredRegion& region);
  bool readCircular_nl(const GXNameValuePair& info, const Common& common, GXFenceManager::Fence& fence);
  void sendRangingError_nl(const MonitoredRegion& region);
  void finalStep_nl(const char* messageName, bool subscribe, int technology);

  GXDaemonClient& fSession;
  // Whether the fence manager runs on this device, as when the session was made.
  const bool fFenceManagerSupported;
  bool fHasCircularRegionRequest = false;
  RangedRegions fRangedRegions;
  GXDaemonStats_Type::LocationMonitorSession fMonitorSession;
  std::unique_ptr<GXFenceManager_Type::Client> fFenceClient;
};
