// plat::ui::ToolkitCommands: the screen on the application's control socket,
// served by every program on the toolkit.
//   dump            the window's tree as JSON (Screen::dump)
//   snapshot FILE   the frame as PNG: the reply carries it in base64
//                   ({"png", "width", "height"}) and the client writes FILE,
//                   so the application never opens a path a client names
//   wait-idle       answers "idle" once the main queue has drained and no
//                   layout, display or animation is pending
//   accessibility   the accessibility elements in reading order and the
//                   notices recorded (Screen::accessibilityReport)
//   press, tap, drag, type  the remote, touches and typing (InputCommands.h)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::ui {

class ToolkitCommands {
 public:
  // Registers the commands for every control server of the process.
  static void install();
  // Installs the client's side of snapshot (before the client runs).
  static void installClient();

  // The client's step after a snapshot reply: the PNG bytes it carries
  // written to `path`. Errors for a reply that is not a snapshot or whose
  // base64 does not decode to a PNG.
  static Status writeSnapshot(const ValueRef& result, const std::string& path);
  // The PNG bytes a snapshot reply carries.
  static StatusOr<std::vector<uint8_t>> snapshotBytes(const ValueRef& result);

  static std::string base64Encode(const std::vector<uint8_t>& bytes);
  static StatusOr<std::vector<uint8_t>> base64Decode(std::string_view text);
};

}  // namespace plat::ui
