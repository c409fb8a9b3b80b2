/*
 * Feeds arbitrary bytes to wavDuration and traps on a negative or NaN duration.
 */
#include <cstddef>
#include <cstdint>

#include "platform/sound/Sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<double> seconds = plat::sound::wavDuration(data, size);
  if (seconds && !(*seconds >= 0)) __builtin_trap();
  return 0;
}
