/*
 * Reduces one refresh to a single outcome: publish a fix, keep waiting for the server, or clear.
 * The current cells become candidates, at most one per cell, filled from the network location
 * service's caches or from the tiles; they are sorted and the last one is the choice. Whether the
 * server is asked depends on match levels and is settled apart from that choice, so a weak fix can
 * be published while a better one is on its way. Nothing is kept between calls, so the previous
 * fix has to come in as an argument and the new one goes back through the provider.
 */
#include "geofixd/Daemon/Providers/Location/Cell/GXUnifiedCellLocationProviderLogic.h"

#include <algorithm>
#include <cmath>

#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerProtocol.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "platform/clock/Clock.h"

namespace {

using Logic = GXUnifiedCellLocationProviderLogic;
namespace Tel = GXTelephonyService_Type;

constexpr const char* kCat = "Generic";
// These travel as the type argument of requestTileDownloadByType, so they must agree with the
// numbering the tiles manager uses.
constexpr uint32_t kTileTypeGsm = 2;
constexpr uint32_t kTileTypeLte = 3;
constexpr uint32_t kTileTypeCdma = 4;

// A negative accuracy marks a location as absent, while 0 still counts as located. A lookup that
// misses and leaves its output untouched therefore yields an unlocated candidate.
bool hasLocation(const GXTypeLocation& l) { return l.horizontalAccuracy >= 0; }

std::string text(const GXTypeLocation& l) { return GXTypeLocationDescription(l); }

// The transmit status from the telephony service when it runs (-1 otherwise);
// never starts the service.
int transmitStatus() {
  if (GXTelephonyService* installed = GXTelephonyService::instance()) return installed->getCellTransmitStatus();
  // Tested before doSync, so that without a running service the answer is -1 and no block is
  // handed over.
  if (!GXServiceVendor::isServiceRunning("GXTelephonyService")) return -1;
  int status = -1;
  // The block writes a local by reference, which relies on doSync returning only after the block
  // has run. A null service leaves -1 in place.
  GXTelephonyService::doSync([&status](GXTelephonyService* s) {
    if (s) status = s->getCellTransmitStatus();
  });
  return status;
}

// One-way download requests around the fix, one per tile type at most.
void requestTileDownloads(const GXCellVector& cells, const GXTypeLocation& at) {
  const GXCell* gsm = nullptr;
  const GXCell* cdma = nullptr;
  const GXCell* lte = nullptr;
  // The first cell of each kind wins, so the serving cell goes ahead of its neighbours. The
  // pointers refer into `cells`, which must not change until the requests are made. Of the CDMA
  // technologies only 1x counts here.
  for (const GXCell& cell : cells) {
    const int32_t rat = cell.getRat();
    if (!gsm && Tel::isGsmFamily(rat)) gsm = &cell;
    if (!cdma && rat == Tel::kRatCDMA1x) cdma = &cell;
    if (!lte && rat == Tel::kRatLTE) lte = &cell;
  }
  if (!gsm && !cdma && !lte) return;
  const GXIntersiloServiceClass* cls = nullptr;
  std::shared_ptr<GXSilo> silo;
  std::shared_ptr<GXIntersiloProxy> proxy;
  // Without a vended tiles manager the proxy stays empty: the request lines below are still
  // logged, but nothing is sent.
  if (GXServiceVendor::getKeyClassAndSiloForServiceWithName(&cls, &silo, GXTilesManagerProtocol::kServiceName))
    proxy = GXServiceVendor::proxyForService(GXTilesManagerProtocol::kServiceName);
  GXTileFileDownloadDetails details;
  details.cellIfCurrent = false;
  details.cellIfNotCurrent = false;
  details.redownload = false;
  details.timeout = -1;
  details.numNeighbors = 1;
  details.timestamp = plat::Clock::referenceNow();
  details.decompress = true;
  const struct {
    const GXCell* cell;
    const char* name;
    uint32_t type;
  } requests[] = {{gsm, "GSM", kTileTypeGsm}, {cdma, "CDMA", kTileTypeCdma}, {lte, "LTE", kTileTypeLte}};
  // The table fixes the order GSM, CDMA, LTE whatever the order of the cells. The requests share
  // the position of the new fix and differ in type and in the key taken from their own cell.
  for (const auto& r : requests) {
    if (!r.cell) continue;
    const uint64_t key = r.cell->getSecKey();
    GXLOG(kCat, kGXLogStatus, "CELL: requestDownload, %s, %.8f, %.8f, seckey, %llu\n", r.name,
          at.coordinate.latitude, at.coordinate.longitude, static_cast<unsigned long long>(key));
    if (proxy) {
      proxy->async(&GXTilesManagerProtocol::requestTileDownloadByType, r.type, at.coordinate.latitude,
                   at.coordinate.longitude, key, details);
    }
  }
}

// Tiles satisfy at cell level, the caches only at a full match. Level 2 from a tile thus needs no
// query, while level 2 from the caches does.
bool isGood(const Logic::CellMatch& m) {
  return m.fromTilesManager ? m.matchLevel >= Logic::kMatchCell : m.matchLevel == Logic::kMatchFull;
}

}  // namespace

