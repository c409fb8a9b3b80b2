// GXZPZone: names one Bluetooth LE beacon zone (proximity UUID, major, minor,
// identifier) and carries the advertisement bytes by which the zone tracker
// recognises it: the 16 UUID bytes in RFC 4122 order, then major and minor
// as 16-bit big-endian values (20 bytes); without a major only the 16 UUID
// bytes (the minor is not appended); without a UUID no bytes at all.
//
// Immutable, shared by reference (GXZPZoneRef): a copy is the same object.
// The identifier alone decides equality and hash.
//
//   auto zone = GXZPZone::initWithProximityUUID(GXZPZone::parseUUID("E2C56DB5-..."), 1, 2, "door");
//   zone->advertisementData();   // 20 bytes ending 00 01 00 02
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class GXZPZone : public std::enable_shared_from_this<GXZPZone> {
 public:
  using UUID = std::array<uint8_t, 16>;

  static std::shared_ptr<const GXZPZone> initWithProximityUUID(std::optional<UUID> proximityUUID,
                                                               std::optional<uint16_t> major,
                                                               std::optional<uint16_t> minor, std::string identifier);
  // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (hex digits of either case).
  static std::optional<UUID> parseUUID(std::string_view text);

  const std::optional<UUID>& proximityUUID() const { return fProximityUUID; }
  const std::optional<uint16_t>& major() const { return fMajor; }
  const std::optional<uint16_t>& minor() const { return fMinor; }
  const std::string& identifier() const { return fIdentifier; }
  // Empty: the zone has no advertisement data.
  const std::vector<uint8_t>& advertisementData() const { return fAdvertisementData; }

  std::shared_ptr<const GXZPZone> copyWithZone() const { return shared_from_this(); }
  const std::string& description() const { return fIdentifier; }
  size_t hash() const;
  bool isEqual(const GXZPZone* other) const;

 private:
  GXZPZone() = default;

  std::optional<UUID> fProximityUUID;
  std::optional<uint16_t> fMajor;
  std::optional<uint16_t> fMinor;
  std::string fIdentifier;
  std::vector<uint8_t> fAdvertisementData;
};

using GXZPZoneRef = std::shared_ptr<const GXZPZone>;
