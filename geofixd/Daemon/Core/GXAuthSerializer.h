// GXAuthSerializer: the serializer of the "AUTH" companion-sync store: an
// authorization record (GXCompanionSyncAuthObject) to its protocol-buffer
// bytes and back; other objects give no bytes, and bytes that do not read as
// a record give no object (they come from the peer).
#pragma once

#include "geofixd/Daemon/Core/GXSyncStoreObject.h"

class GXAuthSerializer : public GXSyncStoreSerialization {
 public:
  std::optional<std::vector<uint8_t>> dataWithObject(const GXSyncStoreObject& object) override;
  std::shared_ptr<GXSyncStoreObject> objectWithData(const std::vector<uint8_t>& data) override;
};
