// Reply bytes through the reader, the status reading and the merge flow.
#include <cstddef>
#include <cstdint>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreDeserializer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/testing/RWKeyValueStoreTestProcessor.h"

// Decodes the input as a reply and, if that works, runs it as a SET through error building and
// merging with the test processor.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto response = RWKeyValueStoreDeserializer::readResponse(data, size);
  if (!response) return 0;
  auto transaction = std::make_shared<RWKeyValueStoreTransaction>(RWKeyValueStoreTransaction::kSet, "d",
                                                                  "http://127.0.0.1:1/", std::vector<std::string>{});
  auto processor = std::make_shared<RWKeyValueStoreTestProcessor>();
  transaction->setProcessor(processor);
  auto d = std::make_shared<RWKeyValueStoreDeserializer>(transaction, response);
  int finished = 0;
  d->setDelegate([&](RWKeyValueStoreDeserializer&, bool) { ++finished; });
  (void)d->requestError();
  d->deserialize();
  // The delegate must have run exactly once when deserialize() returns: 0 means an entry stayed
  // pending, 2 that the end was reported twice. This relies on the test processor finishing each
  // merge at once.
  if (finished != 1) __builtin_trap();
  return 0;
}
