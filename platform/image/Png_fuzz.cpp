/*
 * Decodes arbitrary bytes as PNG and traps if a decoded bitmap exceeds the pixel budget or cannot
 * be encoded again.
 */
#include <cstddef>
#include <cstdint>

#include "platform/image/Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::image::DecodeOptions options;
  options.pixelBudget = 4'000'000;
  auto bitmap = plat::image::decodePng(data, size, options);
  if (bitmap.ok()) {
    if (uint64_t(bitmap->width()) * uint64_t(bitmap->height()) > options.pixelBudget) __builtin_trap();
    auto again = plat::image::encodePng(*bitmap);
    if (!again.ok()) __builtin_trap();
  }
  return 0;
}
