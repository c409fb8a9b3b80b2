/*
 * Copies plain data between a Duktape stack and trees of Value, in both directions. toValue walks
 * a duplicate of the script value under duk_safe_call, gathering the tree, the count and the first
 * error in a ReadState; push measures the tree first and then builds the script value under a
 * protected call of its own. Both hold to the same limits of depth and count, and a failure comes
 * back as a status with the caller's stack as it was.
 */
#include "platform/markup/ScriptValueConverter.h"

#include <duktape.h>

#include <cmath>
#include <cstring>
#include <string>

// Duktape reports script errors by longjmp, which would skip C++
// destructors. Every Duktape call that may throw (getters, proxies, a full
// heap) runs inside duk_safe_call, in frames whose locals are trivial: the
// tree being built is owned outside, and nodes are reached by raw pointer.

namespace plat::markup {

namespace {

constexpr double kMaxExactInteger = 9007199254740992.0;  // 2^53

// Duktape keeps text from the outside as given but makes strings in scripts
// of UTF-16 code units: characters beyond the first plane are two surrogates
// of three bytes each. Joined back into one four-byte character; a lone
// surrogate becomes U+FFFD.
std::string scriptTextToUtf8(const char* s, size_t n) {
  std::string out;
  out.reserve(n);
  // Reads three bytes at i as an encoded surrogate whose second byte lies in lo..hi and gives its
  // low ten bits, or -1 when the bytes are something else or too few. A0..AF marks a high
  // surrogate, B0..BF a low one.
  auto surrogate = [&](size_t i, unsigned lo, unsigned hi) {
    if (i + 3 > n) return -1;
    const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]),
               c = static_cast<unsigned char>(s[i + 2]);
    if (a != 0xED || b < lo || b > hi || (c & 0xC0) != 0x80) return -1;
    return int(((b & 0x0F) << 6) | (c & 0x3F));
  };
  for (size_t i = 0; i < n;) {
    const int high = surrogate(i, 0xA0, 0xAF);
    if (high >= 0) {
      const int low = surrogate(i + 3, 0xB0, 0xBF);
      if (low >= 0) {
        // ED A0 BC ED BE A7 gives high 0x3C and low 0x3A7, so cp is 0x10000 + 0xF000 + 0x3A7 =
        // 0x1F3A7, written as F0 9F 8E A7.
        const uint32_t cp = 0x10000 + ((uint32_t(high) << 10) | uint32_t(low));
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
        i += 6;
      } else {
        out += "\xEF\xBF\xBD";
        i += 3;
      }
      continue;
    }
    if (surrogate(i, 0xB0, 0xBF) >= 0) {
      out += "\xEF\xBF\xBD";
      i += 3;
      continue;
    }
    out += s[i++];
  }
  return out;
}

// Lives in toValue's frame, outside the protected call, so a longjmp leaves it intact and its
// destructor still frees a half-built tree.
struct ReadState {
  ValueRef root;
  size_t count = 0;
  std::string error;
};

// Hangs the node under its parent (or makes it the root); its address stays
// valid while the root lives.
Value* attach(ReadState* st, Value* parent, const char* key, size_t keyLen, ValueRef node) {
  // Taken before the move, which leaves node empty.
  Value* raw = node.get();
  if (!parent) {
    st->root = std::move(node);
  } else if (key) {
    parent->setEntry(std::string_view(key, keyLen), std::move(node));
  } else {
    parent->append(std::move(node));
  }
  return raw;
}

bool fail(ReadState* st, const char* what) {
  if (st->error.empty()) st->error = what;
  return false;
}

ValueRef stringValue(const char* s, size_t n) {
  // Encoded surrogates begin with 0xED, so text without that byte needs no joining. Valid
  // characters from U+D000 to U+D7FF also begin with it; they take the slower path and come out
  // unchanged.
  if (Value::isValidUtf8(std::string_view(s, n)) && !std::memchr(s, 0xED, n)) return Value::string(std::string_view(s, n));
  return Value::string(scriptTextToUtf8(s, n));
}

