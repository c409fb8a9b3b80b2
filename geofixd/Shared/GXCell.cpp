/*
 * Wraps one cell record of any supported radio technology and gives callers common operations on
 * it: keys, comparison, log text and a server dictionary. A cell has a member for each record
 * type, and fRat decides which one counts; most methods map it through familyOf and switch on the
 * result. Constructors set fValid from whether record and technology fit together, or from the
 * dictionary reader's answer. Only getMCC, hasUnknownCellId and lacMatches consult fValid, so the
 * keys, comparisons and dictionary also work on the fields of an invalid cell.
 */
#include "geofixd/Shared/GXCell.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "geofixd/Shared/GXLogInterface.h"

using namespace GXTelephonyService_Type;

namespace {

// Record families in their order: cells of an earlier family sort first.
enum Family { kFamilyGsm = 0, kFamilyScdma = 1, kFamilyCdma = 2, kFamilyLte = 3, kFamilyNone = 4 };

// Any technology that no test claims becomes kFamilyNone, the case each switch below must handle
// without touching a record.
Family familyOf(int32_t rat) {
  if (isGsmFamily(rat)) return kFamilyGsm;
  if (rat == kRatSCDMA) return kFamilyScdma;
  if (isCdma(rat)) return kFamilyCdma;
  if (rat == kRatLTE) return kFamilyLte;
  return kFamilyNone;
}

bool cdmaEqual(const CdmaCell& a, const CdmaCell& b) {
  return a.MCC == b.MCC && a.SID == b.SID && a.NID == b.NID && a.ZONEID == b.ZONEID && a.BSID == b.BSID &&
         a.BANDCLASS == b.BANDCLASS && a.sectorId == b.sectorId && a.CHANNEL == b.CHANNEL &&
         a.PNOFFSET == b.PNOFFSET;
}

// Byte-wise over the shorter length, the shorter first when one is a prefix.
int compareSectorIds(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  // memcmp compares bytes as unsigned, so 0x80 sorts after 0x7F. For "A1" and "A10" the first two
  // bytes tie and the lengths decide, giving -1; an empty id sorts before any other.
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// MNC is left out of the CDMA order: equal cells may differ in MNC, and an
// order that looked at it would make "neither less" intransitive.
bool cdmaLess(const CdmaCell& a, const CdmaCell& b) {
  if (cdmaEqual(a, b)) return false;
  // std::tie compares field by field from the left, so BSID matters only when MCC, SID and NID
  // agree. The sector id comes next and ZONEID breaks the last tie.
  const auto ka = std::tie(a.MCC, a.SID, a.NID, a.BSID);
  const auto kb = std::tie(b.MCC, b.SID, b.NID, b.BSID);
  if (ka != kb) return ka < kb;
  const int s = compareSectorIds(a.sectorId, b.sectorId);
  if (s != 0) return s < 0;
  return a.ZONEID < b.ZONEID;
}

void setInt32(plat::Value& d, const char* key, int32_t value) { d.setEntry(key, plat::Value::int32(value)); }

}  // namespace

// A technology that does not fit does not reject the record: both are kept for toString and the
// accessors, and only fValid is withdrawn. The SCDMA and LTE constructors work the same way.
GXCell::GXCell(const Cell& record, int32_t rat) : fValid(true), fRat(rat), fGsm(record) {
  if (!isGsmFamily(rat)) {
    GXLOG_ERROR("bad RAT for GSM: %s\n", toString().c_str());
    fValid = false;
  }
}

GXCell::GXCell(const ScdmaCell& record, int32_t rat) : fValid(true), fRat(rat), fScdma(record) {
  if (rat != kRatSCDMA) {
    GXLOG_ERROR("bad RAT for SCDMA: %s\n", toString().c_str());
    fValid = false;
  }
}

GXCell::GXCell(const CdmaCell& record, int32_t rat) : fValid(true), fCdma(record) {
  // The record's own technology wins and the argument only fills a gap. With a record rat of -1
  // and an argument of kRatCDMA1x, both fCdma.rat and fRat become kRatCDMA1x; a record that
  // already says kRatCDMAEVDO keeps it. The check below therefore judges the record's value.
  if (fCdma.rat < 0 || fCdma.rat == kRatNone) fCdma.rat = rat;
  fRat = fCdma.rat;
  if (!isCdma(fRat)) {
    GXLOG_ERROR("bad RAT for CDMA: %s\n", toString().c_str());
    fValid = false;
  }
}

GXCell::GXCell(const LteCell& record, int32_t rat) : fValid(true), fRat(rat), fLte(record) {
  if (rat != kRatLTE) {
    GXLOG_ERROR("bad RAT for LTE: %s\n", toString().c_str());
    fValid = false;
  }
}

GXCell::GXCell(const plat::Value& d) {
  // Read before anything else, because fRat picks the reader for the remaining entries. An absent
  // or non-string entry leaves fRat at its initial value.
  if (plat::ValueRef v = d.entry(CellMonitor::kTechnology); v && v->is(plat::Kind::String))
    fRat = ratFromServerName(v->str());
  if (plat::ValueRef v = d.entry(CellMonitor::kCellType); v && v->is(plat::Kind::String))
    fCellType = cellTypeFromServerName(v->str());
  if (isCdma(fRat)) {
    fValid = readCdmaCell(d, fCdma);
  } else if (isGsmFamily(fRat)) {
    fValid = readGsmCell(d, fGsm);
  } else if (fRat == kRatLTE) {
    fValid = readLteCell(d, fLte);
  } else if (fRat == kRatSCDMA) {
    fValid = readScdmaCell(d, fScdma);
  } else {
    GXLOG_ERROR("CELL_LOC: Invalid cell rat: %s\n", toString().c_str());
  }
}

// The accessors assert on the technology, not on fValid, so a caller that needs usable fields must
// check validity itself. The reference points into this cell and lives no longer than it does.
const Cell& GXCell::gsmCell() const {
  GXASSERT(isGsmFamily(fRat));
  return fGsm;
}

const ScdmaCell& GXCell::scdmaCell() const {
  GXASSERT(fRat == kRatSCDMA);
  return fScdma;
}

const CdmaCell& GXCell::cdmaCell() const {
  GXASSERT(isCdma(fRat));
  return fCdma;
}

const LteCell& GXCell::lteCell() const {
  GXASSERT(fRat == kRatLTE);
  return fLte;
}

int32_t GXCell::getMCC() const {
  if (!fValid) return -1;
  switch (familyOf(fRat)) {
    case kFamilyGsm: return fGsm.MCC;
    case kFamilyScdma: return fScdma.MCC;
    // For CDMA the country comes from the derived list, not from the record's MCC field; getSecKey
    // and toKeyString do the same, so setDerivedMCC changes all three results.
    case kFamilyCdma: return fCdma.firstDerivedMcc();
    case kFamilyLte: return fLte.MCC;
    case kFamilyNone: break;
  }
  return -1;
}

// Packs country and network into 32 bits, country on top. MCC 310 and MNC 260 are 0x0136 and
// 0x0104, giving 0x0000000001360104. CDMA puts NID in the low half, and a cell of no family gives
// 0.
uint64_t GXCell::getSecKey() const {
  int32_t high = 0;
  int32_t low = 0;
  switch (familyOf(fRat)) {
    case kFamilyGsm: high = fGsm.MCC; low = fGsm.MNC; break;
    case kFamilyScdma: high = fScdma.MCC; low = fScdma.MNC; break;
    case kFamilyCdma: high = fCdma.firstDerivedMcc(); low = fCdma.NID; break;
    case kFamilyLte: high = fLte.MCC; low = fLte.MNC; break;
    case kFamilyNone:
      GXLOG("Generic", kGXLogStatus, "CELL_LOC: which cell is that, %s\n", toString().c_str());
      break;
  }
  // The mask keeps a negative low value out of the country's half: -1 becomes 0xFFFF instead of
  // setting all 32 bits.
  const uint32_t packed = ((static_cast<uint32_t>(high) & 0xFFFFu) << 16) | (static_cast<uint32_t>(low) & 0xFFFFu);
  // Going through int32_t and int64_t sign-extends the packed value. MCC -1 with MNC 5 packs to
  // 0xFFFF0005 and becomes 0xFFFFFFFFFFFF0005, so changing these casts changes the keys of cells
  // with an unknown country.
  const uint64_t key = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(packed)));
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: sec_key, 0x%016llX\n", static_cast<unsigned long long>(key));
  return key;
}

