#include "geofixd/Daemon/Providers/Location/Network/QLSVodeduzuZelegate.h"

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationRequesterQLS.h"
#include "geofixd/Daemon/Providers/Location/Network/GXQLSRequester.h"
#include "geofixd/External/QLS/QLSLocationResponse.h"
#include "geofixd/External/QLS/QLSNearbyResponse.h"
#include "geofixd/Shared/GXDebugBytes.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/clock/Clock.h"

namespace {

using Cell = GXTelephonyService_Type::Cell;
using ScdmaCell = GXTelephonyService_Type::ScdmaCell;
using CdmaCell = GXTelephonyService_Type::CdmaCell;
using LteCell = GXTelephonyService_Type::LteCell;

constexpr int32_t kCellDefaultConfidence = 70;
constexpr int32_t kWifiDefaultConfidence = 50;

// The five lists both answer classes carry under the same names.
struct AnswerLists {
  QLSList<QLSCellTower> gsm;
  QLSList<QLSScdmaCellTower> scdma;
  QLSList<QLSCdmaCellTower> cdma;
  QLSList<QLSLteCellTower> lte;
  QLSList<QLSWirelessAP> wifi;
};

template <typename R>
AnswerLists listsOf(const R& r) {
  return {r.cellTowers(), r.scdmaCellTowers(), r.cdmaCellTowers(), r.lteCellTowers(), r.wirelessAPs()};
}

template <typename T>
size_t sizeOf(const QLSList<T>& list) {
  return list ? list->size() : 0;
}

// More items than a request can ask for (1000 access points, 100 cells of a
// technology, plus the surrounding ones) are not handed over: a list runs in
// the service's silo, the three short kinds in one task each.
constexpr size_t kMaxAnswerItems = 2000;

template <typename T>
void cap(QLSList<T>& list, const char* what, int32_t tag) {
  if (sizeOf(list) <= kMaxAnswerItems) return;
  GXLOG("Generic", kGXLogWarning, "query: response, tag, %d, %s, %lu, handing over the first %lu\n", tag, what,
        static_cast<unsigned long>(list->size()), static_cast<unsigned long>(kMaxAnswerItems));
  list = std::make_shared<std::vector<std::shared_ptr<T>>>(list->begin(), list->begin() + kMaxAnswerItems);
}

// A tower answered without a location counts as unknown, like an access point.
// A place the server knows: a non-negative accuracy at coordinates on the
// globe (degrees times 1e8); others count as unknown, as neither tiles nor
// clients can take them. An empty location message reads as 0°, 0° within
// 0 m, a place no server means: that too is unknown.
bool isKnown(const std::shared_ptr<QLSLocation>& location) {
  constexpr int64_t kDegree = 100000000;
  if (!location || location->accuracy() < 0) return false;
  const int64_t latitude = location->latitude(), longitude = location->longitude();
  if (latitude == 0 && longitude == 0 && location->accuracy() == 0) return false;
  return latitude >= -90 * kDegree && latitude <= 90 * kDegree && longitude >= -180 * kDegree &&
         longitude <= 180 * kDegree;
}

template <typename Tower, typename Record>
void gsmRecord(const Tower& t, Record& c) {
  c.MCC = t.mcc();
  c.MNC = t.mnc();
  c.LAC = t.lacID();
  c.CI = t.cellID();
  c.UARFCN = t.hasArfcn() ? t.arfcn() : -1;
  c.PSC = t.hasPsc() ? t.psc() : -1;
  c.RSCP = -1;
  c.ECN0 = -1;
}

CdmaCell cdmaRecord(const QLSCdmaCellTower& t) {
  CdmaCell c;
  c.SID = t.hasSid() ? t.sid() : -1;
  c.NID = t.hasNid() ? t.nid() : -1;
  c.MCC = t.hasMcc() ? t.mcc() : -1;
  c.BSID = t.hasBsid() ? t.bsid() : -1;
  c.ZONEID = t.hasZoneid() ? t.zoneid() : -1;
  c.BANDCLASS = t.hasBandclass() ? t.bandclass() : -1;
  c.CHANNEL = t.hasChannel() ? t.channel() : -1;
  c.PNOFFSET = t.hasPnoffset() ? t.pnoffset() : -1;
  if (c.MCC != -1) c.derivedMcc.push_back(c.MCC);
  return c;
}

LteCell lteRecord(const QLSLteCellTower& t) {
  LteCell c;
  c.MCC = t.mcc();
  c.MNC = t.mnc();
  c.TAC = t.tacID();
  c.CI = t.cellID();
  c.UARFCN = t.hasUarfcn() ? t.uarfcn() : -1;
  c.PID = t.hasPid() ? t.pid() : -1;
  c.BANDINFO = -1;
  return c;
}

}  // namespace

