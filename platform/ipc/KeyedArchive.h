// plat::ipc keyed archives: how a message's info travels.
//
// The info of a frame is a binary property list whose root is a dictionary:
// the message's typed name/value payload. An object archived inside it is a
// dictionary with the reserved key "$class" (a string naming the object's
// class) beside the object's fields.
//
// unarchive() is for peer bytes: it decodes the property list (bounded by
// plat::plist), requires a dictionary root, and walks the tree bounding its
// depth (kMaxArchiveDepth) and value count (kMaxArchiveValues); every
// "$class" entry must be a string listed in `allowedClasses`, so a message
// admits only the classes its receiver expects (none by default). Any fault
// gives an error status with the reason.
//
// Stateless and thread-safe.
//
//   std::vector<uint8_t> bytes;
//   plat::ipc::archive(*payload, bytes);
//   auto back = plat::ipc::unarchive(bytes.data(), bytes.size(), {"GXShmData"});
//   if (!back.ok()) log(back.status().message());
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/status/Status.h"
#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::ipc {

inline constexpr const char* kArchiveClassKey = "$class";
inline constexpr size_t kMaxArchiveDepth = 32;
inline constexpr size_t kMaxArchiveValues = size_t{1} << 17;

using AllowedClasses = std::set<std::string, std::less<>>;

// Binary property list of a dictionary into `out`; an error (out unchanged)
// for other roots and for trees with kinds that have no property-list form.
Status archive(const Value& root, std::vector<uint8_t>& out);

// With `into` (an empty changeable dictionary no one else holds), the
// root's entries are read into it and it is the result, with no dictionary
// made for the root; on any fault it is left empty.
StatusOr<ValueRef> unarchive(const uint8_t* bytes, size_t length, const AllowedClasses& allowedClasses,
                             const ValueRef& into = nullptr);

}  // namespace plat::ipc
