// QLSLocationRequest: The location query: the cells and access points to place. Request type code 1; answered by
// QLSLocationResponse. LTE and TD-SCDMA lists are fields 25 and 27 here (22 holds EV-DO sectors).
#pragma once

#include "geofixd/External/QLS/QLSMessage.h"
#include "geofixd/External/QLS/QLSLocationResponse.h"
#include "geofixd/External/QLS/QLSCdmaCellTower.h"
#include "geofixd/External/QLS/QLSCdmaEvdoTower.h"
#include "geofixd/External/QLS/QLSCellTower.h"
#include "geofixd/External/QLS/QLSLteCellTower.h"
#include "geofixd/External/QLS/QLSScdmaCellTower.h"
#include "geofixd/External/QLS/QLSWirelessAP.h"

// The query holds one list per radio kind plus separate surrounding counts. No setter ties a count
// to its list, so the code that builds a request must set both.
class QLSLocationRequest : public QLSMessage {
  QLS_MESSAGE_OPERATIONS(QLSLocationRequest)

  QLS_REPEATED(QLSCellTower, cellTowers, CellTowers, cellTower, CellTower, fCellTowers)
  QLS_REPEATED(QLSWirelessAP, wirelessAPs, WirelessAPs, wirelessAP, WirelessAP, fWirelessAPs)
  QLS_OPTIONAL(int32_t, numberOfSurroundingCells, NumberOfSurroundingCells, fNumberOfSurroundingCells)
  QLS_OPTIONAL(int32_t, numberOfSurroundingWifis, NumberOfSurroundingWifis, fNumberOfSurroundingWifis)
  QLS_STRING(appBundleId, AppBundleId, fAppBundleId)
  bool hasAppBundleId() const { return fAppBundleId != nullptr; }
  // The list macro also declares cdmaCellTowerAtIndex(), which does no bounds check and needs a
  // list that exists: keep the index below cdmaCellTowersCount().
  QLS_REPEATED(QLSCdmaCellTower, cdmaCellTowers, CdmaCellTowers, cdmaCellTower, CdmaCellTower, fCdmaCellTowers)
  QLS_REPEATED(QLSCdmaEvdoTower, cdmaEvdoTowers, CdmaEvdoTowers, cdmaEvdoTower, CdmaEvdoTower, fCdmaEvdoTowers)
  QLS_OPTIONAL(int32_t, numberOfSurroundingCdmaCells, NumberOfSurroundingCdmaCells, fNumberOfSurroundingCdmaCells)
  QLS_OPTIONAL(int32_t, numberOfSurroundingCdmaEvdoCells, NumberOfSurroundingCdmaEvdoCells, fNumberOfSurroundingCdmaEvdoCells)
  QLS_REPEATED(QLSLteCellTower, lteCellTowers, LteCellTowers, lteCellTower, LteCellTower, fLteCellTowers)
  QLS_OPTIONAL(int32_t, numberOfSurroundingLteCells, NumberOfSurroundingLteCells, fNumberOfSurroundingLteCells)
  QLS_REPEATED(QLSScdmaCellTower, scdmaCellTowers, ScdmaCellTowers, scdmaCellTower, ScdmaCellTower, fScdmaCellTowers)
  QLS_OPTIONAL(int32_t, numberOfSurroundingScdmaCells, NumberOfSurroundingScdmaCells, fNumberOfSurroundingScdmaCells)

  static constexpr uint32_t kRequestTypeCode = 1;
  // Gives the class constant through an object, so code holding a request need not name its class.
  uint32_t requestTypeCode() const { return kRequestTypeCode; }
  // responseClass: a new, empty answer of the class this request is answered with.
  using Response = QLSLocationResponse;
  // The caller owns the new answer. Starting from an empty one matters because decoding appends to
  // lists: reading two replies into the same object would mix their towers.
  static std::unique_ptr<Response> makeResponse() { return std::make_unique<Response>(); }