QLSVodeduzuZelegate::QLSVodeduzuZelegate(GXNetworkLocationRequesterQLS* requester)
    : fRequester(requester), fWeak(this, requester->silo()) {}

QLSVodeduzuZelegate::~QLSVodeduzuZelegate() {
  fWeak.invalidate();
  for (auto& [raw, live] : fLive) live->cancel();
}

void QLSVodeduzuZelegate::track(std::shared_ptr<GXQLSRequester> request) {
  const GXQLSRequester* key = request.get();
  fLive[key] = std::move(request);
}

std::shared_ptr<GXQLSRequester> QLSVodeduzuZelegate::find(plat::ProtobufRequester& requester) {
  auto it = fLive.find(static_cast<const GXQLSRequester*>(&requester));
  return it == fLive.end() ? nullptr : it->second;
}

void QLSVodeduzuZelegate::release(GXQLSRequester& requester) {
  auto it = fLive.find(&requester);
  if (it == fLive.end()) return;
  // Dropped in a later task: the transfer is still on the stack that called us.
  std::shared_ptr<GXQLSRequester> keep = std::move(it->second);
  fLive.erase(it);
  fRequester->silo()->async([keep] {});
}

GXTypeLocation QLSVodeduzuZelegate::decodeLocation(const QLSLocation& m, double timeReceived, int32_t defaultConfidence,
                                                   bool accessPoint) {
  GXTypeLocation l;
  l.coordinate.latitude = static_cast<double>(m.latitude()) / 100000000.0;
  l.coordinate.longitude = static_cast<double>(m.longitude()) / 100000000.0;
  l.horizontalAccuracy = m.accuracy() < 1000000 ? m.accuracy() : m.accuracy() / 1000000.0;
  l.timestamp = timeReceived;
  l.referenceFrame = kGXClientLocationReferenceFrameWGS84;
  if (m.hasAltitude() && m.hasVerticalAccuracy()) {
    l.altitude = m.altitude();
    l.verticalAccuracy = m.verticalAccuracy();
  } else if (accessPoint) {
    l.altitude = -1000;
  }
  l.confidence = m.hasConfidence() ? m.confidence() : defaultConfidence;
  return l;
}

