/*
 * Expands arbitrary bytes as a raw deflate stream and traps if a result is ever longer than the
 * cap.
 */
#include <cstddef>
#include <cstdint>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataGzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DataGzip::Bytes input(data, data + size);
  auto expanded = DataGzip::gzipInflate(input);
  if (expanded && expanded->size() > DataGzip::kMaxInflatedBytes) __builtin_trap();
  return 0;
}
