// plat::plist::XmlReader: the XML property-list decoder behind plist::decode.
//
// Reads the bytes straight into values in one pass, with no intermediate node
// tree: the codec's XML reader built one and our conversion then copied it
// into values, which was most of the time of a received payload.
//
// The bytes come from files and peers, so the reader is strict and bounded.
// It reads what property-list writers produce (the codec's, Python's and the
// platform's): an optional XML declaration, comments, processing instructions
// and a document type without an internal subset (no entity definitions, so
// nothing expands and nothing is fetched), then a <plist> element holding one
// value, or one bare value. Elements: dict (key, value pairs; a repeated key
// keeps the last value), array, key, string, data, date, integer, real, true,
// false. Text takes the five named entities, decimal and hexadecimal
// character references (of at most eight characters, as the codec reads
// them) and CDATA sections; its bytes are kept as written
// (control characters and carriage returns included, as the codec writes
// them). Integers are decimal, or hexadecimal after "0x", with an optional
// sign, within the signed 64-bit range; reals are decimal or nan/inf forms;
// dates are "YYYY-MM-DDTHH:MM:SSZ" within the 32-bit seconds plist::decode
// allows, with nothing around them; data is padded base64 with whitespace
// anywhere. Whitespace around an integer or real is ignored.
//
// Attributes are read (in double quotes) and ignored.
//
// Everything else fails with a Status naming what and the line: unknown
// elements or entities, mismatched or missing end tags, a key without a
// value, text between elements, trailing bytes, NUL bytes, a self-closing
// key, an integer with a leading zero (the codec reads it as octal),
// fractions of seconds (the codec drops them), and anything the codec would
// read as a silent zero or empty value (empty or half-numeric numbers, broken
// base64, unknown or impossible dates). What the reader accepts, the codec
// reads to equal values (the fuzz target checks it).
//
// Bounds are plist::decode's: nesting depth, number of values and string,
// key and data bytes (Limits), and at most 8192 entries per dictionary.
// errorCode() then answers the plist::ErrorCode of the failure.
//
//   plat::plist::XmlReader reader;
//   plat::StatusOr<plat::ValueRef> v = reader.read(bytes.data(), bytes.size());
//   if (!v.ok()) ... v.status().message(), reader.errorCode() ...
#pragma once

#include <cstddef>
#include <string>

#include "platform/plist/Plist.h"
#include "platform/status/StatusOr.h"

namespace plat::plist {

class XmlReader {
 public:
  explicit XmlReader(const Limits& limits = Limits{}) : limits_(limits) {}

  StatusOr<ValueRef> read(const void* bytes, size_t length);

  // The ErrorCode of the last failed read; 0 after a success.
  long errorCode() const { return errorCode_; }

  // Entries an XML dictionary may hold.
  static constexpr size_t kMaxDictionaryEntries = 8192;

 private:
  Limits limits_;
  long errorCode_ = 0;
};

}  // namespace plat::plist
