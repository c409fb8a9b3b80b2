#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcasts/Source/Classes/Store/BWLibraryLinkService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)BWLibraryLinkService::storePageURLFromResponse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
