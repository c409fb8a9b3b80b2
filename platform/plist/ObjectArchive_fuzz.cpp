// Decodes arbitrary bytes as an object archive of class "Node"; whatever
// decodes must archive again and decode back the same (NaN as NaN).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/plist/ObjectArchive.h"
#include "platform/plist/testing/SameValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::plist::Error error;
  plat::ValueRef v = plat::plist::decodeObjectArchive(data, size, {"Node"}, &error);
  if (!v) {
    if (error.code == 0 || error.description.empty()) std::abort();
    return 0;
  }
  std::vector<uint8_t> bytes;
  // A decoded value may hold what the encoder refuses (a null, a root that is
  // a bare value); that is reported, not a fault.
  if (!plat::plist::encodeObjectArchive(*v, plat::plist::Format::Binary, bytes)) return 0;
  plat::ValueRef back = plat::plist::decodeObjectArchive(bytes.data(), bytes.size(), {"Node"});
  if (!back || !plat::plist::testing::sameValue(*back, *v)) std::abort();
  return 0;
}
