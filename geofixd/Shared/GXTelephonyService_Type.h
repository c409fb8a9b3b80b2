// GXTelephonyService_Type: the value types of the telephony service: the
// per-technology cell records, the radio access technology and cell type
// codes with their names, and the readers that fill a record from a
// cell-monitor dictionary of the telephony server.
//
// Contract: plain values that own all their data; no locking, used by one
// silo at a time and copied across silos. The one process-wide object, the
// notification numbering behind Notification, is safe from any thread. Every identifier is a signed 32-bit
// integer and -1 means unknown unless a field says otherwise.
//
// Cell-monitor dictionaries are outside data: the readers never fail on a
// missing or mistyped entry (it stays at its default) and answer whether the
// record is usable.
//
//   GXTelephonyService_Type::Cell gsm;
//   gsm.MCC = 310; gsm.MNC = 410; gsm.LAC = 7; gsm.CI = 99;
//   std::string text = gsm.toString();   // "[ MCC=310 AND MNC=410 AND LAC=7 ..."
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "platform/value/Value.h"

namespace GXTelephonyService_Type {

enum RadioAccessTechnology : int32_t {
  kRatGSM = 0,
  kRatGSMCompact = 1,
  kRatUTRAN = 2,
  kRatCDMA1x = 3,
  kRatCDMAEVDO = 4,
  kRatCDMAHybrid = 5,
  kRatLTE = 6,
  kRatUMTS = 7,
  kRatInvalid = 8,
  kRatSCDMA = 9,
  kRatNone = 10,  // a cell that has no technology
};

enum CellType : int32_t {
  kCellTypeServing = 0,
  kCellTypeNeighbor = 1,
  kCellTypeMonitor = 2,
  kCellTypeDetected = 3,
  kCellTypeUnknown = 4,
};

// "GSM" ... "---"; "Invalid" for any value outside 0..10.
const char* ratToString(int32_t rat);
// "Serving" ... "Unknown"; "Invalid" for any other value.
const char* cellTypeToString(int32_t cellType);

bool isGsmFamily(int32_t rat);  // 0, 1, 2, 7
bool isCdma(int32_t rat);       // 3, 4, 5

using DerivedMccVector = std::vector<int32_t>;

enum DataAccessTechnology : int32_t {
  kDataAccessTechnology2G = 0,
  kDataAccessTechnology25G = 1,
  kDataAccessTechnology3G = 2,
  kDataAccessTechnology35G = 3,
  kDataAccessTechnology4G = 4,
  kDataAccessTechnologyUnknown = 5,
};

// GSM, GSMCompact, UTRAN and UMTS.
struct Cell {
  int32_t MCC = -1;
  int32_t MNC = -1;
  int32_t LAC = -1;
  int32_t CI = -1;
  int32_t UARFCN = -1;
  int32_t PSC = -1;
  int32_t RSCP = -1;
  int32_t ECN0 = -1;

  std::string toString() const;
};

// SCDMA: the same shape as the GSM record.
struct ScdmaCell : Cell {};

struct CdmaCell {
  int32_t MCC = -1;
  DerivedMccVector derivedMcc;
  int32_t SID = -1;
  int32_t NID = -1;
  int32_t ZONEID = -1;
  int32_t BSID = -1;
  int32_t BANDCLASS = -1;
  int32_t CHANNEL = -1;
  int32_t PNOFFSET = -1;
  int32_t RSCP = 0;
  int32_t ECN0 = 0;
  GXTypeLocation baseStationLocation;
  int32_t rat = kRatNone;
  int32_t cellType = kCellTypeUnknown;
  int32_t MNC = -1;
  std::string sectorId;
  GXTypeLocation sectorLocation;
  int32_t ltmOffset = -1;
  int32_t daylightSavings = -1;

  // The first derived MCC, -1 when the list is empty.
  int32_t firstDerivedMcc() const { return derivedMcc.empty() ? -1 : derivedMcc.front(); }
  std::string toString() const;
};

struct LteCell {
  int32_t MCC = -1;
  int32_t MNC = -1;
  int32_t TAC = -1;
  int32_t CI = -1;
  int32_t UARFCN = -1;
  int32_t PID = -1;
  int32_t BANDINFO = -1;
  double sectorLatitude = 0;
  double sectorLongitude = 0;
  int32_t RSRP = -1;
  int32_t RSRQ = -1;

