// GXBeaconRegion: a Bluetooth LE beacon region (proximity UUID, optional
// major and minor), and its keyed-archive form as tools hand it over.
//
// Archive: a keyed archive (plat::ipc) whose root dictionary is the object:
//   { "$class": "GXBeaconRegion", "identifier": text, "proximityUUID": text,
//     "major": integer 0-65535 (optional), "minor": integer 0-65535 (optional) }
// An empty root dictionary is no object at all. fromArchive() is for peer
// bytes: anything else is an error with the reason, never a crash.
//
//   auto region = GXBeaconRegion::fromArchive(bytes, length);
//   if (!region.ok()) log(region.status().message());
//   else if (!*region) stopAdvertising();
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/status/StatusOr.h"

struct GXBeaconRegion {
  std::string identifier;
  std::string proximityUUID;
  std::optional<uint16_t> major;
  std::optional<uint16_t> minor;

  std::string description() const;
  // Whether `text` is a UUID: 8-4-4-4-12 hexadecimal digits.
  static bool isUuidText(const std::string& text);
  // The region, std::nullopt for no object, or an error.
  static plat::StatusOr<std::optional<GXBeaconRegion>> fromArchive(const uint8_t* bytes, size_t length);
};