// Reads the value on top of the stack into parent (under key, or appended).
bool readTop(duk_context* ctx, ReadState* st, int depth, Value* parent, const char* key, size_t keyLen) {
  // Depth is 1 for the root, so an object that contains itself is stopped here at depth 33.
  if (depth > ScriptValueConverter::kMaxDepth) return fail(st, "nested deeper than 32");
  if (++st->count > ScriptValueConverter::kMaxValues) return fail(st, "more than 10000 values");
  switch (duk_get_type(ctx, -1)) {
    case DUK_TYPE_UNDEFINED:
    case DUK_TYPE_NULL:
      attach(st, parent, key, keyLen, Value::null());
      return true;
    case DUK_TYPE_BOOLEAN:
      attach(st, parent, key, keyLen, Value::boolean(duk_get_boolean(ctx, -1) != 0));
      return true;
    case DUK_TYPE_NUMBER: {
      const double d = duk_get_number(ctx, -1);
      // Fractions, infinities, NaN and whole numbers past 2^53 stay floats; 3.0 becomes the
      // integer 3, and negative zero becomes 0.
      if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= kMaxExactInteger)
        attach(st, parent, key, keyLen, Value::int64(static_cast<int64_t>(d)));
      else
        attach(st, parent, key, keyLen, Value::float64(d));
      return true;
    }
    case DUK_TYPE_STRING: {
      duk_size_t n = 0;
      const char* s = duk_get_lstring(ctx, -1, &n);
      if (!attach(st, parent, key, keyLen, stringValue(s, n))) return fail(st, "text that is not UTF-8");
      return true;
    }
    case DUK_TYPE_BUFFER:
    case DUK_TYPE_OBJECT:
      break;
    default:
      return fail(st, "not plain data");
  }
  // Asked before the object checks because a Uint8Array is an object too and would otherwise be
  // read as a dictionary.
  if (duk_is_buffer_data(ctx, -1)) {
    duk_size_t n = 0;
    void* p = duk_get_buffer_data(ctx, -1, &n);
    attach(st, parent, key, keyLen, Value::data(p, n));
    return true;
  }
  if (duk_is_function(ctx, -1) || duk_is_thread(ctx, -1) || duk_is_c_function(ctx, -1))
    return fail(st, "a function inside data");
  if (!duk_is_object(ctx, -1)) return fail(st, "not plain data");
  if (duk_is_array(ctx, -1)) {
    // Attached empty and filled afterwards, so the node has its owner in ReadState before any
    // further call that may throw.
    Value* node = attach(st, parent, key, keyLen, Value::array());
    const duk_size_t n = duk_get_length(ctx, -1);
    // Refuses a huge length before the loop; holes in a shorter array read as undefined and become
    // null.
    if (n > ScriptValueConverter::kMaxValues) return fail(st, "more than 10000 values");
    duk_require_stack(ctx, 4);
    for (duk_size_t i = 0; i < n; ++i) {
      duk_get_prop_index(ctx, -1, duk_uarridx_t(i));
      // A failure needs no pop on the way out: duk_safe_call trims the stack when readSafely ends.
      if (!readTop(ctx, st, depth + 1, node, nullptr, 0)) return false;
      duk_pop(ctx);
    }
    return true;
  }
  Value* node = attach(st, parent, key, keyLen, Value::dictionary());
  duk_require_stack(ctx, 6);
  duk_enum(ctx, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
  // duk_next leaves the key at -2 and its value at -1. The key stays on the stack during the
  // recursion, which keeps k valid for attach.
  while (duk_next(ctx, -1, 1)) {
    duk_size_t kn = 0;
    const char* k = duk_get_lstring(ctx, -2, &kn);
    if (!k) return fail(st, "a key that is not text");
    if (!Value::isValidUtf8(std::string_view(k, kn))) return fail(st, "a key that is not UTF-8");
    if (!readTop(ctx, st, depth + 1, node, k, kn)) return false;
    duk_pop_2(ctx);
  }
  duk_pop(ctx);
  return true;
}

duk_ret_t readSafely(duk_context* ctx, void* udata) {
  auto* st = static_cast<ReadState*>(udata);
  readTop(ctx, st, 1, nullptr, nullptr, 0);
  return 0;
}

// Depth and count checked before anything is pushed.
bool measure(const Value& v, int depth, size_t& count) {
  // A node reached by two paths counts twice, as it would be pushed twice.
  if (depth > ScriptValueConverter::kMaxDepth || ++count > ScriptValueConverter::kMaxValues) return false;
  if (v.is(Kind::Dictionary)) {
    for (const auto& [k, child] : v.entries())
      if (!measure(*child, depth + 1, count)) return false;
  } else if (v.is(Kind::Array) || v.is(Kind::Set)) {
    for (const auto& child : v.elements())
      if (!measure(*child, depth + 1, count)) return false;
  }
  return true;
}

