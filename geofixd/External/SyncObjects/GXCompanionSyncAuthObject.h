// GXCompanionSyncAuthObject: one client's authorization as it travels to the
// paired watch: its client key and stored authorization mask, or an order to
// forget it. The empty key carries the global location-services state and,
// with `notification` RESET, the reset that makes the watch forget all its
// clients. Its wire form is the message of GXCompanionSyncAuthObject.proto.
//
// Writing puts the fields in number order, each optional one only when
// present (a record without a client key is a programming error). Reading
// takes fields in any order, skips unknown field numbers by their wire type,
// ends at a group end, and fails on a truncated value, a length longer
// than what remains or a client key that is not UTF-8; the bytes come from
// the peer.
//
//   GXCompanionSyncAuthObject r("com.zarvo.geofixd.bundle-com.example.maps");
//   r.setAuthMask(4);
//   r.setClearClient(false);
//   std::string bytes = r.data();
//   std::optional<GXCompanionSyncAuthObject> back = GXCompanionSyncAuthObject::fromData(bytes);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "geofixd/Daemon/Core/GXSyncStoreObject.h"
#include "platform/value/Value.h"

class GXCompanionSyncAuthObject : public GXSyncStoreObject {
 public:
  enum GXCompanionSyncNotification : int32_t { RESET = 0 };

  GXCompanionSyncAuthObject() = default;
  explicit GXCompanionSyncAuthObject(std::string clientKey) : fClientKey(std::move(clientKey)) {}

  bool hasClientKey() const { return fClientKey.has_value(); }
  const std::string& clientKey() const;
  void setClientKey(std::string key) { fClientKey = std::move(key); }
  // The store's identifier of the record is its client key.
  std::string syncId() const override { return clientKey(); }
  void setSyncId(std::string id) { setClientKey(std::move(id)); }

  bool hasAuthMask() const { return fAuthMask.has_value(); }
  uint32_t authMask() const { return fAuthMask.value_or(0); }
  void setAuthMask(uint32_t mask) { fAuthMask = mask; }

  bool hasClearClient() const { return fClearClient.has_value(); }
  bool clearClient() const { return fClearClient.value_or(false); }
  void setClearClient(bool clear) { fClearClient = clear; }

  bool hasNotification() const { return fNotification.has_value(); }
  int32_t notification() const { return fNotification.value_or(RESET); }
  void setNotification(int32_t notification) { fNotification = notification; }

  // The wire form; asserts that the client key is present.
  std::string data() const;
  void appendTo(std::string& out) const;
  // Reads `bytes` into this record (fields present in it replace ours);
  // false on malformed bytes, the record then being unspecified.
  bool readFrom(const void* bytes, size_t size);
  static std::optional<GXCompanionSyncAuthObject> fromData(std::string_view bytes);

  bool operator==(const GXCompanionSyncAuthObject& other) const;
  bool operator!=(const GXCompanionSyncAuthObject& other) const { return !(*this == other); }
  size_t hash() const;
  // Takes the other record's client key when it has one and each field it has.
  void mergeFrom(const GXCompanionSyncAuthObject& other);

  // {"clientKey", "authMask", "clearClient", "notification"}, present fields only.
  plat::ValueRef dictionaryRepresentation() const;
  std::string description() const;

 private:
  std::optional<std::string> fClientKey;
  std::optional<uint32_t> fAuthMask;
  std::optional<bool> fClearClient;
  std::optional<int32_t> fNotification;
};
