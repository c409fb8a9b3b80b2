// GXRecordingProcessScanResultsExternal: scan-result processing's services
// for unit tests: answers what the test sets (association, query tags) and
// records every tile download and query it is asked for.
//
//   GXRecordingProcessScanResultsExternal external;
//   external.nextTag = 7;
//   processing.processScanResults(...);
//   EXPECT_EQ(external.queries.size(), 1u);
#pragma once

#include <vector>

#include "geofixd/Daemon/Providers/Location/WiFi/GXIProcessScanResultsExternal.h"

class GXRecordingProcessScanResultsExternal : public GXIProcessScanResultsExternal {
 public:
  struct TileRequest {
    GXTileFileDownloadDetails details;
    double latitude;
    double longitude;
  };
  struct Query {
    std::vector<GXWifiAccessPoint> accessPoints;
    bool useCache;
    bool queryNearbys;
  };

  std::pair<bool, GXWifiService_Type::AccessPoint> getAssociatedAccessPoint() override {
    ++associationCalls;
    return {associated, associatedAp};
  }
  void requestTileDownload(const GXTileFileDownloadDetails& details, double latitude, double longitude) override {
    tileRequests.push_back({details, latitude, longitude});
  }
  int32_t queryAccessPointLocations(const std::vector<GXWifiAccessPoint>& accessPoints, bool useCache,
                                    bool queryNearbys) override {
    queries.push_back({accessPoints, useCache, queryNearbys});
    return nextTag;
  }

  bool associated = false;
  GXWifiService_Type::AccessPoint associatedAp;
  int32_t nextTag = 1;
  int associationCalls = 0;
  std::vector<TileRequest> tileRequests;
  std::vector<Query> queries;
};
