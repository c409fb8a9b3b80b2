/*
 * Turns a dictionary into binary property list bytes, and turns received bytes back into a tree
 * that is handed out only after it has been checked. Decoding goes either straight into the
 * caller's dictionary or into a newly made root, and both routes end in the same walk over the
 * finished tree. The walk stops at its first refusal, whose message becomes the text of the
 * returned error.
 */
#include "platform/ipc/KeyedArchive.h"

#include <cstring>
#include <limits>

#include "platform/plist/BinaryReader.h"
#include "platform/plist/Plist.h"

namespace plat::ipc {

namespace {

// The value count runs across the whole tree, while depth is passed down the recursion. Each tree
// needs a fresh Walk, since nothing resets the count.
struct Walk {
  const AllowedClasses& allowed;
  size_t values = 0;
  std::string error;

  bool visit(const Value& v, size_t depth) {
    // The root is value 1 at depth 1, so a tree of exactly 131072 values passes, and a value at
    // depth 33 is refused before its children are looked at.
    if (++values > kMaxArchiveValues) return refuse("too many values");
    if (depth > kMaxArchiveDepth) return refuse("nested too deeply");
    switch (v.kind()) {
      case Kind::Dictionary: {
        // The class is checked before any field, read in place (no
        // reference taken).
        const Value::Dict& entries = v.entries();
        if (auto it = entries.find(std::string_view(kArchiveClassKey)); it != entries.end()) {
          const Value& cls = *it->second;
          if (!cls.is(Kind::String)) return refuse("class name is not a string");
          if (allowed.find(cls.str()) == allowed.end()) return refuse("class " + cls.str() + " is not allowed");
        }
        for (const auto& [key, child] : entries)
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

void clearEntries(Value& dictionary) {
  // Keys are copied first because removing entries while iterating over them could invalidate the
  // iteration.
  std::vector<std::string> keys;
  for (const auto& entry : dictionary.entries()) keys.push_back(entry.first);
  for (const auto& key : keys) dictionary.removeEntry(key);
}

}  // namespace

Status archive(const Value& root, std::vector<uint8_t>& out) {
  if (!root.is(Kind::Dictionary)) return invalidArgumentError("only a dictionary can be archived");
  plist::Error e;
  // The binary writer leaves `out` as it was when it fails, and writes
  // into its storage when it does not.
  if (!plist::encode(root, plist::Format::Binary, out, &e)) return invalidArgumentError(e.description);
  return Status();
}

StatusOr<ValueRef> unarchive(const uint8_t* bytes, size_t length, const AllowedClasses& allowedClasses,
                             const ValueRef& into) {
  if (length == 0) return invalidArgumentError("empty archive");
  // Refused before decoding: the XML reader costs more than the binary one.
  if (length < 8 || std::memcmp(bytes, "bplist00", 8) != 0)
    return invalidArgumentError("archive is not a binary property list");
  plist::Error e;
  ValueRef root;
  if (into && length <= std::numeric_limits<uint32_t>::max()) {
    bool isDictionary = false;
    if (!plist::BinaryReader::readInto(bytes, length, plist::Limits{}, *into, isDictionary, &e)) {
      clearEntries(*into);
      return invalidArgumentError(e.description);
    }
    if (!isDictionary) return invalidArgumentError("archive root is not a dictionary");
    root = into;
  } else {
    plist::Format format{};
    root = plist::decode(bytes, length, &e, &format);
    if (!root) return invalidArgumentError(e.description);
    if (format != plist::Format::Binary) return invalidArgumentError("archive is not a binary property list");
    if (!root->is(Kind::Dictionary)) return invalidArgumentError("archive root is not a dictionary");
  }
  Walk walk{allowedClasses, 0, {}};
  if (!walk.visit(*root, 1)) {
    // The refused entries are already in the caller's dictionary, so they are taken out again; a
    // root made by decode needs no such step.
    if (root == into) clearEntries(*into);
    return invalidArgumentError(walk.error);
  }
  return root;
}

}  // namespace plat::ipc
