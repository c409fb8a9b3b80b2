// Received values (the node's property-list bytes) merged into a small
// library of its own: one podcast with two episodes and one station.
#include <cstddef>
#include <cstdint>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Source/Classes/Database/BWEpisodeSyncProcessor.h"
#include "podcasts/Source/Classes/Database/BWEpisodeSyncProcessor.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/testing/BWFuzzLibrary.h"
#include "podcasts/Source/Classes/Database/testing/BWSyncFuzzLibrary.h"

// The library is built once per input, so the second pass of the loop merges into episodes as the
// first pass left them. The processor and the transaction are new for both passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bw_testing::FuzzLibrary library(bw_testing::fillSyncFuzzLibrary);
  const std::string key = BWEpisodeSyncProcessor::feedUrlToModernKey("http://127.0.0.1/fuzz.xml");
  for (int32_t type : {RWKeyValueStoreTransaction::kGet, RWKeyValueStoreTransaction::kSet}) {
    BWEpisodeSyncProcessor processor;
    RWKeyValueStoreTransaction t(type, BWSyncController::kDomain, "", {key});
    // The input is copied into a fresh vector, so both passes get the same bytes. The mismatch
    // argument is true just for the transaction type whose value is 2.
    processor.mergeData(t, std::vector<uint8_t>(data, data + size), key, "200", "201", type == 2, [](bool) {});
  }
  // Waiting here, while the library object is still in scope, keeps background work from outliving
  // it.
  BWLibrary::waitForBackgroundWorkForTesting();
  return 0;
}
