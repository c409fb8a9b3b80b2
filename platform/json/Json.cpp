/*
 * Converts JSON text to platform values and back. For reading, nlohmann's event parser drives
 * Builder, which attaches each value to the innermost open container, and parse() turns a failed
 * run into an invalid-argument status. For writing, writeValue() walks the value recursively and
 * gives up at the first part JSON cannot express; write() collects the text in a local string so
 * that the caller's string changes only on success.
 */
#include "platform/json/Json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/text/AttributedString.h"

namespace plat::json {

namespace {

// Builds values straight from parser events: no intermediate document, and the
// nesting bound is enforced as containers open, before any deep structure
// exists. nlohmann's parser itself keeps its state on the heap.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // The root value. A root container is stored here as soon as it opens, so after a failure this
  // may hold a partial tree; parse() looks at the parser's outcome as well.
  ValueRef result;
  std::string error;

  bool null() override { return add(Value::null()); }
  bool boolean(bool v) override { return add(Value::boolean(v)); }
  bool number_integer(number_integer_t v) override { return add(Value::int64(v)); }
  bool number_unsigned(number_unsigned_t v) override {
    // The parser reports non-negative integers through this event, so 42 arrives here and becomes
    // Int64. 9223372036854775807 still fits; 9223372036854775808 is one too many and becomes a
    // float.
    if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return add(Value::int64(static_cast<int64_t>(v)));
    }
    return add(Value::float64(static_cast<double>(v)));
  }
  bool number_float(number_float_t v, const string_t&) override { return add(Value::float64(v)); }
  bool string(string_t& v) override {
    ValueRef s = Value::string(v);
    if (!s) return fail("string is not valid UTF-8");
    return add(std::move(s));
  }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return open(Value::dictionary()); }
  bool key(string_t& k) override {
    if (!Value::isValidUtf8(k)) return fail("object key is not valid UTF-8");
    // Kept until the value's event arrives. A nested object may overwrite it freely, because
    // open() has already stored that object under the outer key.
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Keeps a reason recorded earlier instead of replacing it.
    if (error.empty()) error = ex.what();
    return false;
  }

 private:
  // The false returned here travels back through the event method and stops the parser.
  bool fail(const char* message) {
    error = message;
    return false;
  }
  bool add(ValueRef v) {
    if (stack_.empty()) {
      result = std::move(v);
      return true;
    }
    Value& top = *stack_.back();
    // A repeated key sets the same entry again, so the later value replaces the earlier one.
    if (top.is(Kind::Dictionary)) return top.setEntry(key_, std::move(v));
    return top.append(std::move(v));
  }
  bool open(ValueRef container) {
    // The stack size is the number of containers now open. With kMaxDepth at 256, the 256th opens
    // and the 257th is refused before it is attached.
    if (stack_.size() >= kMaxDepth) return fail("nesting too deep");
    // add() consumes its argument, so a second reference is kept for the stack. The container
    // joins its parent while still empty and is filled through this reference.
    ValueRef keep = container;
    if (!add(std::move(container))) return false;
    stack_.push_back(std::move(keep));
    return true;
  }
  // Nothing to attach here: open() already put the container in its parent.
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<ValueRef> stack_;
  std::string key_;
};

void writeString(const std::string& s, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  // Read as unsigned so that UTF-8 bytes from 0x80 up are not negative; they would otherwise pass
  // the test below 0x20 and be escaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

bool writeNumber(const Value& v, std::string& out) {
  // Ample room: an int64 takes at most 20 characters and the shortest form of a double at most 24.
  char buf[64];
  if (!v.isFloat()) {
    int64_t i = 0;
    v.numberAs(i);
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, r.ptr);
    return true;
  }
  double d = 0;
  v.numberAs(d);
  if (!std::isfinite(d)) return false;
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  // to_chars gives "1" for 1.0, which gets ".0" below; "1e+300" already has an exponent and stays
  // as it is.
  out += text;
  // Keep a float a float when it is read back.
  if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
  return true;
}

void newline(std::string& out, bool pretty, size_t depth) {
  if (!pretty) return;
  out += '\n';
  out.append(depth * 2, ' ');
}

// On false, out may already hold the text of earlier elements; write() discards it.
bool writeValue(const Value& v, std::string& out, bool pretty, size_t depth) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return true;
    case Kind::Boolean: out += v.boolValue() ? "true" : "false"; return true;
    case Kind::Number: return writeNumber(v, out);
    case Kind::String: writeString(v.str(), out); return true;
    case Kind::Array: {
      // An empty container stays on one line in pretty mode too.
      if (v.size() == 0) {
        out += "[]";
        return true;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v.elements()) {
        if (!first) out += ',';
        first = false;
        newline(out, pretty, depth + 1);
        if (!writeValue(*e, out, pretty, depth + 1)) return false;
      }
      // The closing bracket goes back to the container's own depth, one level left of its
      // elements.
      newline(out, pretty, depth);
      out += ']';
      return true;
    }
    case Kind::Dictionary: {
      if (v.size() == 0) {
        out += "{}";
        return true;
      }
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.entries()) {
        if (!first) out += ',';
        first = false;
        newline(out, pretty, depth + 1);
        writeString(k, out);
        out += pretty ? ": " : ":";
        if (!writeValue(*e, out, pretty, depth + 1)) return false;
      }
      newline(out, pretty, depth);
      out += '}';
      return true;
    }
    // Named one by one instead of under a default, so a compiler can warn about a Kind the switch
    // does not handle.
    case Kind::Data:
    case Kind::Date:
    case Kind::Set:
    case Kind::Error:
    case Kind::Object: return false;
  }
  return false;
}

}  // namespace

// The whole text must be one JSON value: sax_parse is strict by default, so "[1] x" fails although
// its start is valid. A failure with no recorded reason still gets the message "invalid JSON".
StatusOr<ValueRef> parse(std::string_view text) {
  Builder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& ex) {
    // sax_parse reports through parse_error; this is a backstop.
    builder.error = ex.what();
    ok = false;
  }
  // The parser's reason quotes the bytes it last read, which for text that is
  // not UTF-8 are not UTF-8 either: as they are, a reply or a value could not
  // carry the reason (bad bytes become U+FFFD).
  if (!ok || !builder.result)
    return invalidArgumentError(builder.error.empty() ? "invalid JSON"
                                                      : text::toUTF8(text::toUTF16(builder.error)));
  return builder.result;
}

bool write(const Value& value, std::string& out, bool pretty) {
  std::string text;
  if (!writeValue(value, text, pretty, 0)) return false;
  // Replaces what out held; nothing is appended to it.
  out = std::move(text);
  return true;
}

}  // namespace plat::json
