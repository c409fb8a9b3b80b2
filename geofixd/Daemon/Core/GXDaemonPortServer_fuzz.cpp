// Any datagram through the port's server loop and the daemon dispatcher:
// an error reply or a routine call, never a crash. The first byte picks the
// routine so that short inputs reach every unpacker; a call reaches the
// services the daemon vends, on a temporary root.
#include <cstdint>

#include "geofixd/Daemon/Core/GXDaemonPortServer.h"
#include "geofixd/Daemon/Core/testing/GXFuzzDaemonServices.h"
#include "geofixd/Daemon/Core/testing/GXFuzzPortDatagram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  GXFuzzUseDaemonServices("gx_port_server_fuzz.");
  const size_t sent = GXFuzzServePortDatagram(data, size, kGXDaemonPortFirstId, kGXDaemonPortRoutineCount,
                                              kGXDaemonPortMaxRequestSize, kGXDaemonPortMaxReplySize, 1,
                                              &GXDaemonPortServer);
  if (sent != 0 && sent < 36) __builtin_trap();
  return 0;
}