// Joins four numbers from the widest area to the cell itself, for example "310.260.1234.5678". The
// technology is not part of the text, so a GSM and an LTE cell with the same four numbers share a
// key.
std::string GXCell::toKeyString() const {
  int32_t a = 0, b = 0, c = 0, d = 0;
  switch (familyOf(fRat)) {
    case kFamilyGsm: a = fGsm.MCC; b = fGsm.MNC; c = fGsm.LAC; d = fGsm.CI; break;
    case kFamilyScdma: a = fScdma.MCC; b = fScdma.MNC; c = fScdma.LAC; d = fScdma.CI; break;
    case kFamilyCdma: a = fCdma.firstDerivedMcc(); b = fCdma.SID; c = fCdma.NID; d = fCdma.BSID; break;
    case kFamilyLte: a = fLte.MCC; b = fLte.MNC; c = fLte.TAC; d = fLte.CI; break;
    case kFamilyNone: return "bad-key";
  }
  // The unsigned cast prints an unknown -1 as 4294967295, so no minus sign appears in a key.
  auto u = [](int32_t v) { return std::to_string(static_cast<uint32_t>(v)); };
  return u(a) + "." + u(b) + "." + u(c) + "." + u(d);
}

// A negative id means unknown, while 0 counts as known. An invalid cell also answers false, so
// false alone does not prove that the id is usable.
bool GXCell::hasUnknownCellId() const {
  if (!fValid) return false;
  switch (familyOf(fRat)) {
    case kFamilyGsm: return fGsm.CI < 0;
    case kFamilyScdma: return fScdma.CI < 0;
    case kFamilyCdma: return fCdma.BSID < 0;
    case kFamilyLte: return fLte.CI < 0;
    case kFamilyNone: break;
  }
  return false;
}

