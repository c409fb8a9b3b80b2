// The styled description as the library file holds it (a property list of
// the text and its runs), read back from an episode of a library of its own.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/testing/BWFuzzLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bw_testing::FuzzLibrary library(bw_testing::fillEmptyFuzzLibrary);
  auto ctx = BWLibrary::sharedInstance().importContext();
  ctx->performAndWait([&] {
    BWEpisode e = BWEpisode::insertNewEpisode(*ctx);
    e.setValue("itemDescriptionWithHTML", plat::Value::data(std::vector<uint8_t>(data, data + size)));
    auto s = e.itemDescriptionWithHTML();
    if (!s) return;
    const size_t length = s->length();
    size_t covered = 0;
    for (const auto& run : s->runs()) covered += run.range.length;
    if (covered != length) __builtin_trap();
    (void)s->utf8();
  });
  BWLibrary::waitForBackgroundWorkForTesting();
  return 0;
}
