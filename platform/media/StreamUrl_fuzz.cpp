#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/media/StreamUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view url(reinterpret_cast<const char*>(data), size);
  auto target = plat::media::StreamUrl::decode(url);
  if (target.ok()) {
    // What decodes must encode back to a URL that decodes to the same target.
    auto again = plat::media::StreamUrl::decode(plat::media::StreamUrl::encode(*target));
    if (!again.ok() || !(*again == *target)) __builtin_trap();
  }
  return 0;
}
