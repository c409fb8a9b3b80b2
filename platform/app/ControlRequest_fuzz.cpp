/*
 * Feeds arbitrary bytes to ControlRequest::decode() and traps when an accepted request does not
 * come back from encode() with the same command; the reply builders are run too, though their
 * output is not compared.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/app/ControlRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto request = plat::app::ControlRequest::decode(line);
  if (request.ok()) {
    // What was accepted writes back and reads again the same.
    auto again = plat::app::ControlRequest::decode(request->encode().substr(0, request->encode().size() - 1));
    if (!again.ok() || again->command != request->command) __builtin_trap();
    (void)plat::app::ControlRequest::resultReply(request->id, request->args);
  } else {
    (void)plat::app::ControlRequest::errorReply(nullptr, request.status().message());
  }
  return 0;
}
