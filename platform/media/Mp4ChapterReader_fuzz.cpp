/*
 * Feeds fuzzer bytes to the chapter reader as one in-memory file.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/media/Mp4ChapterReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = plat::media::Mp4ChapterReader::readBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  // An error status is an accepted outcome; successful reads must keep artwork within the sample
  // limit.
  if (r.ok()) {
    for (const auto& g : r->groups)
      for (const auto& e : g.entries)
        if (e.data.size() > plat::media::Mp4ChapterReader::kMaxSampleBytes) __builtin_trap();
  }
  return 0;
}
