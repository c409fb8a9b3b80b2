/*
 * Builds beacon zones and reads UUID text. The factory fills a zone while it is still mutable and
 * returns it as const, so the advertisement bytes are worked out once and stay in step with the
 * fields. A failed parse gives nullopt, which the factory accepts as a zone without bytes.
 */
#include "geofixd/Shared/GXZPZone.h"

#include <functional>

std::shared_ptr<const GXZPZone> GXZPZone::initWithProximityUUID(std::optional<UUID> proximityUUID,
                                                                std::optional<uint16_t> major,
                                                                std::optional<uint16_t> minor, std::string identifier) {
  // The constructor is private, so make_shared could not call it.
  std::shared_ptr<GXZPZone> zone(new GXZPZone());
  zone->fProximityUUID = proximityUUID;
  zone->fMajor = major;
  zone->fMinor = minor;
  zone->fIdentifier = std::move(identifier);
  if (proximityUUID) {
    std::vector<uint8_t>& data = zone->fAdvertisementData;
    data.assign(proximityUUID->begin(), proximityUUID->end());
    if (major) {
      // High byte first: 0x1234 is stored as 12 34.
      data.push_back(static_cast<uint8_t>(*major >> 8));
      data.push_back(static_cast<uint8_t>(*major & 0xFF));
      if (minor) {
        data.push_back(static_cast<uint8_t>(*minor >> 8));
        data.push_back(static_cast<uint8_t>(*minor & 0xFF));
      }
    }
  }
  return zone;
}

std::optional<GXZPZone::UUID> GXZPZone::parseUUID(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  UUID out{};
  size_t byte = 0;
  for (size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = nibble(text[i]);
    // Every group has an even number of digits, so a pair never spans a hyphen; a hyphen in the
    // low place counts as a bad digit.
    const int lo = i + 1 < text.size() ? nibble(text[i + 1]) : -1;
    if (hi < 0 || lo < 0 || byte >= out.size()) return std::nullopt;
    out[byte++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  if (byte != out.size()) return std::nullopt;
  return out;
}

// Uses the same field as isEqual, so equal zones have equal hashes.
size_t GXZPZone::hash() const { return std::hash<std::string>{}(fIdentifier); }

bool GXZPZone::isEqual(const GXZPZone* other) const { return other != nullptr && other->fIdentifier == fIdentifier; }