bool GXCell::lacMatches(const GXCell& other) const {
  if (!fValid || !other.fValid) return false;
  switch (familyOf(fRat)) {
    case kFamilyGsm:
      return fGsm.MCC == other.fGsm.MCC && fGsm.MNC == other.fGsm.MNC && fGsm.LAC == other.fGsm.LAC;
    case kFamilyScdma:
      return fScdma.MCC == other.fScdma.MCC && fScdma.MNC == other.fScdma.MNC && fScdma.LAC == other.fScdma.LAC;
    case kFamilyCdma:
      // The wildcard works one way: -1 in the other cell's NID or ZONEID matches anything, but -1
      // in this cell does not. With equal SIDs and zones, NID 5 here matches -1 there; swap the
      // two cells and the test fails.
      return fCdma.SID == other.fCdma.SID && (other.fCdma.NID == -1 || other.fCdma.NID == fCdma.NID) &&
             (other.fCdma.ZONEID == -1 || other.fCdma.ZONEID == fCdma.ZONEID);
    case kFamilyLte:
      // The whole of the LTE case: no location-area test exists for it, so
      // no two LTE cells match, and the error record says so in the text
      // the log's readers know (it is not a note to ourselves).
      GXLOG_ERROR("TODO:: this is not implemented yet\n");
      return false;
    case kFamilyNone: break;
  }
  return false;
}

