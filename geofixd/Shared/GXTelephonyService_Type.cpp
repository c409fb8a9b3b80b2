#include "geofixd/Shared/GXTelephonyService_Type.h"

#include <cmath>
#include <map>
#include <mutex>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"

namespace GXTelephonyService_Type {

namespace {

const char* const kRatNames[] = {"GSM", "GSMCompact", "UTRAN", "CDMA1x", "CDMAEVDO", "CDMAHybrid",
                                 "LTE", "UMTS",       "Invalid", "SCDMA", "---"};
const char* const kCellTypeNames[] = {"Serving", "Neighbor", "Monitor", "Detected", "Unknown"};

// The server's names: its own vocabulary, kept apart from our display names.
const char* const kRatServerNames[] = {"RatGSM",   "RatGSMCompact", "RatUTRAN", "RatCDMA1x", "RatCDMAEVDO",
                                       "RatCDMAHybrid", "RatLTE",   "RatUMTS",  "RatInvalid", "RatSCDMA"};
const char* const kCellTypeServerNames[] = {"CellTypeServing", "CellTypeNeighbor", "CellTypeMonitor",
                                            "CellTypeDetected", "CellTypeUnknown"};

void readInt(const plat::Value& dictionary, const char* key, int32_t& out) {
  plat::ValueRef v = dictionary.entry(key);
  if (!v || !v->is(plat::Kind::Number)) return;
  int32_t value = 0;
  if (v->numberAs(value)) out = value;
}

// A CDMA pilot figure: the monitor gives Ec/Io as a fraction; the record
// keeps it truncated toward zero.
void readTruncated(const plat::Value& dictionary, const char* key, int32_t& out) {
  plat::ValueRef v = dictionary.entry(key);
  if (!v || !v->is(plat::Kind::Number)) return;
  int32_t truncated = 0;
  double full = 0;
  v->numberAs(truncated);  // inexact on purpose: written truncated either way
  v->numberAs(full);
  out = truncated;
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: %s, %d, %f\n", key, truncated, full);
}

// A finite number entry as a double; false when absent, not a number or
// not finite (no position is made of a NaN).
bool readDouble(const plat::Value& dictionary, const char* key, double& out) {
  plat::ValueRef v = dictionary.entry(key);
  double value = 0;
  if (!v || !v->is(plat::Kind::Number) || !v->numberAs(value) || !std::isfinite(value)) return false;
  out = value;
  return true;
}

// Both coordinates of a position entry pair; false unless both are there.
bool readCoordinate(const plat::Value& d, const char* latitudeKey, const char* longitudeKey, double& latitude,
                    double& longitude) {
  return readDouble(d, latitudeKey, latitude) && readDouble(d, longitudeKey, longitude);
}

// A position the monitor reports: only the coordinate, a zero accuracy, the
// time it was read and the WGS84 frame; the rest stays invalid.
GXTypeLocation monitorLocation(double latitude, double longitude) {
  GXTypeLocation location;
  location.coordinate = {latitude, longitude};
  location.horizontalAccuracy = 0;
  location.timestamp = GXCommonGetCurrentReferenceTime();
  location.referenceFrame = kGXClientLocationReferenceFrameWGS84;
  return location;
}

void readGsmShape(const plat::Value& d, Cell& out) {
  readInt(d, CellMonitor::kMCC, out.MCC);
  readInt(d, CellMonitor::kMNC, out.MNC);
  readInt(d, CellMonitor::kLAC, out.LAC);
  readInt(d, CellMonitor::kCellId, out.CI);
  readInt(d, CellMonitor::kUARFCN, out.UARFCN);
  readInt(d, CellMonitor::kARFCN, out.UARFCN);
  readInt(d, CellMonitor::kPSC, out.PSC);
  readInt(d, CellMonitor::kSCN, out.PSC);
  readInt(d, CellMonitor::kRSCP, out.RSCP);
  readInt(d, CellMonitor::kECN0, out.ECN0);
}

}  // namespace

const char* ratToString(int32_t rat) { return rat >= 0 && rat <= 10 ? kRatNames[rat] : "Invalid"; }

const char* cellTypeToString(int32_t cellType) {
  return cellType >= 0 && cellType <= 4 ? kCellTypeNames[cellType] : "Invalid";
}

bool isGsmFamily(int32_t rat) { return rat == kRatGSM || rat == kRatGSMCompact || rat == kRatUTRAN || rat == kRatUMTS; }
bool isCdma(int32_t rat) { return rat == kRatCDMA1x || rat == kRatCDMAEVDO || rat == kRatCDMAHybrid; }

const char* ratToServerName(int32_t rat) {
  return rat >= 0 && rat <= 9 ? kRatServerNames[rat] : CellMonitor::kUnknownTechnology;
}

int32_t ratFromServerName(const std::string& name) {
  for (int32_t i = 0; i <= 9; ++i)
    if (name == kRatServerNames[i]) return i;
  return kRatNone;
}

const char* cellTypeToServerName(int32_t cellType) {
  return cellType >= 0 && cellType <= 4 ? kCellTypeServerNames[cellType] : kCellTypeServerNames[kCellTypeUnknown];
}

int32_t cellTypeFromServerName(const std::string& name) {
  for (int32_t i = 0; i <= 4; ++i)
    if (name == kCellTypeServerNames[i]) return i;
  return kCellTypeUnknown;
}

std::string Cell::toString() const {
  return "[ MCC=" + std::to_string(MCC) + " AND MNC=" + std::to_string(MNC) + " AND LAC=" + std::to_string(LAC) +
         " AND CI=" + std::to_string(CI) + " AND UARFCN=" + std::to_string(UARFCN) + " AND PSC=" +
         std::to_string(PSC) + " AND RSCP=" + std::to_string(RSCP) + " AND ECN0=" + std::to_string(ECN0) + " ]";
}

std::string CdmaCell::toString() const {
  return "[ MCC=" + std::to_string(firstDerivedMcc()) + " AND SID=" + std::to_string(SID) +
         " AND NID=" + std::to_string(NID) + " AND BSID=" + std::to_string(BSID) +
         " AND ZONEID=" + std::to_string(ZONEID) + " AND PNOFFSET=" + std::to_string(PNOFFSET) +
         " AND RSCP=" + std::to_string(RSCP) + " AND ECN0=" + std::to_string(ECN0) +
         " AND BANDCLASS=" + std::to_string(BANDCLASS) + " AND CHANNEL=" + std::to_string(CHANNEL) +
         " AND SectorID='" + sectorId + "' ]";
}

std::string LteCell::toString() const {
  return "[ MCC=" + std::to_string(MCC) + " AND MNC=" + std::to_string(MNC) + " AND TAC=" + std::to_string(TAC) +
         " AND CI=" + std::to_string(CI) + " AND UARFCN=" + std::to_string(UARFCN) + " AND PID=" +
         std::to_string(PID) + " AND RSCP=" + std::to_string(RSRP) + " AND ECN0=" + std::to_string(RSRQ) +
         " AND BANDINFO=" + std::to_string(BANDINFO) + " ]";
}

namespace {
// The GSM and TD-SCDMA readers differ only in the name of their dump.
bool readGsmLike(const plat::Value& dictionary, Cell& out, const char* dumpName) {
  GXNameValuePair(dictionary).printCSV(dumpName);
  readGsmShape(dictionary, out);
  const bool result = out.MCC > 0 && out.MNC >= 0 && out.CI >= 0;
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: got cell from dict, result, %d, %s\n", result, out.toString().c_str());
  return result;
}
}  // namespace

bool readGsmCell(const plat::Value& dictionary, Cell& out) {
  return readGsmLike(dictionary, out, "gsmCellFromCellMonitorDict");
}

bool readScdmaCell(const plat::Value& dictionary, ScdmaCell& out) {
  return readGsmLike(dictionary, out, "scdmaCellFromCellMonitorDict");
}

bool readLteCell(const plat::Value& d, LteCell& out) {
  GXNameValuePair(d).printCSV("lteCellFromCellMonitorDict");
  readInt(d, CellMonitor::kMCC, out.MCC);
  readInt(d, CellMonitor::kMNC, out.MNC);
  readInt(d, CellMonitor::kTAC, out.TAC);
  readInt(d, CellMonitor::kCellId, out.CI);
  readInt(d, CellMonitor::kUARFCN, out.UARFCN);
  readInt(d, CellMonitor::kPID, out.PID);
  readInt(d, CellMonitor::kBandInfo, out.BANDINFO);
  readInt(d, CellMonitor::kRSRP, out.RSRP);
  readInt(d, CellMonitor::kRSRQ, out.RSRQ);
  // The monitor gives the sector in quarter arc-seconds; 0, 0 means none.
  constexpr double kQuarterArcSecondsToDegrees = 6.944444444444444e-05;
  double latitude = 0, longitude = 0;
  if (readCoordinate(d, CellMonitor::kSectorLatitude, CellMonitor::kSectorLongitude, latitude, longitude) &&
      (latitude != 0 || longitude != 0)) {
    out.sectorLatitude = latitude * kQuarterArcSecondsToDegrees;
    out.sectorLongitude = longitude * kQuarterArcSecondsToDegrees;
  }
  return out.MCC > 0 && out.MNC >= 0;
}

bool readCdmaCell(const plat::Value& d, CdmaCell& out) {
  GXNameValuePair(d).printCSV("cdmaCellFromCellMonitorDict");
  readInt(d, CellMonitor::kMCC, out.MCC);
  readInt(d, CellMonitor::kMNC, out.MNC);
  readInt(d, CellMonitor::kSID, out.SID);
  readInt(d, CellMonitor::kNID, out.NID);
  readInt(d, CellMonitor::kZoneId, out.ZONEID);
  readInt(d, CellMonitor::kBaseStationId, out.BSID);
  readInt(d, CellMonitor::kChannel, out.CHANNEL);
  readInt(d, CellMonitor::kPNOffset, out.PNOFFSET);
  readInt(d, CellMonitor::kBandClass, out.BANDCLASS);
  readInt(d, CellMonitor::kLTMOffset, out.ltmOffset);
  readInt(d, CellMonitor::kDaylightSaving, out.daylightSavings);
  readTruncated(d, CellMonitor::kRSCP, out.RSCP);
  readTruncated(d, CellMonitor::kECN0, out.ECN0);
  if (plat::ValueRef v = d.entry(CellMonitor::kSectorId); v && v->is(plat::Kind::String)) out.sectorId = v->str();
  double latitude = 0, longitude = 0;
  // A base station at 0, 0 is still a position; a sector there is none.
  if (readCoordinate(d, CellMonitor::kBaseStationLatitude, CellMonitor::kBaseStationLongitude, latitude, longitude))
    out.baseStationLocation = monitorLocation(latitude, longitude);
  if (readCoordinate(d, CellMonitor::kSectorLatitude, CellMonitor::kSectorLongitude, latitude, longitude) &&
      (latitude != 0 || longitude != 0))
    out.sectorLocation = monitorLocation(latitude, longitude);
  if (plat::ValueRef v = d.entry(CellMonitor::kDerivedMcc); v && v->is(plat::Kind::Array)) {
    out.derivedMcc.clear();
    for (const plat::ValueRef& e : v->elements()) {
      int32_t mcc = 0;
      if (e && e->is(plat::Kind::Number) && e->numberAs(mcc)) out.derivedMcc.push_back(mcc);
    }
  }
  // A technology that is no CDMA one makes the record unusable; it is read
  // whole all the same.
  bool usable = true;
  if (plat::ValueRef v = d.entry(CellMonitor::kTechnology); v && v->is(plat::Kind::String)) {
    out.rat = ratFromServerName(v->str());
    if (!isCdma(out.rat)) {
      GXLOG_ERROR("CELL_LOC: technology is not CDMA, %s, %d\n", v->str().c_str(), out.rat);
      usable = false;
    }
  } else if (v) {
    GXLOG_ERROR("CELL_LOC: technology entry is not a string\n");
  }
  if (plat::ValueRef v = d.entry(CellMonitor::kCellType); v && v->is(plat::Kind::String)) {
    out.cellType = cellTypeFromServerName(v->str());
  } else if (v) {
    GXLOG_ERROR("CELL_LOC: cell type entry is not a string\n");
  }
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: got cell from dict, %s\n", out.toString().c_str());
  return usable;
}

}  // namespace GXTelephonyService_Type

