/*
 * Feeds foreign bytes to the bag parser and, when they make a dictionary, looks up limits in it.
 */
#include <cstddef>
#include <cstdint>

#include "platform/store/StoreBagSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bag = plat::StoreBagSource::parseBag(data, size);
  if (bag.ok()) {
    (void)plat::StoreBagSource::sizeLimit(*bag, "podcast", 2);
    (void)plat::StoreBagSource::sizeLimit(*bag, "video-podcast", 2);
  }
  return 0;
}
