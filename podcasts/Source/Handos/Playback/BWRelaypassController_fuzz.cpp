// Continued activities as the control socket hands them over: [TYPE] or
// [TYPE, user information as JSON text], any JSON or none. A refusal says
// why; an accepted activity keeps only typed entries.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/activity/UserActivity.h"
#include "platform/json/Json.h"
#include "podcasts/Source/Handos/Playback/BWRelaypassController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto args = plat::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  auto activity = BWRelaypassController::activityFromArguments(args.ok() ? *args : nullptr);
  if (!activity.ok()) {
    if (activity.status().message().empty()) __builtin_trap();
    return 0;
  }
  const plat::ValueRef info = (*activity)->userInfo();  // a copy: held while read
  for (const auto& [key, value] : info->entries()) {
    if (value->is(plat::Kind::Array) || value->is(plat::Kind::Dictionary)) __builtin_trap();
    if (key == "currentTime") {
      double seconds = -1;
      value->numberAs(seconds);
      if (!std::isfinite(seconds) || seconds < 0) __builtin_trap();
    }
  }
  return 0;
}
