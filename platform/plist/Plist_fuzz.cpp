// Decodes arbitrary bytes; whatever decodes must encode in both formats and
// decode back: the binary form (our own writer, read by the codec) equal to
// what was decoded; the XML form (our own writer) the codec's writer's bytes,
// or its failure with the same code and message. Binary bytes also go through the codec's reader (after
// the same checks): both must give the same value bit for bit, or fail with
// the same code and message; so must reading them into a dictionary of the
// caller's.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/plist/BinaryReader.h"
#include "platform/plist/Plist.h"
#include "platform/plist/testing/SameValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::plist::Error error;
  plat::plist::Format format{};
  plat::ValueRef v = plat::plist::decode(data, size, &error, &format);
  if (size >= 8 && std::memcmp(data, "bplist00", 8) == 0) {
    plat::plist::Error codecError;
    plat::ValueRef codec = plat::plist::decodeBinaryWithCodec(data, size, &codecError);
    if (!v != !codec) std::abort();
    if (v && !plat::plist::testing::identical(*v, *codec)) std::abort();
    if (!v && (error.code != codecError.code || error.description != codecError.description)) std::abort();
    // Read into a dictionary of the caller's: the same value for a
    // dictionary root, the same failure for a fault.
    if (size <= UINT32_MAX) {
      plat::plist::Error intoError;
      plat::ValueRef into = plat::Value::dictionary();
      bool isDictionary = false;
      const bool read = plat::plist::BinaryReader::readInto(data, size, plat::plist::Limits{}, *into, isDictionary,
                                                             &intoError);
      if (read != !!v) std::abort();
      if (!read && (error.code != intoError.code || error.description != intoError.description)) std::abort();
      if (read && isDictionary != v->is(plat::Kind::Dictionary)) std::abort();
      if (read && isDictionary && !plat::plist::testing::identical(*v, *into)) std::abort();
      if (read && !isDictionary && into->size() != 0) std::abort();
    }
  }
  if (!v) {
    if (error.code == 0 || error.description.empty()) std::abort();
    return 0;
  }
  for (auto f : {plat::plist::Format::Binary, plat::plist::Format::Xml}) {
    std::vector<uint8_t> bytes;
    // Some decoded values have no encoding (a string with a NUL, a date the
    // codec cannot hold); that is reported, not a fault.
    plat::plist::Error encodeError;
    const bool encoded = plat::plist::encode(*v, f, bytes, &encodeError);
    if (f == plat::plist::Format::Xml) {
      std::vector<uint8_t> codecBytes;
      plat::plist::Error codecError;
      if (encoded != plat::plist::encodeXmlWithCodec(*v, codecBytes, &codecError)) std::abort();
      if (encoded && bytes != codecBytes) std::abort();
      if (!encoded && (encodeError.code != codecError.code || encodeError.description != codecError.description))
        std::abort();
    }
    if (!encoded) continue;
    plat::ValueRef back = plat::plist::decode(bytes.data(), bytes.size());
    if (!back) std::abort();
    if (f == plat::plist::Format::Binary && !plat::plist::testing::sameValue(*v, *back)) std::abort();
  }
  return 0;
}
