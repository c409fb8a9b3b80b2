// QLSScdmaCellTower: A TD-SCDMA cell: the fields and numbers of QLSCellTower.
#pragma once

#include "geofixd/External/QLS/QLSMessage.h"
#include "geofixd/External/QLS/QLSLocation.h"

class QLSScdmaCellTower : public QLSMessage {
  QLS_MESSAGE_OPERATIONS(QLSScdmaCellTower)

  QLS_REQUIRED(int32_t, mcc, Mcc, fMcc)
  QLS_REQUIRED(int32_t, mnc, Mnc, fMnc)
  QLS_REQUIRED(int32_t, cellID, CellID, fCellID)
  QLS_REQUIRED(int32_t, lacID, LacID, fLacID)
  QLS_NESTED(QLSLocation, location, Location, fLocation)
  QLS_OPTIONAL(int32_t, arfcn, Arfcn, fArfcn)
  QLS_OPTIONAL(int32_t, psc, Psc, fPsc)

  // The field list, in wire order.
  static auto fields() {
    return std::make_tuple(
        QLSRequiredField<QLSScdmaCellTower, int32_t>{1, "mcc", &QLSScdmaCellTower::fMcc},
        QLSRequiredField<QLSScdmaCellTower, int32_t>{2, "mnc", &QLSScdmaCellTower::fMnc},
        QLSRequiredField<QLSScdmaCellTower, int32_t>{3, "cellID", &QLSScdmaCellTower::fCellID},
        QLSRequiredField<QLSScdmaCellTower, int32_t>{4, "lacID", &QLSScdmaCellTower::fLacID},
        QLSNestedField<QLSScdmaCellTower, QLSLocation>{5, "location", &QLSScdmaCellTower::fLocation},
        QLSOptionalField<QLSScdmaCellTower, int32_t>{11, "arfcn", &QLSScdmaCellTower::fArfcn},
        QLSOptionalField<QLSScdmaCellTower, int32_t>{12, "psc", &QLSScdmaCellTower::fPsc});
  }

 private:
  int32_t fMcc = 0;
  int32_t fMnc = 0;
  int32_t fCellID = 0;
  int32_t fLacID = 0;
  std::shared_ptr<QLSLocation> fLocation;
  QLSOptional<int32_t> fArfcn;
  QLSOptional<int32_t> fPsc;
};