void QLSVodeduzuZelegate::requesterDidReceiveResponse(plat::ProtobufRequester& transport, plat::ProtobufRequest&) {
  std::shared_ptr<GXQLSRequester> request = find(transport);
  if (!request || !request->response()) return;
  const double now = plat::Clock::referenceNow();
  const double rtt = now - request->timestamp();
  AnswerLists lists;
  if (auto* r = dynamic_cast<const QLSLocationResponse*>(request->response().get())) {
    lists = listsOf(*r);
  } else if (auto* n = dynamic_cast<const QLSNearbyResponse*>(request->response().get())) {
    lists = listsOf(*n);
  }
  const int32_t type = request->type();
  const int32_t tag = request->tag();
  cap(lists.gsm, "gsmCells", tag);
  cap(lists.scdma, "scdmaCells", tag);
  cap(lists.cdma, "cdmaCells", tag);
  cap(lists.lte, "lteCells", tag);
  cap(lists.wifi, "wifis", tag);
  GXLOG("Generic", kGXLogStatus,
        "query: response, tag, %d, RTT, %.3fs, gsmCells, %lu cdmaCels, %lu, lteCells, %lu, scdmaCells, %lu, wifis, "
        "%lu\n",
        tag, rtt, static_cast<unsigned long>(sizeOf(lists.gsm)), static_cast<unsigned long>(sizeOf(lists.cdma)),
        static_cast<unsigned long>(sizeOf(lists.lte)), static_cast<unsigned long>(sizeOf(lists.scdma)),
        static_cast<unsigned long>(sizeOf(lists.wifi)));
  if (sizeOf(lists.wifi) > 0) {
    GXLOG("Generic", kGXLogStatus, "WltQLS, reply, %lu, tag, %d, RTT, %.3fs\n",
          static_cast<unsigned long>(sizeOf(lists.wifi)), tag, rtt);
  }
  {
    GXMutexGuard guard(GXNetworkLocationRequesterQLS::bytes());
    GXNetworkLocationRequesterQLS::bytes().responsesReceived += 1;
  }
  fRequester->logBytes("didReceiveResponse");

  GXNetworkLocationRequester::ResponseHeaders headers;
  headers.fields = plat::Value::dictionary();
  for (const auto& f : request->responseHead().fields) {
    if (auto v = plat::Value::string(f.value)) headers.fields->setEntry(f.name, v);
  }
  headers.peerVerified = request->peerVerified();
  fRequester->onResponse(rtt, headers, type, tag);

  GXNetworkLocationRequesterQLS* owner = fRequester;
  if (sizeOf(lists.cdma) > 0) {
    owner->onCellLocationSeries(type, tag, [owner, list = lists.cdma, now, type, tag] {
      for (size_t i = 0; i < list->size(); ++i) {
        const QLSCdmaCellTower& t = *(*list)[i];
        const CdmaCell cell = cdmaRecord(t);
        if (!isKnown(t.location())) {
          GXLOG("Generic", kGXLogStatus, "query: received unknown cdma index %d, %lu, cell, %s, location, %s\n",
                static_cast<int>(i), static_cast<unsigned long>(list->size()), cell.toString().c_str(), "unknown");
          owner->onCdmaCellLocationUnknown(cell, type, tag);
          continue;
        }
        const GXTypeLocation l = decodeLocation(*t.location(), now, kCellDefaultConfidence, false);
        GXLOG("Generic", kGXLogStatus, "query: received cdma index %d, %lu, cell, %s, location, %s\n",
              static_cast<int>(i), static_cast<unsigned long>(list->size()), cell.toString().c_str(),
              GXTypeLocationDescription(l).c_str());
        owner->onCdmaCellLocation(cell, l, type, tag);
      }
    });
  }
  if (sizeOf(lists.lte) > 0) {
    owner->onCellLocationSeries(type, tag, [owner, list = lists.lte, now, type, tag] {
      for (size_t i = 0; i < list->size(); ++i) {
        const QLSLteCellTower& t = *(*list)[i];
        const LteCell cell = lteRecord(t);
        if (!isKnown(t.location())) {
          GXLOG("Generic", kGXLogStatus, "query: received unknown lte index %d, %lu, cell, %s\n", static_cast<int>(i),
                static_cast<unsigned long>(list->size()), cell.toString().c_str());
          owner->onLteCellLocationUnknown(cell, type, tag);
          continue;
        }
        const GXTypeLocation l = decodeLocation(*t.location(), now, kCellDefaultConfidence, false);
        GXLOG("Generic", kGXLogStatus, "query: received lte index %d, %lu, cell, %s, location, %s\n",
              static_cast<int>(i), static_cast<unsigned long>(list->size()), cell.toString().c_str(),
              GXTypeLocationDescription(l).c_str());
        owner->onLteCellLocation(cell, l, type, tag);
      }
    });
  }
  if (sizeOf(lists.scdma) > 0) {
    owner->onCellLocationSeries(type, tag, [owner, list = lists.scdma, now, type, tag] {
      for (const auto& tower : *list) {
        ScdmaCell cell;
        gsmRecord(*tower, cell);
        if (!isKnown(tower->location())) {
          GXLOG("Generic", kGXLogWarning, "query: unknown scdma cell - MCC,%03d,MNC,%03d,LAC,0x%x,CI,0x%x,\n",
                cell.MCC, cell.MNC, cell.LAC, cell.CI);
          owner->onScdmaCellLocationUnknown(cell, type, tag);
          continue;
        }
        owner->onScdmaCellLocation(cell, decodeLocation(*tower->location(), now, kCellDefaultConfidence, false), type,
                                   tag);
      }
    });
  }
  if (sizeOf(lists.gsm) > 0) {
    auto batch = std::make_shared<BatchData<QLSCellTower>>();
    batch->data = lists.gsm;
    batch->count = lists.gsm->size();
    batch->startTime = now;
    batch->requester = request;
    request->setProcessingCellTowers(true);
    owner->silo()->afterIntervalAsync(kBatchInterval, [weak = fWeak.weak(), batch] {
      if (auto* self = weak.get()) self->processCellBatch(batch);
    });
  }
  if (sizeOf(lists.wifi) > 0) {
    auto batch = std::make_shared<BatchData<QLSWirelessAP>>();
    batch->data = lists.wifi;
    batch->count = lists.wifi->size();
    batch->startTime = now;
    batch->requester = request;
    request->setProcessingWirelessAPs(true);
    owner->silo()->afterIntervalAsync(kBatchInterval, [weak = fWeak.weak(), batch] {
      if (auto* self = weak.get()) self->processWirelessBatch(batch);
    });
  }
}

