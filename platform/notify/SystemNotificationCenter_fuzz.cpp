// Foreign bytes as a record file and as a notification name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/notify/SystemNotificationCenter.h"

// Feeds arbitrary bytes to the record decoder and the name escaper, and traps when a decoded
// record encodes to another length.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using plat::SystemNotificationCenter;
  if (auto record = SystemNotificationCenter::decodeRecord(data, size)) {
    auto again = SystemNotificationCenter::encodeRecord(*record);
    if (again.size() != size) __builtin_trap();
  }
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string file = SystemNotificationCenter::fileNameFor(name);
  // Empty means a refused name; otherwise one path component of at most 255 bytes.
  if (!file.empty() && (file.find('/') != std::string::npos || file[0] == '.' || file.size() > 255)) {
    __builtin_trap();
  }
  return 0;
}
