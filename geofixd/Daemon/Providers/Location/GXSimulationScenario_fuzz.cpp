// Scenario files come from a tool or a user: any bytes must give a scenario
// or a refusal, never a crash.
#include <cstddef>
#include <cstdint>

#include "geofixd/Daemon/Providers/Location/GXSimulationScenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GXSimulationScenario scenario;
  GXSimulationScenarioParse(data, size, scenario);
  return 0;
}
