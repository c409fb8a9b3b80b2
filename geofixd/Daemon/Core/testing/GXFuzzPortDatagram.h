// For fuzz targets of the numbered-routine ports: one input served the way a
// port serves a datagram. The first byte picks the routine of a table of
// consecutive ids (one below and one above the table included), so that
// short inputs reach every unpacker; the rest is the datagram, parsed by the
// port's server loop (no peer) and handed to the dispatcher.
//
//   const size_t sent = GXFuzzServePortDatagram(data, size, kGXDaemonPortFirstId, kGXDaemonPortRoutineCount,
//                                                kGXDaemonPortMaxRequestSize, kGXDaemonPortMaxReplySize, 1,
//                                                &GXDaemonPortServer);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ipc/SeqpacketPort.h"

// The reply's size on the wire; 0 when the server loop drops the datagram.
// A reply that cannot be put on the wire traps.
inline size_t GXFuzzServePortDatagram(const uint8_t* data, size_t size, int32_t firstId, int32_t routineCount,
                                      uint32_t maxRequest, uint32_t maxReply, uint32_t localPort,
                                      bool (*dispatcher)(plat::ipc::PortRequest&, plat::ipc::PortReply&)) {
  if (size < 1) return 0;
  std::vector<uint8_t> datagram(data + 1, data + size);
  if (datagram.size() >= 24) {
    const int32_t id = firstId + (data[0] % (routineCount + 2)) - 1;
    std::memcpy(datagram.data() + 20, &id, 4);
  }
  plat::ipc::PortRequest request;
  auto result =
      plat::ipc::PortDatagram::parse(datagram.data(), datagram.size(), maxRequest, 1 << 16, localPort, 1, nullptr, request);
  if (result != plat::ipc::PortDatagram::Result::kMessage) return 0;
  plat::ipc::PortReply reply;
  reply.bytes.assign(maxReply, 0);
  dispatcher(request, reply);
  auto wire = plat::ipc::PortDatagram::wireReply(reply);
  if (!wire.ok()) __builtin_trap();
  return wire->size();
}
