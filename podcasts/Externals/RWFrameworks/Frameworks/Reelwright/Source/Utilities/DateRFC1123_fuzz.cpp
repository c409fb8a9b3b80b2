/*
 * Feeds the fuzzer's raw bytes to the HTTP date reader as a sized view and ignores the result.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRFC1123.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)DateRFC1123::dateFromRFC1123(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
