// Feeds arbitrary text to the reader of the access point addresses that Wi-Fi
// scans and the association state report: no input may crash it, no result
// may pass 48 bits, and the scan's own form (six ":"-separated fields of one
// or two hexadecimal digits) must read as the address value does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider.h"
#include "geofixd/Shared/GXMacAddress.h"

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isScanForm(const std::string& text) {
  int fields = 0;
  size_t digits = 0;
  for (char c : text) {
    if (c == ':') {
      if (digits == 0) return false;
      ++fields;
      digits = 0;
    } else if (!isHex(c) || ++digits > 2) {
      return false;
    }
  }
  return digits > 0 && fields == 5;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const uint64_t value = GXWifiServiceUtilities::convertMacAddress(text);
  if (value >> 48 != 0) __builtin_trap();
  if (isScanForm(text)) {
    const transit::GXMacAddress::ParseResult address = transit::GXMacAddress::tryFromColonSeparatedString(text);
    if (!address.ok || address.address.value() != value) __builtin_trap();
  }
  return 0;
}
