/*
 * Feeds arbitrary bytes to exifOrientation and traps on an answer outside 1...8; nullopt passes.
 */
#include <cstddef>
#include <cstdint>

#include "platform/image/Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<int> orientation = plat::image::exifOrientation(data, size);
  if (orientation && (*orientation < 1 || *orientation > 8)) __builtin_trap();
  return 0;
}
