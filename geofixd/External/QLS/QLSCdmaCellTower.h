// QLSCdmaCellTower: A CDMA cell; every scalar optional, no field 2.
#pragma once

#include "geofixd/External/QLS/QLSMessage.h"
#include "geofixd/External/QLS/QLSLocation.h"

// Any field may be absent, the location included. An unset scalar reads as 0, so ask hasMcc() and
// its siblings before taking a 0 as real data.
class QLSCdmaCellTower : public QLSMessage {
  // Opens the public section that the accessors below rely on.
  QLS_MESSAGE_OPERATIONS(QLSCdmaCellTower)

  QLS_OPTIONAL(int32_t, mcc, Mcc, fMcc)
  QLS_OPTIONAL(int32_t, sid, Sid, fSid)
  QLS_OPTIONAL(int32_t, nid, Nid, fNid)
  QLS_OPTIONAL(int32_t, bsid, Bsid, fBsid)
  QLS_NESTED(QLSLocation, location, Location, fLocation)
  QLS_OPTIONAL(int32_t, zoneid, Zoneid, fZoneid)
  QLS_OPTIONAL(int32_t, bandclass, Bandclass, fBandclass)
  QLS_OPTIONAL(int32_t, channel, Channel, fChannel)
  QLS_OPTIONAL(int32_t, pnoffset, Pnoffset, fPnoffset)

  // The field list, in wire order.
  static auto fields() {
    // The shared operations see a member through this list alone: one left out would keep its
    // accessors but be neither encoded nor compared. The tags go from 1 to 3, so number a new
    // field by its tag, not by its position.
    return std::make_tuple(
        QLSOptionalField<QLSCdmaCellTower, int32_t>{1, "mcc", &QLSCdmaCellTower::fMcc},
        QLSOptionalField<QLSCdmaCellTower, int32_t>{3, "sid", &QLSCdmaCellTower::fSid},
        QLSOptionalField<QLSCdmaCellTower, int32_t>{4, "nid", &QLSCdmaCellTower::fNid},
        QLSOptionalField<QLSCdmaCellTower, int32_t>{5, "bsid", &QLSCdmaCellTower::fBsid},
        QLSNestedField<QLSCdmaCellTower, QLSLocation>{6, "location", &QLSCdmaCellTower::fLocation},
        QLSOptionalField<QLSCdmaCellTower, int32_t>{7, "zoneid", &QLSCdmaCellTower::fZoneid},
        QLSOptionalField<QLSCdmaCellTower, int32_t>{8, "bandclass", &QLSCdmaCellTower::fBandclass},
        QLSOptionalField<QLSCdmaCellTower, int32_t>{9, "channel", &QLSCdmaCellTower::fChannel},
        QLSOptionalField<QLSCdmaCellTower, int32_t>{10, "pnoffset", &QLSCdmaCellTower::fPnoffset});
  }

 private:
  // Value and flag are separate: setHasMcc(false) marks the field absent but mcc() still returns
  // the old number.
  QLSOptional<int32_t> fMcc;
  QLSOptional<int32_t> fSid;
  QLSOptional<int32_t> fNid;
  QLSOptional<int32_t> fBsid;
  // Null means absent.
  std::shared_ptr<QLSLocation> fLocation;
  QLSOptional<int32_t> fZoneid;
  QLSOptional<int32_t> fBandclass;
  QLSOptional<int32_t> fChannel;
  QLSOptional<int32_t> fPnoffset;
};
