// Stored clamps archives: any bytes decode to a clamps record or to nothing.
#include <cstddef>
#include <cstdint>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto clamps = RWKeyValueStoreClampsController::fromArchive(std::vector<uint8_t>(data, data + size));
  if (clamps) (void)clamps->archive();
  return 0;
}
