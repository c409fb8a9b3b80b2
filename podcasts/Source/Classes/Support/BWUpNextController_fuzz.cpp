/*
 * Feeds arbitrary bytes to the Up Next archive reader and ignores whether it accepts them.
 */
#include <cstddef>
#include <cstdint>
#include <vector>

#include "podcasts/Source/Classes/Support/BWUpNextController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)BWUpNextController::uuidsFromArchive(std::vector<uint8_t>(data, data + size));
  return 0;
}
