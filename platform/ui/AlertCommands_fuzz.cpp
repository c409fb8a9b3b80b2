// Feeds the client's side of answer-alert what comes from outside it: the
// first line is the application's reply to "alerts" (JSON, as the control
// socket carries it), each further line one command-line argument. No input
// may crash it; what it sends keeps the ID and action first, gives every
// field one text and never takes a secure field's text from the command line
// (no terminal here, so a secure field to type is a refusal).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/Json.h"
#include "platform/ui/AlertCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t end = input.find('\n');
  auto alerts = plat::json::parse(input.substr(0, end));
  std::vector<std::string> args;
  for (size_t at = end; at != std::string_view::npos && at < input.size();) {
    const size_t next = input.find('\n', at + 1);
    args.emplace_back(input.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1));
    at = next;
  }
  const plat::ValueRef reply = alerts.ok() ? *alerts : nullptr;
  auto sent = plat::ui::AlertCommands::answerArguments(reply, args, "/nonexistent/tty");
  if (!sent.ok()) {
    if (sent.status().message().empty()) __builtin_trap();
    return 0;
  }
  // Arguments for no listed alert pass as they are; otherwise the ID and the
  // action lead and the command line's texts follow in order.
  if (*sent == args) return 0;
  if (args.size() < 2 || sent->size() < 2 || (*sent)[0] != args[0] || (*sent)[1] != args[1]) __builtin_trap();
  size_t given = 2;
  for (size_t i = 2; i < sent->size() && given < args.size(); ++i) {
    if ((*sent)[i] == args[given]) ++given;
  }
  if (given != args.size()) __builtin_trap();
  return 0;
}
