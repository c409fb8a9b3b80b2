// Kernel routing dumps are parsed with bounds checks: no input may crash it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/netlink/NetworkReachability.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<plat::NetworkReachability::Link> links;
  std::vector<plat::NetworkReachability::Route> routes;
  bool done = false;
  uint32_t sequence = 0;
  // Bytes 8 to 11 are where nlmsg_seq lies in the first message header. Reading the sequence from
  // the input makes that first message match, so it is not passed over as the answer to another
  // request.
  if (size >= 12) sequence = static_cast<uint32_t>(data[8]) | (static_cast<uint32_t>(data[9]) << 8) |
                             (static_cast<uint32_t>(data[10]) << 16) | (static_cast<uint32_t>(data[11]) << 24);
  plat::NetworkReachability::parseDump(data, size, sequence, &links, &routes, done);
  plat::NetworkReachability::flagsFor(routes, links);
  return 0;
}
