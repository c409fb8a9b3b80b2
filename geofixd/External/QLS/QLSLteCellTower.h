// QLSLteCellTower: An LTE cell; every scalar optional.
#pragma once

#include "geofixd/External/QLS/QLSMessage.h"
#include "geofixd/External/QLS/QLSLocation.h"

// Unlike QLSCellTower, the identity numbers here are optional, so a cell with only some of them
// known can say which. Check hasMnc() and its siblings before using a 0.
class QLSLteCellTower : public QLSMessage {
  QLS_MESSAGE_OPERATIONS(QLSLteCellTower)

  QLS_OPTIONAL(int32_t, mcc, Mcc, fMcc)
  QLS_OPTIONAL(int32_t, mnc, Mnc, fMnc)
  QLS_OPTIONAL(int32_t, cellID, CellID, fCellID)
  QLS_OPTIONAL(int32_t, tacID, TacID, fTacID)
  QLS_NESTED(QLSLocation, location, Location, fLocation)
  QLS_OPTIONAL(int32_t, uarfcn, Uarfcn, fUarfcn)
  QLS_OPTIONAL(int32_t, pid, Pid, fPid)

  // The field list, in wire order.
  static auto fields() {
    // Tags run from 1 to 7 without a gap, and the last two differ from QLSCellTower, which uses 11
    // and 12 after its location. The list sits inside the class because the member pointers name
    // private fields.
    return std::make_tuple(
        QLSOptionalField<QLSLteCellTower, int32_t>{1, "mcc", &QLSLteCellTower::fMcc},
        QLSOptionalField<QLSLteCellTower, int32_t>{2, "mnc", &QLSLteCellTower::fMnc},
        QLSOptionalField<QLSLteCellTower, int32_t>{3, "cellID", &QLSLteCellTower::fCellID},
        QLSOptionalField<QLSLteCellTower, int32_t>{4, "tacID", &QLSLteCellTower::fTacID},
        QLSNestedField<QLSLteCellTower, QLSLocation>{5, "location", &QLSLteCellTower::fLocation},
        QLSOptionalField<QLSLteCellTower, int32_t>{6, "uarfcn", &QLSLteCellTower::fUarfcn},
        QLSOptionalField<QLSLteCellTower, int32_t>{7, "pid", &QLSLteCellTower::fPid});
  }

 private:
  // Setting any value, 0 included, raises the flag.
  QLSOptional<int32_t> fMcc;
  QLSOptional<int32_t> fMnc;
  QLSOptional<int32_t> fCellID;
  QLSOptional<int32_t> fTacID;
  // Shared with whoever set it; setting null removes the location.
  std::shared_ptr<QLSLocation> fLocation;
  QLSOptional<int32_t> fUarfcn;
  QLSOptional<int32_t> fPid;
};