// Leaves exactly one new value on the stack; the container cases rely on it, finding the child on
// top and the container at -2.
void pushValue(duk_context* ctx, const Value& v) {
  duk_require_stack(ctx, 4);
  switch (v.kind()) {
    case Kind::Dictionary: {
      duk_push_object(ctx);
      for (const auto& entry : v.entries()) {
        pushValue(ctx, *entry.second);
        duk_put_prop_lstring(ctx, -2, entry.first.data(), entry.first.size());
      }
      return;
    }
    case Kind::Array:
    case Kind::Set: {
      duk_push_array(ctx);
      duk_uarridx_t i = 0;
      for (const auto& child : v.elements()) {
        pushValue(ctx, *child);
        duk_put_prop_index(ctx, -2, i++);
      }
      return;
    }
    case Kind::String:
    case Kind::Object:
      duk_push_lstring(ctx, v.str().data(), v.str().size());
      return;
    case Kind::Data: {
      const auto& b = v.bytes();
      void* p = duk_push_fixed_buffer(ctx, b.size());
      if (!b.empty()) std::memcpy(p, b.data(), b.size());
      // The Uint8Array is a view on the plain buffer; the buffer is then removed from beneath it,
      // and the view keeps it alive.
      duk_push_buffer_object(ctx, -1, 0, b.size(), DUK_BUFOBJ_UINT8ARRAY);
      duk_remove(ctx, -2);
      return;
    }
    case Kind::Number:
      if (v.isFloat()) {
        double d = 0;
        v.numberAs(d);
        duk_push_number(ctx, d);
      } else {
        int64_t i = 0;
        v.numberAs(i);
        // Script numbers are doubles, so integers beyond 2^53 may be rounded: 9007199254740993
        // arrives as 9007199254740992.
        duk_push_number(ctx, static_cast<double>(i));
      }
      return;
    case Kind::Boolean:
      duk_push_boolean(ctx, v.boolValue());
      return;
    // Pushed as a plain number, so toValue reads it back as a number and not a date.
    case Kind::Date:
      // Seconds since 2001 as the script's milliseconds since 1970.
      duk_push_number(ctx, (v.dateValue() + 978307200.0) * 1000.0);
      return;
    case Kind::Error:
      duk_push_object(ctx);
      duk_push_lstring(ctx, v.errorDomain().data(), v.errorDomain().size());
      duk_put_prop_string(ctx, -2, "domain");
      duk_push_number(ctx, static_cast<double>(v.errorCode()));
      duk_put_prop_string(ctx, -2, "code");
      duk_push_lstring(ctx, v.str().data(), v.str().size());
      duk_put_prop_string(ctx, -2, "description");
      return;
    case Kind::Null:
      duk_push_null(ctx);
      return;
  }
  duk_push_null(ctx);
}

duk_ret_t pushSafely(duk_context* ctx, void* udata) {
  pushValue(ctx, *static_cast<const Value*>(udata));
  return 1;
}

}  // namespace

StatusOr<ValueRef> ScriptValueConverter::toValue(duk_hthread* ctx, int index) {
  // duk_dup runs outside duk_safe_call, so room is made first; duk_check_stack reports a failure
  // by its result instead of throwing.
  if (!duk_check_stack(ctx, 2)) return resourceExhaustedError("the script stack is full");
  duk_dup(ctx, index);
  ReadState state;
  // Takes the duplicate as its argument and leaves one result, undefined or the error, so one pop
  // on either path restores the caller's stack.
  if (duk_safe_call(ctx, readSafely, &state, 1, 1) != DUK_EXEC_SUCCESS) {
    std::string message = duk_safe_to_string(ctx, -1);
    duk_pop(ctx);
    return invalidArgumentError("a script value could not be read: " + message);
  }
  duk_pop(ctx);
  if (!state.error.empty()) return invalidArgumentError("not plain data: " + state.error);
  if (!state.root) return invalidArgumentError("not plain data");
  return state.root;
}

Status ScriptValueConverter::push(duk_hthread* ctx, const Value& value) {
  size_t count = 0;
  // Measured before any push, which also bounds the recursion of pushValue to 32 levels.
  if (!measure(value, 1, count)) return invalidArgumentError("a value nested deeper than 32 or of more than 10000 values");
  if (!duk_check_stack(ctx, 2)) return resourceExhaustedError("the script stack is full");
  // On success the one result is the pushed value and stays on the stack.
  if (duk_safe_call(ctx, pushSafely, const_cast<Value*>(&value), 0, 1) != DUK_EXEC_SUCCESS) {
    std::string message = duk_safe_to_string(ctx, -1);
    duk_pop(ctx);
    return resourceExhaustedError("a value could not be given to the script: " + message);
  }
  return Status();
}

}  // namespace plat::markup
