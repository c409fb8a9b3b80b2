// QLSWirelessAP: A Wi-Fi access point; macID is required and never written absent (the process stops).
#pragma once

#include "geofixd/External/QLS/QLSMessage.h"
#include "geofixd/External/QLS/QLSLocation.h"

class QLSWirelessAP : public QLSMessage {
  QLS_MESSAGE_OPERATIONS(QLSWirelessAP)

  QLS_STRING(macID, MacID, fMacID)
  QLS_NESTED(QLSLocation, location, Location, fLocation)
  QLS_OPTIONAL(uint32_t, channel, Channel, fChannel)

  // The field list, in wire order.
  static auto fields() {
    return std::make_tuple(
        QLSStringField<QLSWirelessAP>{1, "macID", &QLSWirelessAP::fMacID, true},
        QLSNestedField<QLSWirelessAP, QLSLocation>{2, "location", &QLSWirelessAP::fLocation},
        QLSOptionalField<QLSWirelessAP, uint32_t>{21, "channel", &QLSWirelessAP::fChannel});
  }

 private:
  QLSString fMacID;
  std::shared_ptr<QLSLocation> fLocation;
  QLSOptional<uint32_t> fChannel;
};
