// Feeds arbitrary bytes to the address parsers: no input may crash them, the
// two colon-separated forms must agree, and every accepted address must read
// back from its own text forms.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "geofixd/Shared/GXMacAddress.h"

using transit::GXMacAddress;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const GXMacAddress::ParseResult result = GXMacAddress::tryFromColonSeparatedString(text);
  bool threw = false;
  GXMacAddress thrown;
  try {
    thrown = GXMacAddress::fromColonSeparatedString(text);
  } catch (const std::runtime_error&) {
    threw = true;
  }
  if (result.ok == threw) __builtin_trap();
  if (result.ok) {
    if (!(result.address == thrown) || !result.error.empty()) __builtin_trap();
    if (result.address.value() >> 48 != 0) __builtin_trap();
    if (!(GXMacAddress::fromColonSeparatedString(result.address.toString()) == result.address)) __builtin_trap();
    if (!(GXMacAddress::fromColonSeparatedString(result.address.toCompactString()) == result.address))
      __builtin_trap();
  } else if (result.address.value() != 0 || result.error.empty()) {
    __builtin_trap();
  }

  for (auto parse : {&GXMacAddress::fromHexString, &GXMacAddress::fromTwelveHexDigits}) {
    try {
      GXMacAddress a = parse(text);
      if (!(GXMacAddress::fromHexString(a.toHexString()) == a)) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
  }
  return 0;
}
