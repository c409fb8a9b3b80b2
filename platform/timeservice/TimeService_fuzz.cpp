// Reads arbitrary bytes as the time service's zone file: a state whose zone,
// when set, is one ICU knows and whose mode is 1 or 2, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/timeservice/TimeService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::timeservice::ZoneState state;
  std::vector<std::string> problems;
  plat::timeservice::parseZoneState(data, size, state, problems);
  if (!state.locationZone.empty() && !plat::timeservice::isKnownZone(state.locationZone)) std::abort();
  if (state.mode != plat::timeservice::kModePassive && state.mode != plat::timeservice::kModeActive) std::abort();
  return 0;
}
