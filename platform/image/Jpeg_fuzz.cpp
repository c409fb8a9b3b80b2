/*
 * Feeds arbitrary bytes to the JPEG decoder at two minimum-side settings and traps when a decoded
 * bitmap comes without a successful measure() or exceeds the pixel budget.
 */
#include <cstddef>
#include <cstdint>

#include "platform/image/Codec.h"

// A small budget keeps lying headers cheap; every answer must be consistent.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::image::DecodeOptions options;
  options.pixelBudget = 4'000'000;
  auto measured = plat::image::measure(data, size);
  for (int minSide : {0, 16}) {
    options.minLongerSide = minSide;
    auto bitmap = plat::image::decodeJpeg(data, size, options);
    if (bitmap.ok()) {
      if (!measured.ok()) __builtin_trap();
      // Widened first, so the product cannot overflow an int.
      if (uint64_t(bitmap->width()) * uint64_t(bitmap->height()) > options.pixelBudget) __builtin_trap();
      (void)bitmap->pixelRGBA(bitmap->width() - 1, bitmap->height() - 1);
    }
  }
  return 0;
}
