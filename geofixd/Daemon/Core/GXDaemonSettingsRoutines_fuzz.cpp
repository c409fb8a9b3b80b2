// Property-list blocks of the defaults and auto-pause routines: a value or
// nothing, never a crash; a value is stored and read back as a binary plist.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonSettingsRoutines.h"
#include "platform/plist/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::ValueRef value = GXDaemonDecodePropertyListBlock(data, size);
  if (!value) return 0;
  std::vector<uint8_t> again;
  if (plat::plist::encode(*value, plat::plist::Format::Binary, again) &&
      !plat::plist::decode(again.data(), again.size()))
    __builtin_trap();
  return 0;
}
