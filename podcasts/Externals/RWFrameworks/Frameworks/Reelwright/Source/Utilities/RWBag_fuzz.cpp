/*
 * Feeds each fuzzer input to the bag parser twice, once with version 2.1 and once with an empty
 * version.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWBag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)RWBag::parseBagValues(bytes, "2.1");
  (void)RWBag::parseBagValues(bytes, "");
  return 0;
}
