/*
 * Feeds arbitrary bytes to wholeEntriesLength and traps when the length it reports exceeds the
 * input's size.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/metrics/MetricsCollector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (plat::MetricsCollector::wholeEntriesLength(bytes) > size) __builtin_trap();
  return 0;
}
