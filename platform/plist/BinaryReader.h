// plat::plist::BinaryReader: the binary property-list ("bplist00") decoder
// behind plist::decode() for binary bytes.
//
// Reads the bytes in one pass straight into values, with every bound and
// check plist::decode states (Plist.h): the trailer and offset table, each
// object's extent, references in range, no object inside itself, nesting
// depth, and the values and string, key and data bytes of the expanded tree
// (a shared object counts at every use; at most 8 values per input byte past
// a floor of 4096). What it gives equals what the codec's reader gives after
// the same checks (plist::decodeBinaryWithCodec), failures included:
// - null and fill objects, empty UTF-16 strings and UIDs above 2^32-1 are
//   refused as malformed; sets read as arrays; strings end at their first
//   NUL (the codec ends ASCII ones there, and a UTF-16 one is cut there
//   after it is read: no writer writes a NUL); 16-byte integers read their
//   low 8 bytes;
//   dictionary keys are strings without NUL, and a repeated key keeps its
//   last value;
// - of several faults, structure and bounds are reported first (in reading
//   order), then unreadable objects, then content (UTF-8, integer range;
//   the first in the order the values appear).
//
// The result is a fresh tree whose containers are mutable: an object the
// list shares gives a value of its own at each use. Stateless and
// thread-safe.
//
//   plat::plist::Error error;
//   plat::ValueRef v = plat::plist::BinaryReader::read(bytes.data(), bytes.size(), {}, &error);
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/plist/Plist.h"

namespace plat::plist {

class BinaryReader {
 public:
  // `bytes` start with the binary magic; `length` fits in 32 bits.
  static ValueRef read(const uint8_t* bytes, size_t length, const Limits& limits, Error* error = nullptr);
  // read() of a list whose root is a dictionary (or a UID, which reads as
  // one) into `dictionary` (empty and changeable), making no container for
  // a dictionary root: true with
  // rootIsDictionary when so; true without it (dictionary untouched) for
  // another root, which the caller refuses; false with the error as read()
  // gives it, the dictionary then holding whatever entries were read.
  static bool readInto(const uint8_t* bytes, size_t length, const Limits& limits, Value& dictionary,
                       bool& rootIsDictionary, Error* error = nullptr);
  // The structure and bound checks of read() alone, building nothing: what
  // the codec's reader needs before it is given untrusted bytes (it trusts
  // extents and references, and recurses without bound).
  static bool check(const uint8_t* bytes, size_t length, const Limits& limits, Error* error = nullptr);
};

}  // namespace plat::plist
