#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationRequesterQLS.h"

#include <cmath>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/Network/GXQLSRequester.h"
#include "geofixd/Daemon/Providers/Location/Network/QLSVodeduzuZelegate.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXDebugBytes.h"
#include "geofixd/Shared/GXIdentity.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/clock/Clock.h"

namespace {

constexpr uint32_t kProviderGsm = 1u << 10;
constexpr uint32_t kProviderCdma = 1u << 11;
constexpr uint32_t kProviderLte = 1u << 18;
constexpr uint32_t kProviderScdma = 1u << 23;

}  // namespace

GXDebugBytes& GXNetworkLocationRequesterQLS::bytes() {
  static GXDebugBytes& counter = *new GXDebugBytes("QLS");
  return counter;
}

void GXNetworkLocationRequesterQLS::logBytes(const char* event) {
  bytes().log(event, static_cast<GXDaemonStatus_Type::Reachability>(fReachabilityHint));
}

GXNetworkLocationRequesterQLS::GXNetworkLocationRequesterQLS(const Listener& listener, std::shared_ptr<GXSilo> silo)
    : GXNetworkLocationRequester(listener), fSilo(std::move(silo)) {
  fNumberOfSurroundingCells = 0;
  fNumberOfSurroundingWifis = 0;
  fDelegate = std::make_unique<QLSVodeduzuZelegate>(this);
  auto settings = GXDaemonSettings::instance();
  settings->get("ZarvoLocationServer", fServerUrl, -1);
  fNearbyServerUrl = fServerUrl;
  settings->get("ZarvoLocationServer_Nearby", fNearbyServerUrl, -1);
  settings->get("ZarvoLocationServerRequiresCert", fRequiresCert, -1);
  settings->get("ZarvoLocationServerTimeout", fTimeout, -1);
  // The transport takes a limit of 0 or less as none: a server that never
  // answers would keep each such request, and its connection, for good.
  if (fTimeout <= 0) fTimeout = kDefaultTimeout;
  settings->get("ZarvoLocationServerRequestLog", fRequestLogPath, -1);
  settings->get("ZarvoLocationServerResponseLog", fResponseLogPath, -1);
  GXLOG("Generic", kGXLogStatus,
        "query: server %s / %s (requires cert %d timeout %d log request %d / response %d)\n", fServerUrl.c_str(),
        fNearbyServerUrl.c_str(), fRequiresCert, fTimeout, fRequestLogPath.empty() ? 0 : 1,
        fResponseLogPath.empty() ? 0 : 1);
}

GXNetworkLocationRequesterQLS::~GXNetworkLocationRequesterQLS() {
  fDelegate.reset();
  logBytes("final");
}

std::shared_ptr<GXQLSRequester> GXNetworkLocationRequesterQLS::makeRequester(const std::string& url, int32_t type,
                                                                            int32_t timeout, const char* certLine) {
  std::weak_ptr<GXSilo> silo = fSilo;
  // The answer enters the silo on the reactor's thread when the silo is idle
  // (nothing here waits for I/O), queued into it otherwise.
  auto requester = std::make_shared<GXQLSRequester>(url, fDelegate.get(), [silo](std::function<void()> task) {
    if (auto s = silo.lock()) s->runHereOrAsync(std::move(task));
  });
  requester->setTag(nextTag());
  requester->setType(type);
  requester->setTimestamp(plat::Clock::referenceNow());
  requester->setTimeout(timeout >= 0 ? timeout : fTimeout);
  requester->setHeaderField("Connection", "close");
  if (!fRequestLogPath.empty()) requester->setRequestLogPath(fRequestLogPath);
  if (!fResponseLogPath.empty()) requester->setResponseLogPath(fResponseLogPath);
  if (fRequiresCert) {
    if (auto identity = GXIdentity::instance()->getIdentity()) {
      GXLOG("Generic", kGXLogStatus, "%s", certLine);
      requester->setClientIdentity(identity);
    } else {
      GXLOG("Generic", kGXLogWarning, "query: could not get client certificates\n");
    }
  }
  return requester;
}

