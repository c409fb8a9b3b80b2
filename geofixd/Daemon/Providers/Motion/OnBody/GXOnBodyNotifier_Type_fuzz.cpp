// Untrusted bytes (a client's on-body parameter dictionary, as a property
// list) through the reader, with and without a manufacturer.
#include <cstddef>
#include <cstdint>

#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier_Type.h"
#include "platform/plist/Plist.h"
#include "platform/value/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const plat::ValueRef value = plat::plist::decode(data, size);
  GXOnBodyNotifier_Type::Params::getParams(value, nullptr).log();
  GXOnBodyNotifier_Type::Params::getParams(value, "Acme").log();
  return 0;
}
