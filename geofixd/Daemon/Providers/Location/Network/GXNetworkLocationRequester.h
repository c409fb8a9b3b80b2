// GXNetworkLocationRequester: the link between the network location service
// and the network location server, as an abstract base.
//
// The owner hands it cells and MAC texts (unifiedQuery, query) or a position
// (queryLocation) and gets a tag back; the answers come back through the
// Listener record, every call carrying the request type and tag:
//   responseReceived once per answer (synchronously in the listener's silo),
//   then that answer's item series (each a begin/end pair around its items),
//   then requestFinished once, or locationError/nearbyError once on failure.
// Series, errors and requestFinished are posted to the listener's silo in
// order, so they follow the responseReceived they belong to. A null callback
// drops its event (a series' block still runs).
//
// The base refuses both query kinds; GXNetworkLocationRequesterQLS speaks to
// the server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"
#include "platform/value/Value.h"

class GXSilo;

class GXNetworkLocationRequester {
 public:
  enum RequestType : int32_t {
    kRequestTypeLocation = 0,
    kRequestTypeNearby = 1,
  };

  // The server's answer for one access point.
  struct WifiResponse {
    GXTypeLocation location;
    int32_t score = -1;
    int32_t channel = -1;
    int32_t reach = -1;
    uint32_t infoMask = 0;
  };

  // What an answer's HTTP head told: its fields (a dictionary of texts) and
  // whether the peer that sent them was verified by TLS.
  struct ResponseHeaders {
    plat::ValueRef fields;
    bool peerVerified = false;
  };

  using CellList = std::vector<GXTelephonyService_Type::Cell>;
  using ScdmaCellList = std::vector<GXTelephonyService_Type::ScdmaCell>;
  using CdmaCellList = std::vector<GXTelephonyService_Type::CdmaCell>;
  using LteCellList = std::vector<GXTelephonyService_Type::LteCell>;
  using MacList = std::vector<std::string>;

  struct Listener {
    void* context = nullptr;
    std::shared_ptr<GXSilo> silo;
    void (*cellLocationSeries)(GXNetworkLocationRequester*, bool begin, int32_t type, int32_t tag, void*) = nullptr;
    void (*cellLocation)(GXNetworkLocationRequester*, const GXTelephonyService_Type::Cell&, const GXTypeLocation&,
                         int32_t type, int32_t tag, void*) = nullptr;
    void (*cellLocationUnknown)(GXNetworkLocationRequester*, const GXTelephonyService_Type::Cell&, int32_t type,
                                int32_t tag, void*) = nullptr;
    void (*scdmaCellLocation)(GXNetworkLocationRequester*, const GXTelephonyService_Type::ScdmaCell&,
                              const GXTypeLocation&, int32_t type, int32_t tag, void*) = nullptr;
    void (*scdmaCellLocationUnknown)(GXNetworkLocationRequester*, const GXTelephonyService_Type::ScdmaCell&,
                                     int32_t type, int32_t tag, void*) = nullptr;
    void (*wifiLocationSeries)(GXNetworkLocationRequester*, bool begin, int32_t type, int32_t tag, void*) = nullptr;
    void (*wifiLocation)(GXNetworkLocationRequester*, const std::string& mac, const WifiResponse&, int32_t type,
                         int32_t tag, void*) = nullptr;
    void (*wifiLocationUnknown)(GXNetworkLocationRequester*, const std::string& mac, const WifiResponse&,
                                int32_t type, int32_t tag, void*) = nullptr;
    void (*responseReceived)(GXNetworkLocationRequester*, double roundTripTime, const ResponseHeaders&, int32_t type,
                             int32_t tag, void*) = nullptr;
    void (*locationError)(GXNetworkLocationRequester*, int32_t type, int32_t tag, void*) = nullptr;
    void (*nearbyError)(GXNetworkLocationRequester*, int32_t type, int32_t tag, void*) = nullptr;
    void (*requestFinished)(GXNetworkLocationRequester*, int32_t type, int32_t tag, void*) = nullptr;
    void (*cdmaCellLocation)(GXNetworkLocationRequester*, const GXTelephonyService_Type::CdmaCell&,
                             const GXTypeLocation&, int32_t type, int32_t tag, void*) = nullptr;
    void (*cdmaCellLocationUnknown)(GXNetworkLocationRequester*, const GXTelephonyService_Type::CdmaCell&,
                                    int32_t type, int32_t tag, void*) = nullptr;
    void (*lteCellLocation)(GXNetworkLocationRequester*, const GXTelephonyService_Type::LteCell&,
                            const GXTypeLocation&, int32_t type, int32_t tag, void*) = nullptr;
    void (*lteCellLocationUnknown)(GXNetworkLocationRequester*, const GXTelephonyService_Type::LteCell&,
                                   int32_t type, int32_t tag, void*) = nullptr;
  };

