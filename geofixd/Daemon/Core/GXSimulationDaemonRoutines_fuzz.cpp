// Any datagram through the port's server loop and the simulation port's
// dispatcher: an error reply or a routine's answer, always the 36-byte code
// reply, never a crash. The first byte picks the routine so that short
// inputs reach every unpacker.
#include <cstdint>

#include "geofixd/Daemon/Core/GXDaemonPortServer.h"
#include "geofixd/Daemon/Core/testing/GXFuzzDaemonServices.h"
#include "geofixd/Daemon/Core/testing/GXFuzzPortDatagram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  GXFuzzUseDaemonServices("gx_simulation_port_fuzz.");
  const size_t sent = GXFuzzServePortDatagram(data, size, kGXSimulationPortFirstId, kGXSimulationPortRoutineCount,
                                              kGXSimulationPortMaxRequestSize, kGXSimulationPortMaxReplySize, 2,
                                              &GXSimulationPortServer);
  if (sent != 0 && sent != 36) __builtin_trap();
  return 0;
}
