// Reads arbitrary bytes as the info of a telephony stand-in message; whatever
// decodes must be a dictionary whose entries read safely.
#include <cstdint>
#include <cstdlib>

#include "platform/telephony/TelephonyWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::ipc::Frame frame;
  frame.hasInfo = true;
  frame.info.assign(data, data + size);
  plat::ValueRef info = plat::telephony::wire::decode(frame);
  if (!info) return 0;
  if (!info->is(plat::Kind::Dictionary)) std::abort();
  for (const char* key : {"Name", "Status", "Technology", "Reason", "Seconds", "Cells", "Info", "Key", "Value",
                          "Enabled", "Mode", "Result", "Add", "Success", "Count", "Limit", "InCall", "OverWifi",
                          "Identifier"}) {
    (void)plat::telephony::wire::stringEntry(info, key);
    (void)plat::telephony::wire::intEntry(info, key);
    (void)plat::telephony::wire::boolEntry(info, key);
  }
  return 0;
}
