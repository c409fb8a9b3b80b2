/*
 * Turns control-socket lines into ControlRequest values and back, and builds the reply lines.
 * decode() fills a request field by field and returns at the first one that does not fit; encode()
 * is its counterpart on the client's side. Both reply builders end in writeLine(), so a reply is
 * one JSON line even when the result cannot be written as JSON. No state is kept between calls.
 */
#include "platform/app/ControlRequest.h"

#include "platform/json/Json.h"

namespace plat::app {
namespace {

// Compares against ASCII ranges, so the locale plays no part. "throw-other" passes; "a_b", an
// empty name and one of 65 characters do not.
bool isCommandName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string writeLine(const ValueRef& reply) {
  std::string text;
  if (!json::write(*reply, text)) {
    // A result with no JSON form (data, dates, NaN) is the command's fault.
    auto fallback = Value::dictionary();
    fallback->setEntry("id", reply->entry("id") ? reply->entry("id") : Value::null());
    fallback->setEntry("ok", Value::boolean(false));
    fallback->setEntry("error", Value::string("the result has no JSON form"));
    // The failed write may have left part of the first reply in the text.
    text.clear();
    json::write(*fallback, text);
  }
  text += '\n';
  return text;
}

}  // namespace

StatusOr<ControlRequest> ControlRequest::decode(std::string_view line) {
  // Checked before parsing and before the "\r" is dropped, so that byte counts: 65,536 bytes pass,
  // 65,537 do not.
  if (line.size() > kMaxLineBytes) return resourceExhaustedError("request line too long");
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  StatusOr<ValueRef> parsed = json::parse(line);
  if (!parsed.ok()) return invalidArgumentError("not JSON: " + parsed.status().message());
  ValueRef root = *std::move(parsed);
  if (!root->is(Kind::Dictionary)) return invalidArgumentError("a request is a JSON object");
  ControlRequest request;
  ValueRef id = root->entry("id");
  if (!id || !(id->is(Kind::Number) || id->is(Kind::String)))
    return invalidArgumentError("\"id\" must be a number or a text");
  request.id = id;
  ValueRef command = root->entry("command");
  if (!command || !command->is(Kind::String) || !isCommandName(command->str()))
    return invalidArgumentError("\"command\" must be a command name");
  request.command = command->str();
  ValueRef args = root->entry("args");
  // Missing and null args both become an empty array, so code after decode() can rely on an array.
  if (!args || args->is(Kind::Null)) {
    args = Value::array();
  } else if (!args->is(Kind::Array)) {
    return invalidArgumentError("\"args\" must be an array");
  }
  request.args = args;
  return request;
}

std::string ControlRequest::encode() const {
  auto root = Value::dictionary();
  // A null id would be refused by decode() on the other side, so 0 stands in for it.
  root->setEntry("id", id ? id : Value::int64(0));
  root->setEntry("command", Value::string(command));
  root->setEntry("args", args ? args : Value::array());
  std::string text;
  json::write(*root, text);
  return text + "\n";
}

std::string ControlRequest::resultReply(const ValueRef& id, const ValueRef& result) {
  auto reply = Value::dictionary();
  reply->setEntry("id", id ? id : Value::null());
  reply->setEntry("ok", Value::boolean(true));
  reply->setEntry("result", result ? result : Value::null());
  return writeLine(reply);
}

std::string ControlRequest::errorReply(const ValueRef& id, std::string_view error) {
  auto reply = Value::dictionary();
  reply->setEntry("id", id ? id : Value::null());
  reply->setEntry("ok", Value::boolean(false));
  ValueRef text = Value::string(error);
  // Value::string() yields null for bytes that are not UTF-8; the fixed text keeps the "error"
  // entry present.
  reply->setEntry("error", text ? text : Value::string("(the error text is not UTF-8)"));
  return writeLine(reply);
}

}  // namespace plat::app
