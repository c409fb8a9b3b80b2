// GXCell: one observed cell of any radio access technology, the value that
// geofixd passes around, copies, compares, sorts and uses as a key.
//
// A cell holds all four per-technology records; the one that `rat` selects
// carries the cell and the others keep their defaults. It owns all its data
// and is copied as a whole. No locking: one silo at a time.
//
// Ordering: operator< is a strict weak ordering, so cells can key a std::map
// and be sorted. Cells of different record families (GSM family, SCDMA, CDMA,
// LTE, then cells with no record) order by family; within a family the
// record's identity fields decide. Cells without a record are never less than
// any cell. Equality follows the left-hand cell's technology alone.
//
//   GXTelephonyService_Type::Cell rec;
//   rec.MCC = 310; rec.MNC = 410; rec.LAC = 7; rec.CI = 99;
//   GXCell cell(rec, GXTelephonyService_Type::kRatUMTS);
//   uint64_t tiles = cell.getSecKey();      // 0x000000000136019A
//   std::string key = cell.toKeyString();   // "310.410.7.99"
#pragma once

#include <cstdint>
#include <string>

#include "geofixd/Shared/GXTelephonyService_Type.h"
#include "platform/value/Value.h"

class GXCell {
 public:
  // The invalid cell: technology 10, cell type 4.
  GXCell() = default;
  GXCell(const GXTelephonyService_Type::Cell& record, int32_t rat);
  GXCell(const GXTelephonyService_Type::ScdmaCell& record, int32_t rat);
  GXCell(const GXTelephonyService_Type::CdmaCell& record, int32_t rat);
  GXCell(const GXTelephonyService_Type::LteCell& record, int32_t rat);
  // From a cell-monitor dictionary of the telephony server (outside data:
  // an unusable dictionary gives an invalid cell and an ERROR record).
  explicit GXCell(const plat::Value& cellMonitorDictionary);

  bool isValid() const { return fValid; }
  int32_t getCellType() const { return fCellType; }
  void setCellType(int32_t cellType) { fCellType = cellType; }
  int32_t getRat() const { return fRat; }

  // The record of the cell's technology; the process ends when the cell is of
  // another technology.
  const GXTelephonyService_Type::Cell& gsmCell() const;
  const GXTelephonyService_Type::ScdmaCell& scdmaCell() const;
  const GXTelephonyService_Type::CdmaCell& cdmaCell() const;
  const GXTelephonyService_Type::LteCell& lteCell() const;

  int32_t getMCC() const;
  uint64_t getSecKey() const;
  std::string toKeyString() const;
  bool hasUnknownCellId() const;
  bool lacMatches(const GXCell& other) const;
  std::string toString() const;
  // A new cell-monitor dictionary for the telephony server's tracking list.
  plat::ValueRef createCellMonitorDictionary() const;

  void overrideUarfcnPsc(int32_t uarfcn, int32_t psc, int32_t rscp, int32_t ecn0);
  void setDerivedMCC(const GXTelephonyService_Type::DerivedMccVector& derivedMcc);

  bool operator==(const GXCell& other) const;
  bool operator!=(const GXCell& other) const { return !(*this == other); }
  bool operator<(const GXCell& other) const;
  bool operator>(const GXCell& other) const { return !(*this < other) && !(*this == other); }
  bool operator>=(const GXCell& other) const { return !(*this < other); }
  bool operator<=(const GXCell& other) const { return !(*this > other); }

 private:
  bool fValid = false;
  int32_t fCellType = GXTelephonyService_Type::kCellTypeUnknown;
  int32_t fRat = GXTelephonyService_Type::kRatNone;
  GXTelephonyService_Type::Cell fGsm;
  GXTelephonyService_Type::ScdmaCell fScdma;
  GXTelephonyService_Type::CdmaCell fCdma;
  GXTelephonyService_Type::LteCell fLte;
};
