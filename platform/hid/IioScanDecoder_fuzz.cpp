// Reads arbitrary bytes as channel types (the first lines) and a record of
// an IIO buffer (the rest): every size is checked before a byte is read.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/hid/IioScanDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<plat::hid::IioScanDecoder::Channel> channels;
  unsigned index = 0;
  // Lines up to a blank one are channel types; the bytes after it, records.
  size_t end = text.find("\n\n");
  std::string_view types = text.substr(0, end);
  while (!types.empty()) {
    const size_t newline = types.find('\n');
    auto type = plat::hid::IioScanDecoder::parseType(types.substr(0, newline));
    if (type.ok()) {
      if (type->bits == 0 || type->bits + type->shift > type->storageBits) std::abort();
      channels.push_back({index, *type});
    }
    ++index;
    types.remove_prefix(newline == std::string_view::npos ? types.size() : newline + 1);
  }
  if (end == std::string_view::npos) return 0;
  const uint8_t* records = data + end + 2;
  size_t left = size - end - 2;
  plat::hid::IioScanDecoder decoder(channels);
  std::vector<int64_t> values;
  const size_t record = decoder.recordSize();
  if (record == 0) return 0;
  while (left >= record) {
    if (!decoder.decode(records, record, values).ok() || values.size() != channels.size()) std::abort();
    records += record;
    left -= record;
  }
  if (left > 0 && decoder.decode(records, left, values).ok()) std::abort();
  return 0;
}
