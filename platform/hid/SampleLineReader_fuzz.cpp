// Reads arbitrary bytes as a recording's sample lines: every sample accepted
// is finite and at a non-negative offset.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/hid/SampleLineReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<plat::Status> errors;
  auto samples = plat::hid::SampleLineReader::parseAll(
      std::string_view(reinterpret_cast<const char*>(data), size), &errors);
  for (const auto& s : samples) {
    if (!(s.offset >= 0) || !std::isfinite(s.offset) || !std::isfinite(s.x) || !std::isfinite(s.y) ||
        !std::isfinite(s.z) || !std::isfinite(s.pressure) || !std::isfinite(s.temperature))
      std::abort();
  }
  for (const auto& e : errors)
    if (e.ok() || e.message().empty()) std::abort();
  return 0;
}
