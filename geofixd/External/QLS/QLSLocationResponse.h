// QLSLocationResponse: The answer to a location query. LTE cells are field 22 and TD-SCDMA 23 here.
#pragma once

#include "geofixd/External/QLS/QLSMessage.h"
#include "geofixd/External/QLS/QLSCdmaCellTower.h"
#include "geofixd/External/QLS/QLSCellTower.h"
#include "geofixd/External/QLS/QLSLteCellTower.h"
#include "geofixd/External/QLS/QLSScdmaCellTower.h"
#include "geofixd/External/QLS/QLSWirelessAP.h"

// Holds lists and nothing else, with no status field, so an answer with no results is one whose
// counts are all 0.
class QLSLocationResponse : public QLSMessage {
  QLS_MESSAGE_OPERATIONS(QLSLocationResponse)

  QLS_REPEATED(QLSCellTower, cellTowers, CellTowers, cellTower, CellTower, fCellTowers)
  QLS_REPEATED(QLSWirelessAP, wirelessAPs, WirelessAPs, wirelessAP, WirelessAP, fWirelessAPs)
  QLS_REPEATED(QLSCdmaCellTower, cdmaCellTowers, CdmaCellTowers, cdmaCellTower, CdmaCellTower, fCdmaCellTowers)
  QLS_REPEATED(QLSLteCellTower, lteCellTowers, LteCellTowers, lteCellTower, LteCellTower, fLteCellTowers)
  QLS_REPEATED(QLSScdmaCellTower, scdmaCellTowers, ScdmaCellTowers, scdmaCellTower, ScdmaCellTower, fScdmaCellTowers)

  // The field list, in wire order.
  static auto fields() {
    // Tags 21 to 23 number the cell kinds differently from the request, where 22 and 23 are EV-DO
    // sectors and a CDMA count. Check both lists before changing a tag in either.
    return std::make_tuple(
        QLSRepeatedField<QLSLocationResponse, QLSCellTower>{1, "cellTowers", &QLSLocationResponse::fCellTowers},
        QLSRepeatedField<QLSLocationResponse, QLSWirelessAP>{2, "wirelessAPs", &QLSLocationResponse::fWirelessAPs},
        QLSRepeatedField<QLSLocationResponse, QLSCdmaCellTower>{21, "cdmaCellTowers", &QLSLocationResponse::fCdmaCellTowers},
        QLSRepeatedField<QLSLocationResponse, QLSLteCellTower>{22, "lteCellTowers", &QLSLocationResponse::fLteCellTowers},
        QLSRepeatedField<QLSLocationResponse, QLSScdmaCellTower>{23, "scdmaCellTowers", &QLSLocationResponse::fScdmaCellTowers});
  }

 private:
  // Stays null when the answer names no such tower. cellTowersCount() handles that and returns 0,
  // so loop by count instead of dereferencing cellTowers() unchecked.
  QLSList<QLSCellTower> fCellTowers;
  QLSList<QLSWirelessAP> fWirelessAPs;
  QLSList<QLSCdmaCellTower> fCdmaCellTowers;
  // Decoding a second answer into this object adds to the list, so use a new object per reply.
  QLSList<QLSLteCellTower> fLteCellTowers;
  QLSList<QLSScdmaCellTower> fScdmaCellTowers;
};
