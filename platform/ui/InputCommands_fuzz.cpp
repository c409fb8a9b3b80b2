// Feeds the press, tap, drag and type commands' parsers the arguments as the control
// socket receives them: any JSON (or none). No input may crash them; a
// refusal always says why, and an accepted tap is a finite point.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/json/Json.h"
#include "platform/ui/InputCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto args = plat::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const plat::ValueRef v = args.ok() ? *args : nullptr;
  auto press = plat::ui::InputCommands::parsePress(v);
  if (!press.ok() && press.status().message().empty()) __builtin_trap();
  auto tap = plat::ui::InputCommands::parseTap(v);
  if (!tap.ok() && tap.status().message().empty()) __builtin_trap();
  if (tap.ok() && (!std::isfinite(tap->x) || !std::isfinite(tap->y))) __builtin_trap();
  auto drag = plat::ui::InputCommands::parseDrag(v);
  if (!drag.ok() && drag.status().message().empty()) __builtin_trap();
  if (drag.ok() && (drag->milliseconds < 0 || drag->milliseconds > 10000 || !std::isfinite(drag->to.x))) __builtin_trap();
  auto typed = plat::ui::InputCommands::parseType(v);
  if (!typed.ok() && typed.status().message().empty()) __builtin_trap();
  return 0;
}
