// plat::plist: property-list bytes (XML and binary "bplist00") to and from
// platform values.
//
// encode() writes any value tree whose kinds have a property-list form:
// dictionary, array, string, data, number, boolean, date. Null, set, error and
// object values, anywhere in the tree, make it fail. All integer widths encode
// as plist integers; Float64 as a real; dates as dates (seconds since 2001).
// Dates keep microseconds in the binary form and whole seconds (truncated
// toward 2001) in XML, whose date form has no fraction; dates beyond 32-bit seconds, and strings or
// keys holding a NUL character, and keys that are not UTF-8, cannot be
// encoded and make encode fail. Binary goes through our own BinaryWriter, XML
// through our own XmlWriter (the codec's XML bytes, see XmlWriter.h).
//
// decode() reads either encoding, detected from the bytes: binary through our
// own BinaryReader, XML through our own XmlReader (strict; see XmlReader.h). The result is a
// fresh tree owned by the caller: every container is mutable, integers come
// back as Int64 whatever width they were written with, reals as Float64. Any
// root kind is returned; callers that need a dictionary check kind(). Input
// from files and peers is untrusted: decode bounds nesting depth, the number
// of values and the string, key and data bytes of the expanded tree (shared
// references count at every use; a binary list also expands to at most 8
// values per input byte past a floor of 4096, as writers share only leaves),
// checked before anything is built;
// refuses strings and keys that are not UTF-8, refuses unsigned integers above
// INT64_MAX, and fails cleanly on empty, truncated or garbage bytes. A string
// ends at its first NUL (a key holding one is refused), so encode can write
// what decode gives. Its work is linear in the input; an XML dictionary holds
// at most 8192 entries, as
// when the codec (whose XML reader costs their square) read them (binary ones
// have no such bound).
//
// Dates are refused, never clamped: a date that is NaN, infinite, or whose
// seconds fall outside the codec's 32-bit range (-2^31, 2^31) fails decode with
// kErrorDateRange, as it fails encode; so does an XML date at -2^31 seconds.
//
// Failures return false / nullptr and fill *error when given: domain
// "plat.plist" with one of the ErrorCode values for codec failures, domain
// "posix" with the errno for file failures.
//
// Stateless and thread-safe.
//
//   std::vector<uint8_t> bytes;
//   plat::plist::encode(*dict, plat::plist::Format::Binary, bytes);
//   plat::plist::Error err;
//   plat::ValueRef back = plat::plist::decode(bytes.data(), bytes.size(), &err);
//   if (!back || !back->is(plat::Kind::Dictionary)) { ... err.description ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/value/Value.h"

namespace plat::plist {

enum class Format { Xml, Binary };

struct Error {
  long code = 0;
  std::string domain;
  std::string description;
};

// Codes used with domain "plat.plist".
enum ErrorCode : long {
  kErrorEmpty = 1,           // no bytes
  kErrorMalformed = 2,       // not a property list in either encoding
  kErrorTooDeep = 3,         // nesting beyond kMaxDepth
  kErrorTooLarge = 4,        // more values or expanded bytes than the limits allow
  kErrorInvalidUtf8 = 5,     // a string or key is not UTF-8
  kErrorIntegerRange = 6,    // an unsigned integer above INT64_MAX
  kErrorUnsupportedKind = 7, // a value kind with no plist form (encode), or an unknown node (decode)
  kErrorEncoder = 8,         // the codec failed to produce bytes
  kErrorDateRange = 9,       // a date the codec cannot represent (NaN, infinite, beyond 32-bit seconds)
  kErrorNulInString = 10,    // a string or key holding a NUL character (encode)
};

inline constexpr size_t kMaxDepth = 256;
// Values in the expanded tree (shared references count at every use); a
// settings or cache file is far below this.
inline constexpr size_t kMaxElements = size_t{1} << 18;
// String, key and data bytes of the expanded tree: twice the largest channel
// frame, so a small payload cannot expand into a large allocation.
inline constexpr uint64_t kMaxExpandedBytes = uint64_t{32} << 20;

// Bounds of one decode; the defaults suit every file and peer payload.
struct Limits {
  size_t elements = kMaxElements;
  uint64_t expandedBytes = kMaxExpandedBytes;
};

// Fills `error` (when given) with the code and description in the domain
// "plat.plist"; answers false, for `return reportError(...)`.
bool reportError(Error* error, long code, std::string description);

bool encode(const Value& root, Format format, std::vector<uint8_t>& out, Error* error = nullptr);

// encode() in XML through the codec's own writer (the tree converted to its
// nodes first) in place of XmlWriter: the reference whose bytes and failures
// that writer is compared and measured against.
bool encodeXmlWithCodec(const Value& root, std::vector<uint8_t>& out, Error* error = nullptr);

// detected, when given, receives the encoding found (only on success).
ValueRef decode(const void* bytes, size_t length, Error* error = nullptr, Format* detected = nullptr,
                const Limits& limits = Limits{});

// decode() of an XML property list through the codec's own reader (with the
// same bounds and checks) in place of XmlReader: the reference that reader is
// compared and measured against. Binary bytes fail.
ValueRef decodeXmlWithCodec(const void* bytes, size_t length, Error* error = nullptr, const Limits& limits = Limits{});

// decode() of a binary property list through the codec's own reader (the
// bytes first checked by BinaryReader::check, the codec's nodes converted
// after): the reference BinaryReader's values and failures are compared
// against. XML bytes fail.
ValueRef decodeBinaryWithCodec(const void* bytes, size_t length, Error* error = nullptr,
                               const Limits& limits = Limits{});

// A file larger than this is refused unread (kErrorTooLarge): no property
// list within the decoder's limits comes near it.
inline constexpr size_t kMaxFileBytes = size_t{2} * kMaxExpandedBytes;

// Reads the whole file, then decodes it. A missing file fails with domain
// "posix" and code ENOENT.
ValueRef readFile(const std::string& path, Error* error = nullptr);

// readFile() of the file `relative` inside `folder`, never reached through a
// link that leads out of the folder (files::readBeneath): for folders others
// make, such as client bundles. Such a way out fails with domain "posix"
// and code EACCES.
ValueRef readFileBeneath(const std::string& folder, const std::string& relative, Error* error = nullptr);

}  // namespace plat::plist
