// Pending alert files are read back by the gx-alert tool, whose texts are
// printed escaped: any bytes must decode cleanly or be refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/alert/Alert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto alert = plat::alert::decodePendingAlert(data, size, error);
  if (alert) {
    if (!plat::alert::isValidIdentifier(alert->identifier)) __builtin_trap();
    for (const std::string* text : {&alert->options.header, &alert->options.message, &alert->options.otherButton}) {
      for (char c : plat::alert::escapeForDisplay(*text)) {
        if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
      }
    }
  }
  std::string raw(reinterpret_cast<const char*>(data), size);
  for (char c : plat::alert::escapeForDisplay(raw)) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
  }
  return 0;
}
