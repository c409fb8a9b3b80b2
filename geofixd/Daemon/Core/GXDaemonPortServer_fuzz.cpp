// Any datagram through the port's server loop and the daemon dispatcher:
// an error reply or a routine call, never a crash. The first byte picks the
// routine so that short inputs reach every unpacker; a call reaches the
// services the daemon vends, on a temporary root.
#include <cstdint>
#include <cstring>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonPortServer.h"
#include "geofixd/Daemon/Core/testing/GXFuzzDaemonServices.h"
#include "platform/ipc/SeqpacketPort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  GXFuzzUseDaemonServices("gx_port_server_fuzz.");
  std::vector<uint8_t> datagram(data + 1, data + size);
  if (datagram.size() >= 24) {
    const int32_t id = kGXDaemonPortFirstId + (data[0] % 46) - 1;
    std::memcpy(datagram.data() + 20, &id, 4);
  }
  plat::ipc::PortRequest request;
  auto result = plat::ipc::PortDatagram::parse(datagram.data(), datagram.size(), kGXDaemonPortMaxRequestSize,
                                               1 << 16, 1, 1, nullptr, request);
  if (result != plat::ipc::PortDatagram::Result::kMessage) return 0;
  plat::ipc::PortReply reply;
  reply.bytes.assign(kGXDaemonPortMaxReplySize, 0);
  GXDaemonPortServer(request, reply);
  auto wire = plat::ipc::PortDatagram::wireReply(reply);
  if (!wire.ok() || wire->size() < 36) __builtin_trap();
  return 0;
}