  // The field list, in wire order.
  static auto fields() {
    // These tags differ from the response's for the same kinds of cell. Tag 22 holds EV-DO sectors
    // here but LTE cells in QLSLocationResponse, so bytes of one message must not be decoded as
    // the other. The tags also jump from 5 to 21; a new entry needs a number not yet used in this
    // list.
    return std::make_tuple(
        QLSRepeatedField<QLSLocationRequest, QLSCellTower>{1, "cellTowers", &QLSLocationRequest::fCellTowers},
        QLSRepeatedField<QLSLocationRequest, QLSWirelessAP>{2, "wirelessAPs", &QLSLocationRequest::fWirelessAPs},
        QLSOptionalField<QLSLocationRequest, int32_t>{3, "numberOfSurroundingCells", &QLSLocationRequest::fNumberOfSurroundingCells},
        QLSOptionalField<QLSLocationRequest, int32_t>{4, "numberOfSurroundingWifis", &QLSLocationRequest::fNumberOfSurroundingWifis},
        QLSStringField<QLSLocationRequest>{5, "appBundleId", &QLSLocationRequest::fAppBundleId, false},
        QLSRepeatedField<QLSLocationRequest, QLSCdmaCellTower>{21, "cdmaCellTowers", &QLSLocationRequest::fCdmaCellTowers},
        QLSRepeatedField<QLSLocationRequest, QLSCdmaEvdoTower>{22, "cdmaEvdoTowers", &QLSLocationRequest::fCdmaEvdoTowers},
        QLSOptionalField<QLSLocationRequest, int32_t>{23, "numberOfSurroundingCdmaCells", &QLSLocationRequest::fNumberOfSurroundingCdmaCells},
        QLSOptionalField<QLSLocationRequest, int32_t>{24, "numberOfSurroundingCdmaEvdoCells", &QLSLocationRequest::fNumberOfSurroundingCdmaEvdoCells},
        QLSRepeatedField<QLSLocationRequest, QLSLteCellTower>{25, "lteCellTowers", &QLSLocationRequest::fLteCellTowers},
        QLSOptionalField<QLSLocationRequest, int32_t>{26, "numberOfSurroundingLteCells", &QLSLocationRequest::fNumberOfSurroundingLteCells},
        QLSRepeatedField<QLSLocationRequest, QLSScdmaCellTower>{27, "scdmaCellTowers", &QLSLocationRequest::fScdmaCellTowers},
        QLSOptionalField<QLSLocationRequest, int32_t>{28, "numberOfSurroundingScdmaCells", &QLSLocationRequest::fNumberOfSurroundingScdmaCells});
  }

 private:
  // Null until the first addCellTower(). clearCellTowers() empties the vector but keeps it, so
  // afterwards the list is present and empty rather than absent. The setter shares the caller's
  // vector, so adding or clearing through this message changes it for every other holder.
  QLSList<QLSCellTower> fCellTowers;
  QLSList<QLSWirelessAP> fWirelessAPs;
  // Not derived from the list: after three addCellTower() calls cellTowersCount() is 3, while this
  // still reads 0 with its flag false.
  QLSOptional<int32_t> fNumberOfSurroundingCells;
  QLSOptional<int32_t> fNumberOfSurroundingWifis;
  // Text is held as shared and const, so a new id replaces the pointer and never alters the string
  // other holders see.
  QLSString fAppBundleId;
  QLSList<QLSCdmaCellTower> fCdmaCellTowers;
  // The response has no matching list, so these sectors are sent without a field for them in the
  // answer.
  QLSList<QLSCdmaEvdoTower> fCdmaEvdoTowers;
  QLSOptional<int32_t> fNumberOfSurroundingCdmaCells;
  QLSOptional<int32_t> fNumberOfSurroundingCdmaEvdoCells;
  // Elements are shared pointers, so a tower added here and changed later is encoded with its new
  // values.
  QLSList<QLSLteCellTower> fLteCellTowers;
  QLSOptional<int32_t> fNumberOfSurroundingLteCells;
  QLSList<QLSScdmaCellTower> fScdmaCellTowers;
  // An explicit 0 is present once set; setHasNumberOfSurroundingScdmaCells(false) withdraws it.
  QLSOptional<int32_t> fNumberOfSurroundingScdmaCells;
};