int32_t GXNetworkLocationRequesterQLS::unifiedQuery(const CellList& cells, const ScdmaCellList& scdmaCells,
                                                    const CdmaCellList& cdmaCells, const LteCellList& lteCells,
                                                    const MacList& macs, int32_t timeout) {
  GXLOG("Generic", kGXLogStatus, "query: unifiedQuery, %lu, %lu, %lu, %lu, wifis, %lu, timeout, %d\n",
        static_cast<unsigned long>(cells.size()), static_cast<unsigned long>(scdmaCells.size()),
        static_cast<unsigned long>(cdmaCells.size()), static_cast<unsigned long>(lteCells.size()),
        static_cast<unsigned long>(macs.size()), timeout);
  if (fServerUrl.empty()) {
    GXLOG("Generic", kGXLogStatus, "query: no server set, not querying\n");
    return -1;
  }
  auto request = std::make_shared<QLSLocationRequest>();

  for (size_t i = 0; i < cdmaCells.size(); ++i) {
    const auto& cell = cdmaCells[i];
    if (i >= static_cast<size_t>(kMaxCells)) {
      GXLOG("Generic", kGXLogWarning,
            "query: max cells %d exceeded for cell %d - not querying %03d %03d %03d %03d %03d %03d %03d%03d \n",
            kMaxCells, static_cast<int>(i), cell.SID, cell.NID, cell.BSID, cell.MCC, cell.ZONEID, cell.BANDCLASS,
            cell.CHANNEL, cell.PNOFFSET);
      continue;
    }
    auto tower = std::make_shared<QLSCdmaCellTower>();
    tower->setSid(cell.SID);
    tower->setNid(cell.NID);
    tower->setBsid(cell.BSID);
    tower->setZoneid(cell.ZONEID);
    tower->setBandclass(cell.BANDCLASS);
    tower->setChannel(cell.CHANNEL);
    tower->setPnoffset(cell.PNOFFSET);
    if (cell.derivedMcc.empty()) {
      GXLOG("Generic", kGXLogWarning, "query: don't have derivedMcc - using %d\n", cell.MCC);
      tower->setMcc(cell.MCC);
      request->addCdmaCellTower(tower);
      continue;
    }
    for (int32_t mcc : cell.derivedMcc) {
      auto copy = std::make_shared<QLSCdmaCellTower>();
      tower->copyTo(*copy);
      copy->setMcc(mcc);
      request->addCdmaCellTower(copy);
    }
  }

  for (size_t i = 0; i < cells.size(); ++i) {
    const auto& cell = cells[i];
    if (i >= static_cast<size_t>(kMaxCells)) {
      GXLOG("Generic", kGXLogWarning,
            "query: max cells %d exceeded for cell %d - not querying MCC,%03d,MNC,%03d,LAC,0x%x,CI,0x%x,\n",
            kMaxCells, static_cast<int>(i), cell.MCC, cell.MNC, cell.LAC, cell.CI);
      continue;
    }
    auto tower = std::make_shared<QLSCellTower>();
    tower->setMcc(cell.MCC);
    tower->setMnc(cell.MNC);
    tower->setLacID(cell.LAC);
    tower->setCellID(cell.CI);
    request->addCellTower(tower);
  }

  for (size_t i = 0; i < scdmaCells.size(); ++i) {
    const auto& cell = scdmaCells[i];
    if (i >= static_cast<size_t>(kMaxCells)) {
      GXLOG("Generic", kGXLogWarning,
            "query: max cells %d exceeded for cell-scdma %d - not querying MCC,%03d,MNC,%03d,LAC,0x%x,CI,0x%x,\n",
            kMaxCells, static_cast<int>(i), cell.MCC, cell.MNC, cell.LAC, cell.CI);
      continue;
    }
    auto tower = std::make_shared<QLSScdmaCellTower>();
    tower->setMcc(cell.MCC);
    tower->setMnc(cell.MNC);
    tower->setLacID(cell.LAC);
    tower->setCellID(cell.CI);
    request->addScdmaCellTower(tower);
  }

  for (size_t i = 0; i < lteCells.size(); ++i) {
    const auto& cell = lteCells[i];
    if (i >= static_cast<size_t>(kMaxCells)) {
      GXLOG("Generic", kGXLogWarning, "query: ignore cell, max cells %d / %d exceeded for cell, %s\n",
            static_cast<int>(i), kMaxCells, cell.toString().c_str());
      continue;
    }
    auto tower = std::make_shared<QLSLteCellTower>();
    tower->setMcc(cell.MCC);
    tower->setMnc(cell.MNC);
    tower->setTacID(cell.TAC);
    tower->setCellID(cell.CI);
    request->addLteCellTower(tower);
  }

  const uint32_t providers = GXPlatformInfo::instance().getProviders();
  request->setNumberOfSurroundingCells((providers & GXPlatformInfo::kProviderCell) ? fNumberOfSurroundingCells : 0);

  for (size_t i = 0; i < macs.size(); ++i) {
    if (i >= static_cast<size_t>(kMaxWifis)) {
      GXLOG("Generic", kGXLogWarning, "query: max wifis %d exceeded for wifi %d - not querying MAC,%s,\n", kMaxWifis,
            static_cast<int>(i), macs[i].c_str());
      continue;
    }
    // The owner drops empty texts before they get here.
    GXASSERT(!macs[i].empty());
    auto ap = std::make_shared<QLSWirelessAP>();
    ap->setMacID(macs[i]);
    request->addWirelessAP(ap);
  }
  request->setNumberOfSurroundingWifis((providers & GXPlatformInfo::kProviderWifi) ? fNumberOfSurroundingWifis : 0);

  auto requester = makeRequester(fServerUrl, kRequestTypeLocation, timeout, "using client-side cert\n");
  requester->addRequest(request);
  const size_t payload = requester->uploadPayloadSize();
  {
    GXMutexGuard guard(bytes());
    bytes().requestsSent += 1;
    GXDebugBytes::add(bytes().bytesSent, payload);
  }
  logBytes("unifiedQuery");
  const int32_t tag = requester->tag();
  GXLOG("Generic", kGXLogStatus,
        "Bytes: query: tag, %d, GSMs, %lu, CDMAs, %lu, LTEs, %lu, surrounding, %lu, wifis, %lu, surrounding, %lu, "
        "payload, %lu\n",
        tag, static_cast<unsigned long>(request->cellTowersCount()),
        static_cast<unsigned long>(request->cdmaCellTowersCount()),
        static_cast<unsigned long>(request->lteCellTowersCount()),
        static_cast<unsigned long>(request->numberOfSurroundingCells()),
        static_cast<unsigned long>(request->wirelessAPsCount()),
        static_cast<unsigned long>(request->numberOfSurroundingWifis()), static_cast<unsigned long>(payload));
  if (request->wirelessAPsCount() > 0) {
    GXLOG("Generic", kGXLogStatus, "WltQLS, request, %lu, surrounding, %lu, tag, %d\n",
          static_cast<unsigned long>(request->wirelessAPsCount()),
          static_cast<unsigned long>(request->numberOfSurroundingWifis()), tag);
  }
  fDelegate->track(requester);
  requester->start();
  return tag;
}

