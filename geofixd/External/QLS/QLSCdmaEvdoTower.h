// QLSCdmaEvdoTower: A CDMA EV-DO sector; every field optional. Carried, never read by the daemon.
#pragma once

#include "geofixd/External/QLS/QLSMessage.h"
#include "geofixd/External/QLS/QLSLocation.h"

class QLSCdmaEvdoTower : public QLSMessage {
  QLS_MESSAGE_OPERATIONS(QLSCdmaEvdoTower)

  QLS_STRING(sectorid, Sectorid, fSectorid)
  bool hasSectorid() const { return fSectorid != nullptr; }
  QLS_OPTIONAL(int32_t, bandclass, Bandclass, fBandclass)
  QLS_OPTIONAL(int32_t, channel, Channel, fChannel)
  QLS_OPTIONAL(int32_t, pnoffset, Pnoffset, fPnoffset)
  QLS_NESTED(QLSLocation, location, Location, fLocation)

  // The field list, in wire order.
  static auto fields() {
    // The false on sectorid marks the string as not required. The location has tag 5 here but 6 in
    // QLSCdmaCellTower, so entries cannot be copied between the two lists unchanged.
    return std::make_tuple(
        QLSStringField<QLSCdmaEvdoTower>{1, "sectorid", &QLSCdmaEvdoTower::fSectorid, false},
        QLSOptionalField<QLSCdmaEvdoTower, int32_t>{2, "bandclass", &QLSCdmaEvdoTower::fBandclass},
        QLSOptionalField<QLSCdmaEvdoTower, int32_t>{3, "channel", &QLSCdmaEvdoTower::fChannel},
        QLSOptionalField<QLSCdmaEvdoTower, int32_t>{4, "pnoffset", &QLSCdmaEvdoTower::fPnoffset},
        QLSNestedField<QLSCdmaEvdoTower, QLSLocation>{5, "location", &QLSCdmaEvdoTower::fLocation});
  }

 private:
  // Null means absent, while an empty string counts as present: hasSectorid() is true after
  // setting an empty std::string.
  QLSString fSectorid;
  // Reads as 0 until set; the flag tells a set 0 from a missing one.
  QLSOptional<int32_t> fBandclass;
  QLSOptional<int32_t> fChannel;
  QLSOptional<int32_t> fPnoffset;
  // The setter keeps the caller's object, so later changes to it show here.
  std::shared_ptr<QLSLocation> fLocation;
};
