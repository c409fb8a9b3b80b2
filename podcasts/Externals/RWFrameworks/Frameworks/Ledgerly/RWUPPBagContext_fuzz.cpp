// The store bag's playback-position rows (a property list as the bag holds
// it): each value read as a URL, a switch and a number.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/plist/Plist.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUPPBagContext.h"

namespace {

void readAll(const plat::ValueRef& value) {
  (void)RWUPPBagContext::urlReading(value);
  (void)RWUPPBagContext::booleanReading(value);
  if (auto seconds = RWUPPBagContext::numberReading(value); seconds && !std::isfinite(*seconds)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::ValueRef bag = plat::plist::decode(data, size);
  if (!bag) return 0;
  readAll(bag);
  if (!bag->is(plat::Kind::Dictionary)) return 0;
  for (const auto& [key, value] : bag->entries()) readAll(value);
  return 0;
}