bool GXUnifiedCellLocationProviderLogic::isValidRat(int32_t rat) {
  // The range test relies on the technologies from kRatGSM to kRatUMTS being numbered without a
  // gap; kRatSCDMA lies outside that run and needs its own test.
  return (rat >= Tel::kRatGSM && rat <= Tel::kRatUMTS) || rat == Tel::kRatSCDMA;
}

bool GXUnifiedCellLocationProviderLogic::shouldBeQueried(int32_t rat) {
  switch (rat) {
    case Tel::kRatGSM:
    case Tel::kRatGSMCompact:
    case Tel::kRatUTRAN:
    case Tel::kRatCDMA1x:
    case Tel::kRatCDMAHybrid:
    case Tel::kRatLTE:
    case Tel::kRatUMTS:
    case Tel::kRatSCDMA:
      return true;
    // Known values that are simply not located, so they are refused without the error that the
    // default branch logs.
    case Tel::kRatCDMAEVDO:
    case Tel::kRatNone:
      return false;
    default:
      GXLOG_ERROR("CELL_LOC: Invalid rat, %d, %s\n", rat, Tel::ratToString(rat));
      return false;
  }
}

bool GXUnifiedCellLocationProviderLogic::isBefore(const CellMatch& a, const CellMatch& b) {
  const bool aLocated = hasLocation(a.location);
  const bool bLocated = hasLocation(b.location);
  // Unlocated sorts first, because the caller takes the last element. With any located candidate
  // present, the last one is therefore located.
  if (aLocated != bLocated) return !aLocated;
  const bool aCell = a.location.type == kGXLocationTypeCell;
  const bool bCell = b.location.type == kGXLocationTypeCell;
  if (aCell != bCell) return !aCell;
  // Technology and accuracy are compared only within one location type. Among equals LTE sorts
  // earlier, so LTE at 500 m and UMTS at 1000 m leave UMTS last, decided before accuracy is looked
  // at.
  if (a.location.type == b.location.type) {
    const bool aLte = a.cell.getRat() == Tel::kRatLTE;
    const bool bLte = b.cell.getRat() == Tel::kRatLTE;
    if (aLte != bLte) return aLte;
    if (a.location.horizontalAccuracy != b.location.horizontalAccuracy)
      return a.location.horizontalAccuracy < b.location.horizontalAccuracy;
  } else {
    // Both are other than Cell here, since a mixed pair has already returned above.
    return a.location.type < b.location.type;
  }
  return a.cell < b.cell;
}

