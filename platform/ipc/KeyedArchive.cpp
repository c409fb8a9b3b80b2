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

bool archive(const Value& root, std::vector<uint8_t>& out, std::string* error) {
  if (!root.is(Kind::Dictionary)) {
    if (error) *error = "only a dictionary can be archived";
    return false;
  }
  plist::Error e;
  std::vector<uint8_t> bytes;
  if (!plist::encode(root, plist::Format::Binary, bytes, &e)) {
    if (error) *error = e.description;
    return false;
  }
  out = std::move(bytes);
  return true;
}

ValueRef unarchive(const uint8_t* bytes, size_t length, const AllowedClasses& allowedClasses, std::string* error) {
  if (length == 0) {
    if (error) *error = "empty archive";
    return nullptr;
  }
  // Refused before decoding: the XML reader costs more than the binary one.
  if (length < 8 || std::memcmp(bytes, "bplist00", 8) != 0) {
    if (error) *error = "archive is not a binary property list";
    return nullptr;
  }
  plist::Error e;
  plist::Format format{};
  ValueRef root = plist::decode(bytes, length, &e, &format);
  if (!root) {
    if (error) *error = e.description;
    return nullptr;
  }
  if (format != plist::Format::Binary) {
    if (error) *error = "archive is not a binary property list";
    return nullptr;
  }
  if (!root->is(Kind::Dictionary)) {
    if (error) *error = "archive root is not a dictionary";
    return nullptr;
  }
  Walk walk{allowedClasses, 0, {}};
  if (!walk.visit(*root, 1)) {
    if (error) *error = walk.error;
    return nullptr;
  }
  return root;
}

}  // namespace plat::ipc
