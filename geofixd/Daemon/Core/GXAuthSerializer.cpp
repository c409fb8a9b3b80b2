/*
 * Converts authorization records to bytes and back, answering with an empty result instead of an
 * error when either direction fails.
 */
#include "geofixd/Daemon/Core/GXAuthSerializer.h"

#include "geofixd/External/SyncObjects/GXCompanionSyncAuthObject.h"

std::optional<std::vector<uint8_t>> GXAuthSerializer::dataWithObject(const GXSyncStoreObject& object) {
  const auto* record = dynamic_cast<const GXCompanionSyncAuthObject*>(&object);
  // A record without a client key is treated like an object of another type.
  if (!record || !record->hasClientKey()) return std::nullopt;
  const std::string bytes = record->data();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::shared_ptr<GXSyncStoreObject> GXAuthSerializer::objectWithData(const std::vector<uint8_t>& data) {
  auto record = std::make_shared<GXCompanionSyncAuthObject>();
  if (!record->readFrom(data.data(), data.size())) return nullptr;
  return record;
}
