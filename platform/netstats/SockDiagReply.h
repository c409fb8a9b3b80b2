// SockDiagReply: the entries of a NETLINK_SOCK_DIAG dump reply (inet_diag
// messages of TCP sockets, with the byte counts of their INET_DIAG_INFO).
// Messages that are cut short or malformed end the parse with an error, as
// does a kernel error or a dump that the kernel ends with one; what was read
// before them is kept.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/status/Status.h"

namespace plat {

struct SockDiagEntry {
  uint8_t family = 0;
  uint8_t state = 0;  // the kernel's TCP state number
  uint64_t inode = 0;
  uint32_t interfaceIndex = 0;
  sockaddr_storage remote{};
  bool hasInfo = false;
  uint64_t bytesAcked = 0;
  uint64_t bytesReceived = 0;
};

// Appends the entries of one reply buffer; `done` becomes true at NLMSG_DONE.
Status parseSockDiagReply(const uint8_t* data, size_t size, std::vector<SockDiagEntry>& entries, bool& done);

}  // namespace plat
