// Feeds arbitrary bytes as header lines (split at line feeds, as the
// transport hands them over); the collector must stay within its bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/http/HttpHeaderCollector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  plat::HttpHeaderCollector collector;
  while (!text.empty()) {
    size_t end = text.find('\n');
    size_t n = end == std::string_view::npos ? text.size() : end + 1;
    collector.addLine(text.substr(0, n));
    text.remove_prefix(n);
  }
  if (collector.fields().size() > plat::HttpHeaderCollector::kMaxFields) std::abort();
  if (collector.status() < 0 || collector.status() > 999) std::abort();
  for (const auto& f : collector.fields()) {
    if (f.name.empty() || f.name.find(':') != std::string::npos) std::abort();
    (void)collector.field(f.name);
  }
  return 0;
}
