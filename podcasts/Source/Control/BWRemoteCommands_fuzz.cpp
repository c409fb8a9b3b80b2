// "remote" arguments as the control socket receives them: any JSON (or
// none). A refusal always carries the usage; an accepted event has a known
// command and finite numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/json/Json.h"
#include "podcasts/Source/Control/BWRemoteCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto args = plat::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  auto event = BWRemoteCommands::parse(args.ok() ? *args : nullptr);
  if (!event.ok()) {
    if (event.status().message().empty()) __builtin_trap();
    return 0;
  }
  const int command = static_cast<int>(event->command);
  if (command < 0 || command >= plat::remote::kCommandCount) __builtin_trap();
  if (!std::isfinite(event->interval) || !std::isfinite(event->positionTime) || !std::isfinite(event->playbackRate))
    __builtin_trap();
  return 0;
}
