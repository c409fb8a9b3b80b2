// plat::plist::BinaryWriter: the binary property-list ("bplist00") encoder
// behind plist::encode(..., Format::Binary).
//
// Writes straight from the value tree in two passes (number the objects,
// then write them into room sized for them), so a small payload costs one
// allocation, its bytes: the codec's own writer builds a node tree and a
// 32 KiB hash table per call, which dominated encoding the channel's messages. Equal strings and keys
// are written once and shared; other values are written where they occur.
// Integers take the smallest width the format reads back unchanged (1, 2 or 4
// bytes unsigned, else 8 bytes signed), reals 8 bytes, dates 8 bytes rounded
// to the microsecond as the codec does, strings ASCII or UTF-16, and a
// dictionary holding only "CF$UID" (an archive reference) a UID; references
// and offsets as few bytes as their largest value needs. What cannot be
// encoded fails exactly as plist::encode states (Plist.h), and `out` is then
// left unchanged; otherwise `out` holds the bytes alone, written into its
// own storage (a reused buffer allocates nothing once it is large enough).
//
//   std::vector<uint8_t> bytes;
//   plat::plist::Error error;
//   if (!plat::plist::BinaryWriter::write(*root, bytes, &error)) ... error.description ...
#pragma once

#include <cstdint>
#include <vector>

#include "platform/plist/Plist.h"

namespace plat::plist {

class BinaryWriter {
 public:
  static bool write(const Value& root, std::vector<uint8_t>& out, Error* error = nullptr);
};

}  // namespace plat::plist
