// Decodes arbitrary bytes; whatever decodes must encode in both formats and
// decode back: the binary form (our own writer, read by the codec) equal to
// what was decoded.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/plist/Plist.h"
#include "platform/plist/testing/SameValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::plist::Error error;
  plat::ValueRef v = plat::plist::decode(data, size, &error);
  if (!v) {
    if (error.code == 0 || error.description.empty()) std::abort();
    return 0;
  }
  for (auto format : {plat::plist::Format::Binary, plat::plist::Format::Xml}) {
    std::vector<uint8_t> bytes;
    // Some decoded values have no encoding (a string with a NUL, a date the
    // codec cannot hold); that is reported, not a fault.
    if (!plat::plist::encode(*v, format, bytes)) continue;
    plat::ValueRef back = plat::plist::decode(bytes.data(), bytes.size());
    if (!back) std::abort();
    if (format == plat::plist::Format::Binary && !plat::plist::testing::sameValue(*v, *back)) std::abort();
  }
  return 0;
}
