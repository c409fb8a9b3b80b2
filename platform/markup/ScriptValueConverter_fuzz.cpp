#include <duktape.h>

#include <cstddef>
#include <cstdint>

#include "platform/markup/ScriptValueConverter.h"

// The input is decoded as JSON inside a heap (as a script's data would be
// made), then taken into a plat::Value and handed back.
namespace {
duk_ret_t decode(duk_context* ctx, void*) {
  duk_json_decode(ctx, -1);
  return 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static duk_context* ctx = duk_create_heap_default();
  duk_set_top(ctx, 0);
  duk_push_lstring(ctx, reinterpret_cast<const char*>(data), size);
  if (duk_safe_call(ctx, decode, nullptr, 1, 1) != DUK_EXEC_SUCCESS) return 0;
  auto value = plat::markup::ScriptValueConverter::toValue(ctx, -1);
  if (value.ok() && plat::markup::ScriptValueConverter::push(ctx, **value).ok()) {
    auto again = plat::markup::ScriptValueConverter::toValue(ctx, -1);
    if (!again.ok() || !(*again)->equals(**value)) __builtin_trap();
  }
  duk_set_top(ctx, 0);
  return 0;
}
