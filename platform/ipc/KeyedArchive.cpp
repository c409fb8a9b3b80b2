#include "platform/ipc/KeyedArchive.h"

#include <cstring>

#include "platform/plist/Plist.h"

namespace plat::ipc {

namespace {

struct Walk {
  const AllowedClasses& allowed;
  size_t values = 0;
  std::string error;

  bool visit(const Value& v, size_t depth) {
    if (++values > kMaxArchiveValues) return refuse("too many values");
    if (depth > kMaxArchiveDepth) return refuse("nested too deeply");
    switch (v.kind()) {
      case Kind::Dictionary: {
        if (auto cls = v.entry(kArchiveClassKey)) {
          if (!cls->is(Kind::String)) return refuse("class name is not a string");
          if (allowed.find(cls->str()) == allowed.end()) return refuse("class " + cls->str() + " is not allowed");
        }
        for (const auto& [key, child] : v.entries())
          if (!visit(*child, depth + 1)) return false;
        return true;
      }
      case Kind::Array:
        for (const auto& child : v.elements())
          if (!visit(*child, depth + 1)) return false;
        return true;
      default:
        return true;
    }
  }

  bool refuse(std::string why) {
    error = std::move(why);
    return false;
  }
};

}  // namespace

Status archive(const Value& root, std::vector<uint8_t>& out) {
  if (!root.is(Kind::Dictionary)) return invalidArgumentError("only a dictionary can be archived");
  plist::Error e;
  std::vector<uint8_t> bytes;
  if (!plist::encode(root, plist::Format::Binary, bytes, &e)) return invalidArgumentError(e.description);
  out = std::move(bytes);
  return Status();
}

StatusOr<ValueRef> unarchive(const uint8_t* bytes, size_t length, const AllowedClasses& allowedClasses) {
  if (length == 0) return invalidArgumentError("empty archive");
  // Refused before decoding: the XML reader costs more than the binary one.
  if (length < 8 || std::memcmp(bytes, "bplist00", 8) != 0)
    return invalidArgumentError("archive is not a binary property list");
  plist::Error e;
  plist::Format format{};
  ValueRef root = plist::decode(bytes, length, &e, &format);
  if (!root) return invalidArgumentError(e.description);
  if (format != plist::Format::Binary) return invalidArgumentError("archive is not a binary property list");
  if (!root->is(Kind::Dictionary)) return invalidArgumentError("archive root is not a dictionary");
  Walk walk{allowedClasses, 0, {}};
  if (!walk.visit(*root, 1)) return invalidArgumentError(walk.error);
  return root;
}

}  // namespace plat::ipc
