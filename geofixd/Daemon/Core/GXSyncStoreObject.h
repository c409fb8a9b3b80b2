// GXSyncStoreObject and GXSyncStoreSerialization: what a companion-sync store
// (GXSyncStoreManager) keeps in step with the paired device: objects with a
// string identifier, and the serializer that turns them into the bytes the
// store carries and back (none for bytes it cannot read).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GXSyncStoreObject {
 public:
  virtual ~GXSyncStoreObject() = default;
  virtual std::string syncId() const = 0;
};

class GXSyncStoreSerialization {
 public:
  virtual ~GXSyncStoreSerialization() = default;
  virtual std::optional<std::vector<uint8_t>> dataWithObject(const GXSyncStoreObject& object) = 0;
  virtual std::shared_ptr<GXSyncStoreObject> objectWithData(const std::vector<uint8_t>& data) = 0;
};
