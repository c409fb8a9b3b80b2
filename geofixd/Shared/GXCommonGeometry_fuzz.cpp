// Feeds arbitrary bytes to the text parsers of the common helpers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geofixd/Shared/GXCommonGeometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  int mcc = 0, mnc = 0, area = 0;
  int32_t cell = 0;
  if (GXCommonParseCellId(text.c_str(), mcc, mnc, area, cell)) {
    char buffer[64];
    GXCommonFormatCellId(mcc, mnc, area, cell, buffer, sizeof buffer);
  }
  GXCommonIsDottedQuad(text.c_str());
  GXCommonXorFoldString(0, text.c_str());

  // UTF-16 to UTF-8 and back must reproduce the units once they are valid.
  std::string utf8 = GXCommonStringFromUtf16Bytes(data, size);
  std::vector<uint8_t> back(size + 4);
  size_t used = GXCommonStringToUtf16Bytes(utf8, back.data(), back.size());
  if (GXCommonStringFromUtf16Bytes(back.data(), used) != utf8) __builtin_trap();
  GXCommonStringToUtf16Bytes(text, back.data(), back.size());
  return 0;
}
