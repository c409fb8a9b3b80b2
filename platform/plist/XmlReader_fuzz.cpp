// Reads arbitrary bytes as an XML property list. A refusal always carries a
// code and a message; what the reader accepts the codec's own reader (through
// decode's old path, with its bounds) accepts too, to an equal value.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/plist/Plist.h"
#include "platform/plist/XmlReader.h"

namespace {

// Deep equality in which NaN equals NaN.
bool same(const plat::Value& a, const plat::Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case plat::Kind::Dictionary: {
      if (a.size() != b.size()) return false;
      for (const auto& [key, child] : a.entries()) {
        plat::ValueRef other = b.entry(key);
        if (!other || !same(*child, *other)) return false;
      }
      return true;
    }
    case plat::Kind::Array:
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!same(*a.elements()[i], *b.elements()[i])) return false;
      return true;
    case plat::Kind::Number: {
      double x = 0, y = 0;
      if (a.isFloat() && b.isFloat() && a.numberAs(x) && b.numberAs(y) && std::isnan(x) && std::isnan(y)) return true;
      return a.equals(b);
    }
    default: return a.equals(b);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::plist::XmlReader reader;
  plat::StatusOr<plat::ValueRef> ours = reader.read(data, size);
  if (!ours.ok()) {
    if (reader.errorCode() == 0 || ours.status().message().empty()) std::abort();
    return 0;
  }
  if (!*ours) std::abort();
  plat::ValueRef codec = plat::plist::decodeXmlWithCodec(data, size);
  if (!codec || !same(**ours, *codec)) std::abort();
  return 0;
}
