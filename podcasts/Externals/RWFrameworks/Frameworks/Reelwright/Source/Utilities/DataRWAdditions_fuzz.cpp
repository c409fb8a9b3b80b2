// Hexadecimal text from outside, and the digests of what it decodes to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataRWAdditions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto bytes = DataRWAdditions::rwDataFromHexString(text);
  if (!bytes) return 0;
  // What decodes is the text's pairs, an odd last digit left out: written
  // again it is the same pairs in lower case.
  if (bytes->size() != size / 2) __builtin_trap();
  std::string pairs(text.substr(0, bytes->size() * 2));
  for (char& c : pairs)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  if (DataRWAdditions::hexString(*bytes) != pairs) __builtin_trap();
  if (DataRWAdditions::sha1(*bytes).size() != 40) __builtin_trap();
  auto md5 = DataRWAdditions::md5(*bytes);
  if (md5.has_value() == bytes->empty() || (md5 && md5->size() != 32)) __builtin_trap();
  return 0;
}
