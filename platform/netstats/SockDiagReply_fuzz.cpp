/*
 * Runs parseSockDiagReply on arbitrary bytes and ignores its status, since rejecting bad input is
 * normal.
 */
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/netstats/SockDiagReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<plat::SockDiagEntry> entries;
  bool done = false;
  (void)plat::parseSockDiagReply(data, size, entries, done);
  return 0;
}
