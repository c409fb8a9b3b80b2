// Foreign text as an HTTP date (the "Date" field of server answers).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "geofixd/Shared/GXCommonTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  double t = 0;
  if (GXCommonHttpDateToAbsoluteTime(text, t) && !std::isfinite(t)) __builtin_trap();
  return 0;
}
