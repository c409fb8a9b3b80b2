// Reads arbitrary bytes as an XML property list. A refusal always carries a
// code and a message; what the reader accepts the codec's own reader (through
// decode's old path, with its bounds) accepts too, to an equal value.
#include <cstdint>
#include <cstdlib>

#include "platform/plist/Plist.h"
#include "platform/plist/testing/SameValue.h"
#include "platform/plist/XmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::plist::XmlReader reader;
  plat::StatusOr<plat::ValueRef> ours = reader.read(data, size);
  if (!ours.ok()) {
    if (reader.errorCode() == 0 || ours.status().message().empty()) std::abort();
    return 0;
  }
  if (!*ours) std::abort();
  plat::ValueRef codec = plat::plist::decodeXmlWithCodec(data, size);
  if (!codec || !plat::plist::testing::sameValue(**ours, *codec)) std::abort();
  return 0;
}
