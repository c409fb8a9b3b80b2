// transit::GXMacAddress: the 48-bit hardware address of a Wi-Fi access point
// as one unsigned 64-bit value.
//
// The first octet is the most significant of the six low bytes
// (00:1b:02:3c:04:5d is 0x001b023c045d). Every parse and fromBytes() leave the
// upper 16 bits 0; the integer constructor takes its argument unchanged.
// Values compare and order by the unsigned integer, so the type serves as a
// key of ordered maps and database rows.
//
// Contract:
// - A plain value: trivially copyable, no virtual operations, no shared
//   state; every operation may run on any thread.
// - The throwing parses raise std::runtime_error with the failure text
//   followed directly by the text named in each operation's comment, and log
//   nothing. Text that comes from outside (a scan, a file, the network) goes
//   through tryFromColonSeparatedString(), which never throws, or through a
//   try/catch around the throwing forms.
// - Formatting is lower-case hex.
//
//   auto parsed = transit::GXMacAddress::tryFromColonSeparatedString(record.bssid);
//   if (!parsed.ok) { GXLOG_ERROR("%s\n", parsed.error.c_str()); return; }
//   std::string shown = parsed.address.toString();        // "00:1b:02:3c:04:5d"
//   std::string compact = parsed.address.toCompactString(); // "0:1b:2:3c:4:5d"
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace transit {

class GXMacAddress {
 public:
  // The outcome of the non-throwing parse: ok, an error text (empty on
  // success) and the address (value 0 on failure).
  struct ParseResult;

  constexpr GXMacAddress() = default;
  constexpr explicit GXMacAddress(uint64_t value) : value_(value) {}

  // Octets o0 ... o5, o0 most significant.
  static GXMacAddress fromBytes(std::span<const uint8_t, 6> bytes);

  // Exactly 12 hex digits of either case. Throws
  // "mac address must contain exactly 12 characters, mac=" + s when the
  // length is not 12 (checked first), else
  // "mac address contains unexpected characters, mac=" + s for a non-digit.
  static GXMacAddress fromTwelveHexDigits(std::string_view s);
  // Any number of hex digits of either case, padded with "0" on the left to
  // 12; the empty string is 0. Throws
  // "mac address contains unexpected characters, mac=" + s for a non-digit;
  // more than 12 digits throw the length text with the lower-cased digits.
  static GXMacAddress fromHexString(std::string_view s);
  // Octets of one or two hex digits separated by ":" (a trailing ":" is
  // ignored; twelve digits without colons are accepted as they are). Throws
  // "mac address has unexpected characters, mac=" + s, or the length text
  // with the normalised digits when they do not make 12.
  static GXMacAddress fromColonSeparatedString(std::string_view s);
  // The same rules without throwing; both error texts end in the caller's s.
  static ParseResult tryFromColonSeparatedString(std::string_view s);

  constexpr uint64_t value() const { return value_; }
  // The form bound to SQL statements as a 64-bit integer.
  constexpr uint64_t toUint64() const { return value_; }

  // Zero-padded to at least 12 digits: "001b023c045d".
  std::string toHexString() const;
  // The hex digits in pairs from the left joined by ":": "00:1b:02:3c:04:5d".
  // A value with upper bits set and an odd digit count gets one more leading
  // "0" so that every group is a pair.
  std::string toString() const;
  // As toString() with the leading "0" of each pair dropped: "0:1b:2:3c:4:5d".
  std::string toCompactString() const;

  constexpr bool operator==(const GXMacAddress& other) const { return value_ == other.value_; }
  constexpr bool operator!=(const GXMacAddress& other) const { return value_ != other.value_; }
  constexpr bool operator<(const GXMacAddress& other) const { return value_ < other.value_; }

 private:
  uint64_t value_ = 0;
};

struct GXMacAddress::ParseResult {
  bool ok = false;
  std::string error;
  GXMacAddress address;
};

}  // namespace transit