void QLSVodeduzuZelegate::processCellBatch(std::shared_ptr<BatchData<QLSCellTower>> batch) {
  const size_t n = std::min(kBatchSize, batch->count - batch->index);
  GXQLSRequester& request = *batch->requester;
  if (n > 0) {
    GXNetworkLocationRequesterQLS* owner = fRequester;
    owner->onCellLocationSeries(request.type(), request.tag(),
                                [owner, list = batch->data, from = batch->index, n, now = batch->startTime,
                                 type = request.type(), tag = request.tag()] {
                                  for (size_t i = from; i < from + n; ++i) {
                                    const QLSCellTower& t = *(*list)[i];
                                    Cell cell;
                                    gsmRecord(t, cell);
                                    if (!isKnown(t.location())) {
                                      GXLOG("Generic", kGXLogWarning,
                                            "query: unknown cell - MCC,%03d,MNC,%03d,LAC,0x%x,CI,0x%x,\n", cell.MCC,
                                            cell.MNC, cell.LAC, cell.CI);
                                      owner->onCellLocationUnknown(cell, type, tag);
                                      continue;
                                    }
                                    owner->onCellLocation(
                                        cell, decodeLocation(*t.location(), now, kCellDefaultConfidence, false), type,
                                        tag);
                                  }
                                });
  }
  batch->index += n;
  if (batch->index < batch->count) {
    fRequester->silo()->afterIntervalAsync(kBatchInterval, [weak = fWeak.weak(), batch] {
      if (auto* self = weak.get()) self->processCellBatch(batch);
    });
    return;
  }
  request.setProcessingCellTowers(false);
  finished(request);
}

