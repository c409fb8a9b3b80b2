#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = DataBase64::dataWithBase64EncodedString(text);
  if (decoded) {
    // What decodes encodes to a text that decodes to the same bytes.
    auto again = DataBase64::dataWithBase64EncodedString(DataBase64::base64Encoding(*decoded));
    if (!again || *again != *decoded) __builtin_trap();
  }
  return 0;
}
