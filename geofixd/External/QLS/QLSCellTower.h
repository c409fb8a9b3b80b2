// QLSCellTower: a GSM or UMTS cell (and the base of QLSScdmaCellTower, which has
// the same fields).
#pragma once

#include "geofixd/External/QLS/QLSMessage.h"
#include "geofixd/External/QLS/QLSLocation.h"

// The four identity numbers have no presence flag, so a tower whose mcc was never set cannot be
// told from one set to 0. Fill all four before sending.
class QLSCellTower : public QLSMessage {
  QLS_MESSAGE_OPERATIONS(QLSCellTower)

  QLS_REQUIRED(int32_t, mcc, Mcc, fMcc)
  QLS_REQUIRED(int32_t, mnc, Mnc, fMnc)
  QLS_REQUIRED(int32_t, cellID, CellID, fCellID)
  QLS_REQUIRED(int32_t, lacID, LacID, fLacID)
  QLS_NESTED(QLSLocation, location, Location, fLocation)
  QLS_OPTIONAL(int32_t, arfcn, Arfcn, fArfcn)
  QLS_OPTIONAL(int32_t, psc, Psc, fPsc)

  // The field list, in wire order.
  static auto fields() {
    // The tags jump from 5 to 11 after the location. They are the wire contract, so keep the gap
    // when adding or moving entries.
    return std::make_tuple(
        QLSRequiredField<QLSCellTower, int32_t>{1, "mcc", &QLSCellTower::fMcc},
        QLSRequiredField<QLSCellTower, int32_t>{2, "mnc", &QLSCellTower::fMnc},
        QLSRequiredField<QLSCellTower, int32_t>{3, "cellID", &QLSCellTower::fCellID},
        QLSRequiredField<QLSCellTower, int32_t>{4, "lacID", &QLSCellTower::fLacID},
        QLSNestedField<QLSCellTower, QLSLocation>{5, "location", &QLSCellTower::fLocation},
        QLSOptionalField<QLSCellTower, int32_t>{11, "arfcn", &QLSCellTower::fArfcn},
        QLSOptionalField<QLSCellTower, int32_t>{12, "psc", &QLSCellTower::fPsc});
  }

 private:
  // Required scalars start at 0, so they hold a defined value even before a setter or a decode.
  int32_t fMcc = 0;
  int32_t fMnc = 0;
  int32_t fCellID = 0;
  int32_t fLacID = 0;
  // Null when the tower has no position.
  std::shared_ptr<QLSLocation> fLocation;
  QLSOptional<int32_t> fArfcn;
  QLSOptional<int32_t> fPsc;
};
