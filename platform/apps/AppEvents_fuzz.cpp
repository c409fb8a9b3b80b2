// Foreign bytes as a spooled application event.
#include <cstddef>
#include <cstdint>

#include "platform/apps/AppEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::StatusOr<plat::ValueRef> payload = plat::apps::decodeEvent(data, size);
  // A trap counts as a crash for the fuzzer: success must hold a dictionary, and a refusal must
  // carry a message.
  if (payload.ok() && (!*payload || !(*payload)->is(plat::Kind::Dictionary))) __builtin_trap();
  if (!payload.ok() && payload.status().message().empty()) __builtin_trap();
  return 0;
}
