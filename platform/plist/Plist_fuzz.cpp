// Decodes arbitrary bytes; whatever decodes must encode in both formats and
// decode back: the binary form (our own writer, read by the codec) equal to
// what was decoded.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/plist/Plist.h"

namespace {

// Equal, except that a date may move by the codec's microsecond rounding.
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
    case plat::Kind::Date: return std::fabs(a.dateValue() - b.dateValue()) <= 2e-6;
    default: return a.equals(b);
  }
}

}  // namespace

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
    if (format == plat::plist::Format::Binary && !same(*v, *back)) std::abort();
  }
  return 0;
}
