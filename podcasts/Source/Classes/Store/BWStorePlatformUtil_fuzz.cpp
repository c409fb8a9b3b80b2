#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcasts/Externals/DORovavAdiz/RWContentLookupService.h"
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"

// A lookup answer as the store sends it, read and each result converted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  plat::ValueRef results = RWContentLookupService::resultsFromResponse(body, {1, 2, 1000000000003});
  for (const auto& [id, item] : results->entries()) {
    bool restricted = false;
    (void)BWStorePlatformUtil::storeMediaDictionaryFromStorePlatformDictionary(item, 600, &restricted);
  }
  return 0;
}
