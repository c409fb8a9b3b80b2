// Feeds arbitrary bytes as header lines (split at line feeds, as the
// transport hands them over); the collector must stay within its bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/http/HttpHeaderCollector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  plat::HttpHeaderCollector collector;
  // One that keeps no fields must read the block alike.
  plat::HttpHeaderCollector statusOnly;
  statusOnly.setKeepsFields(false);
  while (!text.empty()) {
    size_t end = text.find('\n');
    size_t n = end == std::string_view::npos ? text.size() : end + 1;
    collector.addLine(text.substr(0, n));
    statusOnly.addLine(text.substr(0, n));
    text.remove_prefix(n);
  }
  if (statusOnly.status() != collector.status() || statusOnly.complete() != collector.complete() ||
      statusOnly.malformedLines() != collector.malformedLines()) {
    std::abort();
  }
  const bool challenge = collector.status() == 401 || collector.status() == 407;
  if (statusOnly.fields().size() != (challenge ? collector.fields().size() : 0)) std::abort();
  if (collector.fields().size() > plat::HttpHeaderCollector::kMaxFields) std::abort();
  if (collector.status() < 0 || collector.status() > 999) std::abort();
  for (const auto& f : collector.fields()) {
    if (f.name.empty() || f.name.find(':') != std::string::npos) std::abort();
    (void)collector.field(f.name);
  }
  return 0;
}
