// Foreign bytes as a consent registry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/consent/ConsentRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::StatusOr<plat::consent::ConsentRegistry::Contents> contents =
      plat::consent::ConsentRegistry::parse(data, size);
  if (!contents.ok()) {
    // A refusal always says why.
    if (contents.status().message().empty()) std::abort();
    return 0;
  }
  // What was accepted writes back to the same contents.
  const std::vector<uint8_t> bytes = plat::consent::ConsentRegistry::encode(*contents);
  plat::StatusOr<plat::consent::ConsentRegistry::Contents> again =
      plat::consent::ConsentRegistry::parse(bytes.data(), bytes.size());
  if (!again.ok() || again->motion != contents->motion || again->pending != contents->pending ||
      again->motionEnabled != contents->motionEnabled) {
    std::abort();
  }
  return 0;
}
