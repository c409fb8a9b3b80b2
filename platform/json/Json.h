// plat::json: JSON text to and from platform values.
//
// parse() maps object -> dictionary, array -> array, string -> string,
// integer -> Int64 (an unsigned integer above INT64_MAX -> Float64), other
// numbers -> Float64, true/false -> boolean, null -> null. The input must be
// UTF-8; nesting deeper than kMaxDepth is refused before it can exhaust the
// stack. When an object repeats a key the last value wins. Text that is no
// JSON fails with kInvalidArgument and the parser's reason.
//
// write() produces compact UTF-8 text (pretty: indented by 2 spaces), with
// non-ASCII characters written as they are, dictionary keys in the
// dictionary's order, integers as integers and floats in the shortest form
// that reads back to the same double. It fails (returns false) for NaN or
// infinite numbers and for kinds with no JSON form: data, date, set, error,
// object. out is unchanged after a failure.
//
// Stateless and thread-safe.
//
//   plat::StatusOr<plat::ValueRef> v = plat::json::parse(R"({"a":[1,2.5]})");
//   std::string text;
//   if (v.ok()) plat::json::write(**v, text);  // {"a":[1,2.5]}
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::json {

inline constexpr size_t kMaxDepth = 256;

StatusOr<ValueRef> parse(std::string_view text);

bool write(const Value& value, std::string& out, bool pretty = false);

}  // namespace plat::json
