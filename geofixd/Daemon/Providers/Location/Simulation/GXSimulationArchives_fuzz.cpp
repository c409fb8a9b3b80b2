// The simulation port's blocks come from any local tool: every byte string
// must decode to a collection or a refusal, for each of the three forms.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Simulation/GXSimulationArchives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<GXSimulatedLocation> locations;
  GXSimulationDecodeLocations(data, size, locations);
  GXTelephonyServiceSimulated::SimulatedCellMap cells;
  GXSimulationDecodeCells(data, size, cells);
  GXWifiService_Type::AccessPointVector scan;
  GXSimulationDecodeScan(data, size, scan);
  return 0;
}
