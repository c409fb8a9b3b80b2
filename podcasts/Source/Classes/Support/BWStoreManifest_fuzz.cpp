// A lookup answer as the store sends it, made into a store play queue's
// items the way its lookup does, against a small library of its own.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "podcasts/Externals/DORovavAdiz/RWContentLookupService.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/testing/BWFuzzLibrary.h"
#include "podcasts/Source/Classes/Database/testing/BWSyncFuzzLibrary.h"
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Support/BWStoreManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The same three ids serve to parse the answer and to find entries in it, so an input reaches
  // the conversion only by answering for one of them.
  const std::vector<int64_t> ids{1, 2, 1000000000003};
  plat::ValueRef results =
      RWContentLookupService::resultsFromResponse(std::string_view(reinterpret_cast<const char*>(data), size), ids);
  std::vector<plat::ValueRef> dictionaries;
  for (int64_t id : ids) {
    plat::ValueRef found = results ? results->entry(std::to_string(id)) : nullptr;
    if (!found) continue;
    if (auto media = BWStorePlatformUtil::storeMediaDictionaryFromStorePlatformDictionary(found, BWStoreManifest::kArtworkSize))
      dictionaries.push_back(media);
  }
  // Inputs that yield no dictionary stop here and are spared the cost of building a library.
  if (dictionaries.empty()) return 0;
  // Must exist before the conversion, which takes its context from the shared library.
  bw_testing::FuzzLibrary library(bw_testing::fillSyncFuzzLibrary);
  for (const auto& item : BWStoreManifest::storeMediaDictionariesToPlayerItems(dictionaries)) {
    auto bw = std::dynamic_pointer_cast<BWPlayerItem>(item);
    // The conversion makes nothing but BWPlayerItems, so a failed cast is a broken rule; the trap
    // makes the fuzzer report it.
    if (!bw) __builtin_trap();
    (void)bw->episodeStoreId();
  }
  // Waits while the library is still in scope, since it is torn down on return.
  BWLibrary::waitForBackgroundWorkForTesting();
  return 0;
}
