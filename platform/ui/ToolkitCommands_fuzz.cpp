// Feeds the client's side of snapshot the reply a running instance sends
// (one JSON line): whatever it holds, the client either finds a PNG in its
// base64 or refuses it with a reason, and the PNG it finds decodes or fails
// cleanly. Nothing is written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/image/Codec.h"
#include "platform/json/Json.h"
#include "platform/ui/ToolkitCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto reply = plat::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply.ok()) return 0;
  auto bytes = plat::ui::ToolkitCommands::snapshotBytes(*reply);
  if (!bytes.ok()) {
    if (bytes.status().message().empty()) __builtin_trap();
    return 0;
  }
  if (bytes->size() < 8) __builtin_trap();
  plat::image::DecodeOptions options;
  options.pixelBudget = 1 << 20;
  (void)plat::image::decodePng(bytes->data(), bytes->size(), options);
  return 0;
}