int32_t GXNetworkLocationRequesterQLS::queryLocation(const GXTypeLocation& location, int32_t timeout,
                                                     int32_t radioAccessTechnology) {
  GXLOG("Generic", kGXLogStatus, "query: queryLocation, location, %14.8lf, %14.8lf, timeout, %d\n",
        location.coordinate.latitude, location.coordinate.longitude, timeout);
  if (fNearbyServerUrl.empty()) {
    GXLOG("Generic", kGXLogStatus, "query: no server set, not querying\n");
    return -1;
  }
  // NaN, an infinity or a point off the globe asks for nothing nearby, and
  // the scaled value need not fit the 64-bit field.
  if (!GXCommonIsValidLatLon(location.coordinate.latitude, location.coordinate.longitude)) {
    GXLOG_ERROR("query: invalid location, %lf, %lf, not querying\n", location.coordinate.latitude,
                location.coordinate.longitude);
    return -1;
  }
  auto request = std::make_shared<QLSNearbyRequest>();
  request->setLatitude(static_cast<int64_t>(std::trunc(location.coordinate.latitude * 100000000.0)));
  request->setLongitude(static_cast<int64_t>(std::trunc(location.coordinate.longitude * 100000000.0)));
  const uint32_t providers = GXPlatformInfo::instance().getProviders();
  request->setNeedCellsTowers((providers & GXPlatformInfo::kProviderCell) != 0);
  request->setNumberOfSurroundingWifis(-1);
  int32_t technology = 0;
  if (radioAccessTechnology < 0) {
    if (providers & kProviderGsm) technology |= 1;
    if (providers & kProviderCdma) technology |= 8;
    if (providers & kProviderLte) technology |= 64;
    if (providers & kProviderScdma) technology |= 128;
  } else if (radioAccessTechnology == GXTelephonyService_Type::kRatGSM) {
    technology = 1;
  } else if (radioAccessTechnology == GXTelephonyService_Type::kRatCDMA1x) {
    technology = 8;
  } else if (radioAccessTechnology == GXTelephonyService_Type::kRatLTE) {
    technology = 64;
  } else if (radioAccessTechnology == GXTelephonyService_Type::kRatSCDMA) {
    technology = 128;
  }
  request->setTechnology(technology);

  auto requester = makeRequester(fNearbyServerUrl, kRequestTypeNearby, timeout, "query: using client-side cert\n");
  requester->addRequest(request);
  const size_t payload = requester->uploadPayloadSize();
  {
    GXMutexGuard guard(bytes());
    bytes().requestsSent += 1;
    GXDebugBytes::add(bytes().bytesSent, payload);
  }
  logBytes("queryLocation");
  const int32_t tag = requester->tag();
  GXLOG("Generic", kGXLogStatus, "query: queryLocation, tag, %d, location, %14.8lf, %14.8lf, timeout, %d, payload, %lu\n",
        tag, location.coordinate.latitude, location.coordinate.longitude, timeout, static_cast<unsigned long>(payload));
  fDelegate->track(requester);
  requester->start();
  return tag;
}