  std::string toString() const;
};

// Keys and names of the telephony server's cell-monitor dictionaries.
namespace CellMonitor {
inline constexpr const char* kTechnology = "Technology";
inline constexpr const char* kCellType = "CellType";
inline constexpr const char* kMCC = "MCC";
inline constexpr const char* kMNC = "MNC";
inline constexpr const char* kLAC = "LAC";
inline constexpr const char* kTAC = "TAC";
inline constexpr const char* kCellId = "CellId";
inline constexpr const char* kUARFCN = "UARFCN";
// A GSM cell's channel; fills UARFCN and wins over a UARFCN entry.
inline constexpr const char* kARFCN = "ARFCN";
inline constexpr const char* kPSC = "PSC";
// The monitor's scrambling-code value; fills PSC and wins over a PSC entry.
inline constexpr const char* kSCN = "SCN";
inline constexpr const char* kPID = "PID";
inline constexpr const char* kRSCP = "RSCP";
inline constexpr const char* kECN0 = "ECN0";
inline constexpr const char* kRSRP = "RSRP";
inline constexpr const char* kRSRQ = "RSRQ";
inline constexpr const char* kBandInfo = "BandInfo";
// Where the monitor places a cell's sector (LTE: quarter arc-seconds; CDMA:
// degrees) and a CDMA base station (degrees).
inline constexpr const char* kSectorLatitude = "SectorLatitude";
inline constexpr const char* kSectorLongitude = "SectorLongitude";
inline constexpr const char* kBaseStationLatitude = "BaseStationLatitude";
inline constexpr const char* kBaseStationLongitude = "BaseStationLongitude";
inline constexpr const char* kSID = "SID";
inline constexpr const char* kNID = "NID";
inline constexpr const char* kZoneId = "ZoneId";
inline constexpr const char* kBaseStationId = "BaseStationId";
inline constexpr const char* kChannel = "Channel";
inline constexpr const char* kPNOffset = "PNOffset";
inline constexpr const char* kBandClass = "BandClass";
inline constexpr const char* kLTMOffset = "LTMOffset";
inline constexpr const char* kDaylightSaving = "DaylightSaving";
inline constexpr const char* kSectorId = "SectorId";
inline constexpr const char* kDerivedMcc = "DerivedMCC";
inline constexpr const char* kUnknownTechnology = "Unknown";
}  // namespace CellMonitor

// The server's technology name of a code ("Unknown" above 9), and back
// (unknown names give 10).
const char* ratToServerName(int32_t rat);
int32_t ratFromServerName(const std::string& name);
// The server's cell-type name, and back (unknown names give 4).
const char* cellTypeToServerName(int32_t cellType);
int32_t cellTypeFromServerName(const std::string& name);

// The dictionary readers: absent or mistyped entries stay at their defaults.
// GSM/SCDMA: usable when MCC > 0, MNC >= 0 and CI >= 0; LTE: MCC > 0 and
// MNC >= 0; CDMA: false only when the dictionary names a non-CDMA technology.
bool readGsmCell(const plat::Value& dictionary, Cell& out);
bool readScdmaCell(const plat::Value& dictionary, ScdmaCell& out);
bool readCdmaCell(const plat::Value& dictionary, CdmaCell& out);
bool readLteCell(const plat::Value& dictionary, LteCell& out);

// A notification of the telephony service, addressed by its name (the
// server's notification name or one of the service's own). Its number is the
// name's number in the process-wide numbering: numbers follow first use from
// 0 and are never reused. -1 is unset; converting an unset notification to
// int, or naming a number that was never assigned, is an assertion.
class Notification {
 public:
  Notification() = default;
  // Looks the name up, numbering it on first use.
  explicit Notification(const std::string& name);
  explicit Notification(const char* name) : Notification(std::string(name ? name : "")) {}
  // The notifier turns client-side numbers back into notifications.
  explicit Notification(int32_t number) : fNumber(number) {}
  explicit operator int32_t() const;
  bool isSet() const { return fNumber != -1; }
  // The name of the number.
  std::string name() const;
  bool operator==(const Notification& other) const { return fNumber == other.fNumber; }
  bool operator<(const Notification& other) const { return fNumber < other.fNumber; }

 private:
  int32_t fNumber = -1;
};

// The server's info dictionary of the event, shared; may be null.
struct NotificationData {
  plat::ValueRef info;
};

}  // namespace GXTelephonyService_Type
