// plat::app::ControlRequest: one line of the application's control socket.
//
// The wire is one JSON object per line (UTF-8, "\n" ends it):
//   request  {"id": <number or text>, "command": "<name>", "args": [ ... ]}
//   reply    {"id": <the request's id>, "ok": true, "result": <any JSON>}
//            {"id": <the request's id or null>, "ok": false, "error": "<text>"}
// "args" may be missing (no arguments); its elements are any JSON values
// (the command-line client sends text). A command name is 1 to 64 letters,
// digits and "-". Lines come from another process: decode() checks every
// field and refuses anything else, and never throws.
//
//   auto request = plat::app::ControlRequest::decode(line);
//   if (!request.ok()) reply(ControlRequest::errorReply(nullptr, request.status().message()));
#pragma once

#include <string>
#include <string_view>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::app {

struct ControlRequest {
  // Longest line read; a longer one closes the connection.
  static constexpr size_t kMaxLineBytes = 64 * 1024;

  ValueRef id;  // a number or a text
  std::string command;
  ValueRef args;  // an array, maybe empty

  // `line` without its "\n".
  static StatusOr<ControlRequest> decode(std::string_view line);
  // The request as one line with its "\n" (the client's side).
  std::string encode() const;

  // Reply lines, each ending in "\n". A null id is written as null.
  static std::string resultReply(const ValueRef& id, const ValueRef& result);
  static std::string errorReply(const ValueRef& id, std::string_view error);
};

}  // namespace plat::app
