// QLSNearbyResponse: The answer to a nearby query. Its numbers after 21 differ from the location answer's:
// 22 EV-DO sectors, 23 LTE cells, 24 TD-SCDMA cells.
#pragma once

#include "geofixd/External/QLS/QLSMessage.h"
#include "geofixd/External/QLS/QLSCdmaCellTower.h"
#include "geofixd/External/QLS/QLSCdmaEvdoTower.h"
#include "geofixd/External/QLS/QLSCellTower.h"
#include "geofixd/External/QLS/QLSLteCellTower.h"
#include "geofixd/External/QLS/QLSScdmaCellTower.h"
#include "geofixd/External/QLS/QLSWirelessAP.h"

class QLSNearbyResponse : public QLSMessage {
  QLS_MESSAGE_OPERATIONS(QLSNearbyResponse)

  QLS_REPEATED(QLSCellTower, cellTowers, CellTowers, cellTower, CellTower, fCellTowers)
  QLS_REPEATED(QLSWirelessAP, wirelessAPs, WirelessAPs, wirelessAP, WirelessAP, fWirelessAPs)
  QLS_REPEATED(QLSCdmaCellTower, cdmaCellTowers, CdmaCellTowers, cdmaCellTower, CdmaCellTower, fCdmaCellTowers)
  QLS_REPEATED(QLSCdmaEvdoTower, cdmaEvdoTowers, CdmaEvdoTowers, cdmaEvdoTower, CdmaEvdoTower, fCdmaEvdoTowers)
  QLS_REPEATED(QLSLteCellTower, lteCellTowers, LteCellTowers, lteCellTower, LteCellTower, fLteCellTowers)
  QLS_REPEATED(QLSScdmaCellTower, scdmaCellTowers, ScdmaCellTowers, scdmaCellTower, ScdmaCellTower, fScdmaCellTowers)

  // The field list, in wire order.
  static auto fields() {
    return std::make_tuple(
        QLSRepeatedField<QLSNearbyResponse, QLSCellTower>{1, "cellTowers", &QLSNearbyResponse::fCellTowers},
        QLSRepeatedField<QLSNearbyResponse, QLSWirelessAP>{2, "wirelessAPs", &QLSNearbyResponse::fWirelessAPs},
        QLSRepeatedField<QLSNearbyResponse, QLSCdmaCellTower>{21, "cdmaCellTowers", &QLSNearbyResponse::fCdmaCellTowers},
        QLSRepeatedField<QLSNearbyResponse, QLSCdmaEvdoTower>{22, "cdmaEvdoTowers", &QLSNearbyResponse::fCdmaEvdoTowers},
        QLSRepeatedField<QLSNearbyResponse, QLSLteCellTower>{23, "lteCellTowers", &QLSNearbyResponse::fLteCellTowers},
        QLSRepeatedField<QLSNearbyResponse, QLSScdmaCellTower>{24, "scdmaCellTowers", &QLSNearbyResponse::fScdmaCellTowers});
  }

 private:
  QLSList<QLSCellTower> fCellTowers;
  QLSList<QLSWirelessAP> fWirelessAPs;
  QLSList<QLSCdmaCellTower> fCdmaCellTowers;
  QLSList<QLSCdmaEvdoTower> fCdmaEvdoTowers;
  QLSList<QLSLteCellTower> fLteCellTowers;
  QLSList<QLSScdmaCellTower> fScdmaCellTowers;
};
