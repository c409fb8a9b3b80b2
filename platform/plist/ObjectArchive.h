// plat::plist object archives: object graphs as keyed archives, the form
// archived values take in the system's property lists:
//   {"$archiver": "NSKeyedArchiver", "$version": 100000,
//    "$top": {"root": UID}, "$objects": ["$null", ...]}
// where an object is a dictionary whose "$class" is the UID of a class
// description {"$classname": name, "$classes": [name, ...]} and whose other
// entries are its coded keys; strings and objects are referenced by UID
// (a dictionary {"CF$UID": n} in the value model, a UID in the encodings),
// numbers and booleans are inline, arrays are "NSArray" objects with
// "NS.objects".
//
// In the value form an object is a dictionary with "$class" naming its class
// beside its coded keys; arrays, strings, numbers, booleans and data stand
// for themselves, and an absent key is a key not coded.
//
// decodeObjectArchive is for outside bytes: beyond the property-list bounds
// it accepts only the classes of the allow-list (and "NSArray" /
// "NSMutableArray"), references inside "$objects", no reference cycle, a
// bounded depth and number of objects; anything else is an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/plist/Plist.h"

namespace plat::plist {

inline constexpr const char* kArchiveClassKey = "$class";
inline constexpr size_t kMaxArchiveDepth = 64;
inline constexpr size_t kMaxArchiveObjects = 100000;

bool encodeObjectArchive(const Value& root, Format format, std::vector<uint8_t>& out, Error* error = nullptr);
ValueRef decodeObjectArchive(const void* bytes, size_t length, const std::set<std::string>& allowedClasses,
                             Error* error = nullptr);

}  // namespace plat::plist