void QLSVodeduzuZelegate::processWirelessBatch(std::shared_ptr<BatchData<QLSWirelessAP>> batch) {
  const size_t n = std::min(kBatchSize, batch->count - batch->index);
  GXQLSRequester& request = *batch->requester;
  if (n > 0) {
    GXNetworkLocationRequesterQLS* owner = fRequester;
    owner->onWifiLocationSeries(
        request.type(), request.tag(),
        [owner, list = batch->data, from = batch->index, n, now = batch->startTime, type = request.type(),
         tag = request.tag()] {
          for (size_t i = from; i < from + n; ++i) {
            const QLSWirelessAP& ap = *(*list)[i];
            const std::string mac = ap.macID() ? *ap.macID() : std::string();
            GXNetworkLocationRequester::WifiResponse response;
            const auto& location = ap.location();
            if (isKnown(location)) {
              response.location = decodeLocation(*location, now, kWifiDefaultConfidence, true);
              response.channel = ap.hasChannel() ? static_cast<int32_t>(ap.channel()) : -1;
              response.score = location->hasScore() ? static_cast<int32_t>(location->score()) : -1;
              response.reach = location->hasReach() ? location->reach() : -1;
              response.infoMask = location->hasInfoMask() ? location->infoMask() : 0;
              owner->onWifiLocation(mac, response, type, tag);
              continue;
            }
            response.location.altitude = -1000;
            response.location.timestamp = plat::Clock::referenceNow();
            response.infoMask = (location && location->hasInfoMask()) ? location->infoMask() : 1;
            GXLOG("Generic", kGXLogWarning, "query: unknown wifi - MAC,%s,infoMask,0x%x\n",
                  GXLogBounded(mac).c_str(), response.infoMask);
            owner->onWifiLocationUnknown(mac, response, type, tag);
          }
        });
  }
  batch->index += n;
  if (batch->index < batch->count) {
    fRequester->silo()->afterIntervalAsync(kBatchInterval, [weak = fWeak.weak(), batch] {
      if (auto* self = weak.get()) self->processWirelessBatch(batch);
    });
    return;
  }
  request.setProcessingWirelessAPs(false);
  finished(request);
}

void QLSVodeduzuZelegate::finished(GXQLSRequester& request) {
  if (request.processingCellTowers() || request.processingWirelessAPs() || !request.finished()) return;
  fRequester->onFinished(request.type(), request.tag());
}

void QLSVodeduzuZelegate::requesterDidFinish(plat::ProtobufRequester& transport) {
  std::shared_ptr<GXQLSRequester> request = find(transport);
  if (!request) return;
  fRequester->logBytes("requesterDidFinish");
  GXLOG("Generic", kGXLogStatus, "download payload size is %lu bytes\n",
        static_cast<unsigned long>(request->downloadPayloadSize()));
  {
    GXMutexGuard guard(GXNetworkLocationRequesterQLS::bytes());
    GXDebugBytes::add(GXNetworkLocationRequesterQLS::bytes().bytesReceived, request->downloadPayloadSize());
  }
  request->setFinished(true);
  finished(*request);
  release(*request);
}

void QLSVodeduzuZelegate::requesterDidFail(plat::ProtobufRequester& transport,
                                           const plat::ProtobufRequesterError& error) {
  std::shared_ptr<GXQLSRequester> request = find(transport);
  if (!request) return;
  const double rtt = plat::Clock::referenceNow() - request->timestamp();
  GXLOG("Generic", kGXLogWarning, "query: domain %s code %ld\n", error.domain.c_str(), error.code);
  GXLOG("Generic", kGXLogWarning, "query: response_error, tag, %d, RTT, %.1lf, error, %s, error, %ld\n",
        request->tag(), rtt, error.message.c_str(), error.code);
  if (request->type() == GXNetworkLocationRequester::kRequestTypeNearby) {
    fRequester->onNearbyError(request->type(), request->tag());
  } else if (request->type() == GXNetworkLocationRequester::kRequestTypeLocation) {
    fRequester->onLocationError(request->type(), request->tag());
  } else {
    GXLOG_ERROR("query: received error for unknown requester type (tag %d)\n", request->tag());
  }
  fRequester->logBytes("didFailWithError");
  release(*request);
}
