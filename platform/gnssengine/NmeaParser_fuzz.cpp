// Outside bytes through the sentence parser and the epoch builder, as the
// engine's sources hand them over: lines cut at '\n'.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/gnssengine/NmeaEpoch.h"
#include "platform/gnssengine/NmeaParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  NmeaEpoch epoch({18, 5.0});
  GL_FIX_STATUS fix;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    NmeaSentence s;
    if (NmeaParser::parse(line, s) == NmeaParser::kOk) epoch.add(s, fix);
  }
  epoch.flush(fix);
  return 0;
}
