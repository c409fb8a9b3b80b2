#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationRequester.h"

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

GXNetworkLocationRequester::GXNetworkLocationRequester(const Listener& listener) : fListener(listener) {}

GXNetworkLocationRequester::~GXNetworkLocationRequester() = default;

int32_t GXNetworkLocationRequester::query(const CellList& cells, const MacList& macs, int32_t timeout) {
  return unifiedQuery(cells, fEmptyScdmaCells, fEmptyCdmaCells, fEmptyLteCells, macs, timeout);
}

int32_t GXNetworkLocationRequester::unifiedQuery(const CellList&, const ScdmaCellList&, const CdmaCellList&,
                                                 const LteCellList&, const MacList&, int32_t) {
  GXLOG_ERROR("Unimplemented CDMA NetworkLocationRequester\n");
  return 0;
}

int32_t GXNetworkLocationRequester::queryLocation(const GXTypeLocation&, int32_t, int32_t) {
  GXLOG_ERROR("nearby data query not supported\n");
  return -1;
}

void GXNetworkLocationRequester::postToListener(std::function<void()> task) {
  GXASSERT(fListener.silo != nullptr);
  fListener.silo->async([weak = fWeak.weak(), task = std::move(task)] {
    if (weak.get() != nullptr) task();
  });
}

void GXNetworkLocationRequester::runInListener(const std::function<void()>& task) {
  GXASSERT(fListener.silo != nullptr);
  if (fListener.silo->isInside()) {
    task();
  } else {
    fListener.silo->sync(task);
  }
}

namespace {

template <typename Callback>
std::function<void()> series(GXNetworkLocationRequester* self, Callback callback, void* context, int32_t type,
                             int32_t tag, std::function<void()> block) {
  return [self, callback, context, type, tag, block = std::move(block)] {
    if (callback != nullptr) callback(self, true, type, tag, context);
    if (block) block();
    if (callback != nullptr) callback(self, false, type, tag, context);
  };
}

}  // namespace

void GXNetworkLocationRequester::onCellLocationSeries(int32_t type, int32_t tag, std::function<void()> block) {
  postToListener(series(this, fListener.cellLocationSeries, fListener.context, type, tag, std::move(block)));
}

void GXNetworkLocationRequester::onWifiLocationSeries(int32_t type, int32_t tag, std::function<void()> block) {
  postToListener(series(this, fListener.wifiLocationSeries, fListener.context, type, tag, std::move(block)));
}

void GXNetworkLocationRequester::onCellLocation(const GXTelephonyService_Type::Cell& cell,
                                                const GXTypeLocation& location, int32_t type, int32_t tag) {
  if (fListener.cellLocation) fListener.cellLocation(this, cell, location, type, tag, fListener.context);
}

void GXNetworkLocationRequester::onCellLocationUnknown(const GXTelephonyService_Type::Cell& cell, int32_t type,
                                                       int32_t tag) {
  if (fListener.cellLocationUnknown) fListener.cellLocationUnknown(this, cell, type, tag, fListener.context);
}

void GXNetworkLocationRequester::onCdmaCellLocation(const GXTelephonyService_Type::CdmaCell& cell,
                                                    const GXTypeLocation& location, int32_t type, int32_t tag) {
  if (fListener.cdmaCellLocation) fListener.cdmaCellLocation(this, cell, location, type, tag, fListener.context);
}

void GXNetworkLocationRequester::onCdmaCellLocationUnknown(const GXTelephonyService_Type::CdmaCell& cell,
                                                           int32_t type, int32_t tag) {
  if (fListener.cdmaCellLocationUnknown) fListener.cdmaCellLocationUnknown(this, cell, type, tag, fListener.context);
}

void GXNetworkLocationRequester::onLteCellLocation(const GXTelephonyService_Type::LteCell& cell,
                                                   const GXTypeLocation& location, int32_t type, int32_t tag) {
  if (fListener.lteCellLocation) fListener.lteCellLocation(this, cell, location, type, tag, fListener.context);
}

void GXNetworkLocationRequester::onLteCellLocationUnknown(const GXTelephonyService_Type::LteCell& cell, int32_t type,
                                                          int32_t tag) {
  if (fListener.lteCellLocationUnknown) fListener.lteCellLocationUnknown(this, cell, type, tag, fListener.context);
}

void GXNetworkLocationRequester::onScdmaCellLocation(const GXTelephonyService_Type::ScdmaCell& cell,
                                                     const GXTypeLocation& location, int32_t type, int32_t tag) {
  if (fListener.scdmaCellLocation) fListener.scdmaCellLocation(this, cell, location, type, tag, fListener.context);
}

void GXNetworkLocationRequester::onScdmaCellLocationUnknown(const GXTelephonyService_Type::ScdmaCell& cell,
                                                            int32_t type, int32_t tag) {
  if (fListener.scdmaCellLocationUnknown) {
    fListener.scdmaCellLocationUnknown(this, cell, type, tag, fListener.context);
  }
}

void GXNetworkLocationRequester::onWifiLocation(const std::string& mac, const WifiResponse& response, int32_t type,
                                                int32_t tag) {
  if (fListener.wifiLocation) fListener.wifiLocation(this, mac, response, type, tag, fListener.context);
}

void GXNetworkLocationRequester::onWifiLocationUnknown(const std::string& mac, const WifiResponse& response,
                                                       int32_t type, int32_t tag) {
  if (fListener.wifiLocationUnknown) fListener.wifiLocationUnknown(this, mac, response, type, tag, fListener.context);
}

void GXNetworkLocationRequester::onResponse(double roundTripTime, const ResponseHeaders& headers, int32_t type,
                                            int32_t tag) {
  if (!fListener.responseReceived) return;
  runInListener([&] { fListener.responseReceived(this, roundTripTime, headers, type, tag, fListener.context); });
}

void GXNetworkLocationRequester::onLocationError(int32_t type, int32_t tag) {
  postToListener([this, type, tag] {
    if (fListener.locationError) fListener.locationError(this, type, tag, fListener.context);
  });
}

void GXNetworkLocationRequester::onNearbyError(int32_t type, int32_t tag) {
  postToListener([this, type, tag] {
    if (fListener.nearbyError) fListener.nearbyError(this, type, tag, fListener.context);
  });
}

void GXNetworkLocationRequester::onFinished(int32_t type, int32_t tag) {
  postToListener([this, type, tag] {
    if (fListener.requestFinished) fListener.requestFinished(this, type, tag, fListener.context);
  });
}