  explicit GXNetworkLocationRequester(const Listener& listener);
  virtual ~GXNetworkLocationRequester();
  GXNetworkLocationRequester(const GXNetworkLocationRequester&) = delete;
  GXNetworkLocationRequester& operator=(const GXNetworkLocationRequester&) = delete;

  // unifiedQuery with no TD-SCDMA, CDMA or LTE cells.
  virtual int32_t query(const CellList& cells, const MacList& macs, int32_t timeout);
  // Refuses: "Unimplemented CDMA NetworkLocationRequester", tag 0.
  virtual int32_t unifiedQuery(const CellList& cells, const ScdmaCellList& scdmaCells, const CdmaCellList& cdmaCells,
                               const LteCellList& lteCells, const MacList& macs, int32_t timeout);
  // Refuses: "nearby data query not supported", -1.
  virtual int32_t queryLocation(const GXTypeLocation& location, int32_t timeout, int32_t radioAccessTechnology);

  // Forwarding to the listener (see the header comment).
  virtual void onCellLocationSeries(int32_t type, int32_t tag, std::function<void()> block);
  virtual void onCellLocation(const GXTelephonyService_Type::Cell& cell, const GXTypeLocation& location, int32_t type,
                              int32_t tag);
  virtual void onCellLocationUnknown(const GXTelephonyService_Type::Cell& cell, int32_t type, int32_t tag);
  virtual void onCdmaCellLocation(const GXTelephonyService_Type::CdmaCell& cell, const GXTypeLocation& location,
                                  int32_t type, int32_t tag);
  virtual void onCdmaCellLocationUnknown(const GXTelephonyService_Type::CdmaCell& cell, int32_t type, int32_t tag);
  virtual void onLteCellLocation(const GXTelephonyService_Type::LteCell& cell, const GXTypeLocation& location,
                                 int32_t type, int32_t tag);
  virtual void onLteCellLocationUnknown(const GXTelephonyService_Type::LteCell& cell, int32_t type, int32_t tag);
  virtual void onScdmaCellLocation(const GXTelephonyService_Type::ScdmaCell& cell, const GXTypeLocation& location,
                                   int32_t type, int32_t tag);
  virtual void onScdmaCellLocationUnknown(const GXTelephonyService_Type::ScdmaCell& cell, int32_t type, int32_t tag);
  virtual void onWifiLocationSeries(int32_t type, int32_t tag, std::function<void()> block);
  virtual void onWifiLocation(const std::string& mac, const WifiResponse& response, int32_t type, int32_t tag);
  virtual void onWifiLocationUnknown(const std::string& mac, const WifiResponse& response, int32_t type, int32_t tag);
  virtual void onResponse(double roundTripTime, const ResponseHeaders& headers, int32_t type, int32_t tag);
  virtual void onLocationError(int32_t type, int32_t tag);
  virtual void onNearbyError(int32_t type, int32_t tag);
  virtual void onFinished(int32_t type, int32_t tag);

  const Listener& listener() const { return fListener; }

  // Set by the owner before a query and reset after it.
  int32_t fNumberOfSurroundingCells = 0;
  int32_t fNumberOfSurroundingWifis = 0;

 protected:
  // Runs in the listener's silo: at once when already there, else queued
  // (async) or waited for (sync).
  void postToListener(std::function<void()> task);
  void runInListener(const std::function<void()>& task);

  const CellList fEmptyCells;
  const ScdmaCellList fEmptyScdmaCells;
  const CdmaCellList fEmptyCdmaCells;
  const LteCellList fEmptyLteCells;
  const MacList fEmptyMacs;
  Listener fListener;

 private:
  // What is still queued in the listener's silo when the requester goes (its
  // owner retired) finds it gone and is dropped.
  GXWeakFactory<GXNetworkLocationRequester> fWeak{this, fListener.silo};  // last member
};
