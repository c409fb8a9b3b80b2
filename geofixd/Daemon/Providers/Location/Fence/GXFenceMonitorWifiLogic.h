// GXFenceMonitorWifiLogic: turns the monitored fences into the background
// scanner's entry and exit networks: nearby fences combined, each combined
// fence calculated, the group step under one budget, then the maps written
// out as Wi-Fi service records (MAC text and channel only), ordered by MAC
// text. Locally administered exit networks are left out but counted toward
// the maximum; entry networks are 2.4 GHz only and none are given once the
// exit map filled the maximum. A false group result asks for continuous
// monitoring; a combined fence without usable access points gets a
// download request for its own fence part.
//
// Stateless; runs in the caller's silo inside one call (the download request
// callback too).
//
//   bool continuous = false;
//   GXFenceMonitorWifiLogic::calculateAPsForFences(service, fences, association, here, entry, exit, visible,
//                                                  180, continuous, [&](const Fence& f) { download(f); });
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Shared/GXWifiService_Type.h"

class GXWifiAccessPointLocationService;

class GXFenceMonitorWifiLogic {
 public:
  // Fence -> watched for an entry (true) or an exit (false).
  using MonitoredFences = std::map<GXFenceManager_Type::Fence, bool>;
  using DownloadRequest = std::function<void(const GXFenceManager_Type::Fence&)>;

  static void calculateAPsForFences(GXWifiAccessPointLocationService& service, const MonitoredFences& fences,
                                    const GXWifiService_Type::AssociationState& association,
                                    const GXTypeLocation& location,
                                    std::vector<GXWifiService_Type::AccessPoint>& entryNetworks,
                                    std::vector<GXWifiService_Type::AccessPoint>& exitNetworks,
                                    const std::vector<GXWifiService_Type::AccessPoint>& visible, double maximum,
                                    bool& isContinuousMonitoringNeeded, const DownloadRequest& downloadRequest);
};