// The constructors call this for their error records, so it must cope with a cell that does not
// fit its technology. It therefore reads fRat and the record without asking fValid.
std::string GXCell::toString() const {
  std::string text = "Cell, RAT, " + std::to_string(fRat) + ", " + ratToString(fRat) + ", valid , " +
                     (fValid ? "1" : "0") + ", cellType , " + cellTypeToString(fCellType);
  switch (familyOf(fRat)) {
    case kFamilyGsm: return text + ", " + fGsm.toString();
    case kFamilyScdma: return text + ", " + fScdma.toString();
    case kFamilyCdma: return text + ", " + fCdma.toString();
    case kFamilyLte: return text + ", " + fLte.toString();
    case kFamilyNone: break;
  }
  return text + ", Unknow / Invalid Cell";
}

plat::ValueRef GXCell::createCellMonitorDictionary() const {
  plat::ValueRef dictionary = plat::Value::dictionary();
  plat::Value& d = *dictionary;
  d.setEntry(CellMonitor::kTechnology, plat::Value::string(ratToServerName(fRat)));
  // All four GSM entries are written even when negative, unlike the CDMA 1x entries below.
  if (isGsmFamily(fRat)) {
    setInt32(d, CellMonitor::kMCC, fGsm.MCC);
    setInt32(d, CellMonitor::kMNC, fGsm.MNC);
    setInt32(d, CellMonitor::kLAC, fGsm.LAC);
    setInt32(d, CellMonitor::kCellId, fGsm.CI);
  } else if (fRat == kRatCDMA1x) {
    const std::pair<const char*, int32_t> entries[] = {
        {CellMonitor::kSID, fCdma.SID},          {CellMonitor::kNID, fCdma.NID},
        {CellMonitor::kZoneId, fCdma.ZONEID},    {CellMonitor::kBaseStationId, fCdma.BSID},
        {CellMonitor::kChannel, fCdma.CHANNEL},  {CellMonitor::kPNOffset, fCdma.PNOFFSET},
        {CellMonitor::kBandClass, fCdma.BANDCLASS}, {CellMonitor::kLTMOffset, fCdma.ltmOffset}};
    // Negative fields are left out rather than sent, so a ZONEID of -1 yields no entry while 0 is
    // written.
    for (const auto& [key, value] : entries)
      if (value >= 0) setInt32(d, key, value);
  } else if (fRat == kRatCDMAEVDO) {
    if (plat::ValueRef id = plat::Value::string(fCdma.sectorId)) d.setEntry(CellMonitor::kSectorId, id);
  } else if (fRat == kRatCDMAHybrid) {
    GXLOG_ERROR("Unhandled CDMA technology type\n");
  } else if (fRat == kRatLTE || fRat == kRatSCDMA) {
    // The whole of these cases: they have no server form beyond their
    // technology entry, and the error record says so in the text the log's
    // readers know (it is not a note to ourselves).
    GXLOG_ERROR("TODO:: this is not implemented yet\n");
  }
  return dictionary;
}

// The parameters take on each family's counterpart: for LTE, psc is stored as PID, rscp as RSRP
// and ecn0 as RSRQ. CDMA ignores uarfcn and psc.
void GXCell::overrideUarfcnPsc(int32_t uarfcn, int32_t psc, int32_t rscp, int32_t ecn0) {
  switch (familyOf(fRat)) {
    case kFamilyGsm:
    case kFamilyScdma: {
      // A reference to the member itself, so the four writes land in the cell and not in a copy.
      Cell& r = fRat == kRatSCDMA ? static_cast<Cell&>(fScdma) : fGsm;
      r.UARFCN = uarfcn;
      r.PSC = psc;
      r.RSCP = rscp;
      r.ECN0 = ecn0;
      break;
    }
    case kFamilyCdma:
      fCdma.RSCP = rscp;
      fCdma.ECN0 = ecn0;
      // These three take part in cdmaEqual, so after the override the cell no longer equals an
      // earlier copy unless they were already -1. The other families compare identity fields that
      // this method leaves alone.
      fCdma.BANDCLASS = -1;
      fCdma.CHANNEL = -1;
      fCdma.PNOFFSET = -1;
      break;
    case kFamilyLte:
      fLte.UARFCN = uarfcn;
      fLte.PID = psc;
      fLte.RSRP = rscp;
      fLte.RSRQ = ecn0;
      fLte.BANDINFO = -1;
      fLte.sectorLatitude = 0;
      fLte.sectorLongitude = 0;
      break;
    case kFamilyNone: break;
  }
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: override to, %s\n", toString().c_str());
}

