// The device's unique identifier bytes, as the request-signing code needs them.
//
// getUniqueDeviceIdBytes asks the device-information facility
// (platform/device) for "UniqueDeviceIDData". Stateless; thread-safe.
//
//   GXUniqueDeviceIdBytes id;
//   if (getUniqueDeviceIdBytes(id)) sign(id.bytes, id.length);
#pragma once

#include <cstdint>

struct GXUniqueDeviceIdBytes {
  static constexpr uint32_t kCapacity = 20;
  uint32_t length = 0;
  uint8_t bytes[kCapacity] = {};
};

// When the answer is a byte string of at most 20 bytes, stores its length and
// bytes in `result` and returns true; otherwise (no answer, another kind of
// value, more than 20 bytes) returns false and leaves `result` untouched.
bool getUniqueDeviceIdBytes(GXUniqueDeviceIdBytes& result);
