// Any message of the daemon, as the client library reads it: the first byte
// picks the name, the rest is the info. Never a crash; bad bytes are only
// reported as not valid.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/locationclient/LocationClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kNames[] = {"kGXConnectionMessageLocation", "kGXConnectionMessageAuthorizationStatus",
                                       "kGXConnectionMessageError", "kGXConnectionMessageLocationUnavailable",
                                       "kGXConnectionMessageOther"};
  const std::string name = kNames[data[0] % (sizeof(kNames) / sizeof(kNames[0]))];
  plat::locationclient::ParsedMessage parsed = plat::locationclient::parseMessage(name, data + 1, size - 1, true);
  if (parsed.valid && parsed.kind == plat::locationclient::ParsedMessage::Kind::kLocation &&
      (parsed.records.empty() || parsed.records.size() % plat::locationclient::kLocationRecordSize != 0)) {
    __builtin_trap();
  }
  return 0;
}
