// Feeds arbitrary comma-separated lines (as tile records carry them) to the
// name/value reader: the first byte picks the offset, the fields are looked
// up by every name they contain; nothing may crash or read past the fields.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "geofixd/Daemon/Providers/Location/Tiles/GXCsvParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int offset = static_cast<int8_t>(data[0]);
  GXCsvParser::StringsVector fields(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == ',')
      fields.emplace_back();
    else
      fields.back().push_back(static_cast<char>(data[i]));
  }
  for (const std::string& name : fields) {
    std::optional<std::string> text;
    const bool found = GXCsvParser::getValue(fields, name, offset, text);
    if (found != text.has_value()) __builtin_trap();
    double d = 0;
    int32_t i = 0;
    unsigned long long u = 0;
    GXCsvParser::getValue(fields, name, offset, d);
    GXCsvParser::getValue(fields, name, offset, i);
    GXCsvParser::getValue(fields, name, offset, u);
  }
  return 0;
}
