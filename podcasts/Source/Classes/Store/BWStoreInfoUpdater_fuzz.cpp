#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "podcasts/Externals/DORovavAdiz/RWContentLookupService.h"
#include "podcasts/Source/Classes/Store/BWStoreInfoUpdater.h"

// A store lookup answer read as the podcast lookup (id 1) and as the episode
// lookup (every id) read it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::vector<int64_t> ids = {1, 2, 3, 1000000000002};
  plat::ValueRef results = RWContentLookupService::resultsFromResponse(body, ids);
  (void)BWStoreInfoUpdater::podcastInfoFromResults(results, 1);
  (void)BWStoreInfoUpdater::episodesByURLFromResults(results, ids);
  return 0;
}