namespace GXTelephonyService_Type {

namespace {
// The process-wide numbering of notification names; numbers follow first use
// from 0 and are never removed or reused.
struct NotificationNumbering {
  std::mutex mutex;
  std::map<std::string, int32_t> numbers;
  std::map<int32_t, std::string> names;
  int32_t next = 0;
};
NotificationNumbering& numbering() {
  static NotificationNumbering* map = new NotificationNumbering();
  return *map;
}
}  // namespace

Notification::Notification(const std::string& name) {
  NotificationNumbering& map = numbering();
  std::lock_guard<std::mutex> lock(map.mutex);
  auto it = map.numbers.find(name);
  if (it != map.numbers.end()) {
    fNumber = it->second;
    return;
  }
  fNumber = map.next;
  map.numbers.emplace(name, fNumber);
  map.names.emplace(fNumber, name);
  ++map.next;
}

Notification::operator int32_t() const {
  GXASSERT(fNumber != -1);
  return fNumber;
}

std::string Notification::name() const {
  NotificationNumbering& map = numbering();
  std::string found;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(map.mutex);
    auto it = map.names.find(fNumber);
    if (it != map.names.end()) {
      found = it->second;
      known = true;
    }
  }
  if (!known) {
    GXLOG_ERROR("Request to decode unknown integer is a programmer error\n");
    GXASSERT(known);
  }
  return found;
}

}  // namespace GXTelephonyService_Type
