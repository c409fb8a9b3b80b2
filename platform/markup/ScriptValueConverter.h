// plat::markup::ScriptValueConverter: plain data across the script heap's
// edge, both ways: objects, arrays, strings, numbers, booleans, null and byte
// buffers. Any other object (a date, an error) counts as a dictionary of its
// own enumerable keys. Functions inside data, text that is not UTF-8, nesting deeper than kMaxDepth or more
// than kMaxValues values in all is refused with a message, never half taken.
//
// Script numbers that are whole and within ±2^53 become 64-bit integers,
// the rest 64-bit floats; undefined becomes null. Dictionaries take an
// object's own enumerable keys. Heap queue only (the context is the heap's).
#pragma once

#include <string>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

struct duk_hthread;

namespace plat::markup {

class ScriptValueConverter {
 public:
  static constexpr int kMaxDepth = 32;
  static constexpr size_t kMaxValues = 10000;

  // The value at stack index `index` (left on the stack).
  static StatusOr<ValueRef> toValue(duk_hthread* ctx, int index);
  // Pushes the value; on a refusal pushes nothing.
  static Status push(duk_hthread* ctx, const Value& value);
};

}  // namespace plat::markup