void GXUnifiedCellLocationProviderLogic::handleCellRefresh(ICellLocationProvider& provider, const GXCellVector& cells,
                                                           const GXTypeLocation& lastLocation) {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: getCurrentLocation\n");
  // This refills the vector that `cells` refers to, so nothing may read `cells` before it. The
  // empty check that follows also protects the later uses of cells.front().
  const bool ok = provider.getCurrentCells();
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: isOK, %d, fCurrentCells.size(), %zu, prevLocation, %s\n", ok, cells.size(),
        text(lastLocation).c_str());
  if (!ok || cells.empty()) {
    GXLOG(kCat, kGXLogWarning, "CELL_LOC: could not get current cells\n");
    provider.clearCellLocation();
    return;
  }

  const double now = plat::Clock::referenceNow();
  // The absolute value makes a timestamp ahead of the clock count by its distance: 10 s in the
  // future is treated like 10 s old, not as a negative age.
  const double sinceLast = std::fabs(now - lastLocation.timestamp);
  const bool forced = provider.isRefreshForced();
  const bool clients = provider.hasLocationClients();
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: cell refreshed, force, %d, client, %d, since last, %.1lf\n", forced, clients,
        sinceLast);
  // Returning here leaves the stored fix and the timer as they are. The window is shorter than the
  // provider's 300 s propagation interval, so a refresh 300 s after the fix gets through even when
  // unforced and without clients.
  if (!forced && !clients && hasLocation(lastLocation) && lastLocation.type == kGXLocationTypeCell &&
      sinceLast < kDelayWindow) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: delay cell location, cell, %s\n", cells.front().toString().c_str());
    return;
  }

  std::vector<CellMatch> candidates;
  for (const GXCell& cell : cells) {
    if (!isValidRat(cell.getRat())) {
      GXLOG_ERROR("CELL_LOC: Invalid cell, %s\n", cell.toString().c_str());
      continue;
    }
    if (!shouldBeQueried(cell.getRat())) {
      GXLOG(kCat, kGXLogStatus, "CELL_LOC: ignoring cell, %s\n", cell.toString().c_str());
      continue;
    }
    // Fresh for each cell, so that a miss cannot inherit the position of the cell before it.
    GXTypeLocation netLocation;
    BestMatchLevel netLevel = kMatchNone;
    if (provider.isUseNetworkLocationProvider()) {
      netLevel = provider.getCellFromNetworkLocationProvider(cell, netLocation);
    } else {
      GXLOG(kCat, kGXLogStatus, "CELL_LOC: fIsUseNetworkLocationProvider is false\n");
    }
    GXTypeLocation tileLocation;
    BestMatchLevel tileLevel = kMatchNone;
    // A full match in the caches never consults the tiles.
    if (netLevel <= kMatchCell) tileLevel = provider.getCellFromTilesManager(cell, tileLocation);
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: best match cell, %s, location, %s\n", cell.toString().c_str(),
          text(netLocation).c_str());
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: best match tile, %d, location, %s\n", tileLevel, text(tileLocation).c_str());
    // Strictly greater, so a tie stays with the caches: 2 against 2 keeps the cache location,
    // which then counts as not good and leads to a query. A cell unknown to both is still added,
    // at level 0, so that it can call for the server.
    if (tileLevel > netLevel) {
      GXLOG(kCat, kGXLogStatus, "CELL_LOC: prefer tile location, match, %d, %d\n", netLevel, tileLevel);
      candidates.push_back({cell, tileLevel, tileLocation, true});
    } else {
      candidates.push_back({cell, netLevel, netLocation, false});
    }
  }

  // Whether the server is needed: for the serving cell when it leads,
  // otherwise unless some candidate is good.
  bool serverNeeded = false;
  // If every cell was skipped there is nothing to ask about, and the refresh ends by clearing.
  if (!candidates.empty()) {
    // Candidates keep the order of `cells`, so the two fronts differ when the serving cell was
    // skipped. When they match, the serving cell alone decides: at level 1 it triggers a query
    // even beside a fully matched neighbour.
    if (candidates.front().cell == cells.front()) {
      serverNeeded = !isGood(candidates.front());
    } else {
      serverNeeded = std::none_of(candidates.begin(), candidates.end(), isGood);
    }
  }

  std::vector<CellMatch> sorted = candidates;
  std::sort(sorted.begin(), sorted.end(), isBefore);
  for (const CellMatch& m : sorted) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: preferred cell matches, in ascending order, %s, %s\n",
          m.cell.toString().c_str(), text(m.location).c_str());
  }
  // Starts as the serving cell, so the dialog and the log have a cell to name even without
  // candidates.
  GXCell bestCell = cells.front();
  GXTypeLocation bestLocation;
  if (!sorted.empty()) {
    bestCell = sorted.back().cell;
    bestLocation = sorted.back().location;
  }

  bool querying = false;
  // Clients are checked before the call because it may send a request. `querying` stays false both
  // when nobody is listening and when nothing was sent.
  if (serverNeeded && (provider.hasLocationClients() || provider.hasSpectatorClients())) {
    querying = provider.queryCellLocations();
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: querying = %d\n", querying);
  }

  if (hasLocation(bestLocation)) {
    provider.showCellUIDialog(bestCell, bestLocation, true);
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: cell, %s, location, %s\n", bestCell.toString().c_str(),
          text(bestLocation).c_str());
  } else {
    provider.showCellUIDialog(bestCell, bestLocation, false);
    GXLOG(kCat, kGXLogWarning, "CELL_LOC: unknown cell, %s\n", bestCell.toString().c_str());
  }

  if (hasLocation(bestLocation)) {
    // The fix is dated now, not when the location was stored; the delay window of the next refresh
    // is measured from this time.
    bestLocation.timestamp = now;
    GXLocationProvider_Type::NotificationData data;
    data.location = bestLocation;
    data.location.lifespan = -1;
    data.referenceTime = GXCommonGetReferenceTime(now);
    const int transmit = transmitStatus();
    const GXTypeLocation& published = data.location;
    GXLOG("LOCATION", kGXLogStatus,
          "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,Confidence,%d,Lifespan,%.3f,SubType,%s,MatchLevel,%d,cell,%s,"
          "Transmit,%d,integrity,%d\n",
          "Cell", 1, published.coordinate.latitude, published.coordinate.longitude, published.horizontalAccuracy,
          published.confidence, published.lifespan, GXLocationTypeShortName(published.type), published.type,
          bestCell.toString().c_str(), transmit, static_cast<int>(published.integrity));
    if (GXPowerEventLogIsEnabled()) {
      GXNameValuePair event;
      event.set("cellMatch", static_cast<int>(published.type));
      event.set("query", querying);
      event.set("hAcc", published.horizontalAccuracy);
      GXPowerEventLogRegisteredEvent(event, "geofixd");
    }
    // lastLocation may be the very object that storeCellLocation overwrites, so it has to be read
    // before the store. Downloads start only when the previous fix was a Cell one too.
    if (lastLocation.type == kGXLocationTypeCell) requestTileDownloads(cells, bestLocation);
    provider.scheduleDelayedCellPropagation(now);
    provider.notifyLocation(data);
    provider.storeCellLocation(bestCell, data.location);
    return;
  }
  // No location, but an answer is expected: the previous fix stays stored and nothing is
  // published.
  if (querying) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: type, Querying, matchLevel, -1, querying, %d\n", querying);
    return;
  }
  GXLOG(kCat, kGXLogWarning, "could not compute location from cell %s\n", cells.front().toString().c_str());
  provider.clearCellLocation();
}
