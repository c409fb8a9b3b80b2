/*
 * Both directions share the two keys and the fixed record size, so a written container reads back
 * to the same record.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXLocationPayload.h"

#include <cstdint>

#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/value/Value.h"

namespace {
constexpr const char* kLocationsKey = "Locations";
constexpr const char* kLocationCountKey = "LocationCount";
}  // namespace

bool GXLocationPayloadWrite(const GXTypeLocation& location, GXNameValuePair& container) {
  uint8_t record[GXClientLocationWire::kSize];
  GXClientLocationToBytes(location, record);
  plat::ValueRef data = plat::Value::data(record, sizeof record);
  if (!data || !container.set(kLocationsKey, data)) return false;
  return container.set(kLocationCountKey, 1);
}

bool GXLocationPayloadRead(GXTypeLocation& location, const GXNameValuePair& container) {
  // Reset before the first check, so a refusal at a later step leaves the default record and not
  // the caller's old one.
  location = GXTypeLocation{};
  const char* bytes = nullptr;
  unsigned int length = 0;
  if (!container.get(kLocationsKey, bytes, length, -1)) return false;
  int count = 0;
  if (!container.get(kLocationCountKey, count, -1) || count < 1) return false;
  // The count is the peer's word: the records it names must all be there.
  const uint64_t needed = static_cast<uint64_t>(count) * GXClientLocationWire::kSize;
  if (bytes == nullptr || length < needed) return false;
  // With a count of 3, needed is 408 and the last record starts at byte 272. A count of at least 1
  // keeps this offset from going below zero.
  const auto* last = reinterpret_cast<const uint8_t*>(bytes) + (needed - GXClientLocationWire::kSize);
  return GXClientLocationFromBytes(last, GXClientLocationWire::kSize, location);
}