void GXCell::setDerivedMCC(const DerivedMccVector& derivedMcc) {
  // The caller may pass this cell's own list, in which case there is nothing to copy and only the
  // logging remains. The log shows -1 for each of the first two entries that is absent.
  if (&derivedMcc != &fCdma.derivedMcc) fCdma.derivedMcc = derivedMcc;
  const int32_t first = fCdma.derivedMcc.size() > 0 ? fCdma.derivedMcc[0] : -1;
  const int32_t second = fCdma.derivedMcc.size() > 1 ? fCdma.derivedMcc[1] : -1;
  GXLOG("Generic", kGXLogStatus, "CELL_LOC: set derivedMcc, derivedMcc, %d, %d\n", first, second);
}

// Compares identity only: signal values, fCellType and fValid do not count. A cell of no family
// equals nothing, not even itself, so a search by equality cannot find one.
bool GXCell::operator==(const GXCell& other) const {
  switch (familyOf(fRat)) {
    case kFamilyGsm:
      return std::tie(fGsm.MCC, fGsm.MNC, fGsm.LAC, fGsm.CI) ==
             std::tie(other.fGsm.MCC, other.fGsm.MNC, other.fGsm.LAC, other.fGsm.CI);
    case kFamilyScdma:
      return std::tie(fScdma.MCC, fScdma.MNC, fScdma.LAC, fScdma.CI) ==
             std::tie(other.fScdma.MCC, other.fScdma.MNC, other.fScdma.LAC, other.fScdma.CI);
    case kFamilyCdma: return cdmaEqual(fCdma, other.fCdma);
    case kFamilyLte:
      return std::tie(fLte.MCC, fLte.MNC, fLte.TAC, fLte.CI) ==
             std::tie(other.fLte.MCC, other.fLte.MNC, other.fLte.TAC, other.fLte.CI);
    case kFamilyNone: break;
  }
  return false;
}

// Between families the enum values decide: GSM (0) is less than LTE (3), never the reverse. Cells
// of no family sort last and are equivalent to one another, so a std::set keeps just one. A new
// family needs a value below kFamilyNone to preserve this.
bool GXCell::operator<(const GXCell& other) const {
  const Family mine = familyOf(fRat);
  const Family theirs = familyOf(other.fRat);
  // Across families the family decides, so a mixed container stays ordered.
  if (mine != theirs) return mine < theirs && mine != kFamilyNone;
  switch (mine) {
    case kFamilyGsm:
      return std::tie(fGsm.MCC, fGsm.MNC, fGsm.LAC, fGsm.CI) <
             std::tie(other.fGsm.MCC, other.fGsm.MNC, other.fGsm.LAC, other.fGsm.CI);
    case kFamilyScdma:
      return std::tie(fScdma.MCC, fScdma.MNC, fScdma.LAC, fScdma.CI) <
             std::tie(other.fScdma.MCC, other.fScdma.MNC, other.fScdma.LAC, other.fScdma.CI);
    case kFamilyCdma: return cdmaLess(fCdma, other.fCdma);
    case kFamilyLte:
      return std::tie(fLte.MCC, fLte.MNC, fLte.TAC, fLte.CI) <
             std::tie(other.fLte.MCC, other.fLte.MNC, other.fLte.TAC, other.fLte.CI);
    case kFamilyNone: break;
  }
  return false;
}
