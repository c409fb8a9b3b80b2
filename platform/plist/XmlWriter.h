// plat::plist::XmlWriter: the XML property-list encoder behind
// plist::encode(..., Format::Xml).
//
// Writes the codec's XML form byte for byte (its header, tab indentation, the
// escapes of '&', '<' and '>', base64 lines as wide as the codec makes them at
// each depth, its forms of reals and dates) straight from the value tree in
// two passes: the first checks the tree and counts its bytes, the second
// writes them into `out` sized for them. The codec's writer needs a node tree
// of its own built from ours first, which cost more than the writing (key-value
// bodies of 10,000 keys). What cannot be encoded fails exactly as
// plist::encode states (Plist.h), and `out` is then left unchanged; otherwise
// `out` holds the bytes alone.
//
//   std::vector<uint8_t> bytes;
//   plat::plist::Error error;
//   if (!plat::plist::XmlWriter::write(*root, bytes, &error)) ... error.description ...
#pragma once

#include <cstdint>
#include <vector>

#include "platform/plist/Plist.h"

namespace plat::plist {

class XmlWriter {
 public:
  static bool write(const Value& root, std::vector<uint8_t>& out, Error* error = nullptr);
};

}  // namespace plat::plist
