/*
 * Turns address text into a 64-bit number and back. Colon-separated text is first normalised to a
 * plain run of lower-case digits and short hex text is zero-padded, so each text parse ends in
 * readTwelve(), which settles the length. The throwing parses report through fail(), while the
 * non-throwing one puts the message in its result. Formatting starts from the padded hex text,
 * which pairs() splits into octets.
 */
#include "geofixd/Shared/GXMacAddress.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

namespace transit {

namespace {

constexpr const char kLengthMessage[] = "mac address must contain exactly 12 characters, mac=";
constexpr const char kContainsMessage[] = "mac address contains unexpected characters, mac=";
constexpr const char kHasMessage[] = "mac address has unexpected characters, mac=";

// C-locale hex digit; bytes with the high bit set never are one, whatever
// the signedness of char.
bool isHexDigit(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Needs a character that isHexDigit() accepted; 'C' gives 'c' - 'a' + 10 = 12.
unsigned digitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>(lower(c) - 'a' + 10);
}

enum class Failure { kNone, kLength, kCharacter };

// The twelve-digit read without exceptions: on kNone `value` holds the
// number.
Failure readTwelve(std::string_view s, uint64_t& value) {
  // With the length fixed at twelve, the digits fill exactly 48 bits and the shifts below cannot
  // overflow. On either failure `value` keeps what the caller put there.
  if (s.size() != 12) return Failure::kLength;
  uint64_t v = 0;
  for (char c : s) {
    if (!isHexDigit(c)) return Failure::kCharacter;
    v = (v << 4) | digitValue(c);
  }
  value = v;
  return Failure::kNone;
}

// Normalises colon-separated octets into `digits`; false on a character
// that the rules refuse.
bool normaliseColonSeparated(std::string_view s, std::string& digits) {
  digits.clear();
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ':') {
      ++i;
      continue;
    }
    if (!isHexDigit(c)) return false;
    // Two adjacent digits form one octet and a lone digit gains a leading 0, so "abc:1" becomes
    // "ab", "0c", "01". The number of octets is not checked here; readTwelve() finds a wrong count
    // by its length.
    if (i + 1 < s.size()) {
      char next = s[i + 1];
      if (static_cast<unsigned char>(next) >= 128) return false;
      if (isHexDigit(next)) {
        digits.push_back(lower(c));
        digits.push_back(lower(next));
      } else if (next == ':') {
        digits.push_back('0');
        digits.push_back(lower(c));
      } else {
        return false;
      }
      // Steps over the second digit, or over the colon that ended a one-digit octet.
      i += 2;
    } else {
      // The last character stands alone, so there is no next one to look at.
      digits.push_back('0');
      digits.push_back(lower(c));
      ++i;
    }
  }
  return true;
}

[[noreturn]] void fail(const char* message, std::string_view s) {
  std::string text(message);
  text.append(s);
  throw std::runtime_error(text);
}

// Pairs from the left; an odd count (upper bits set) gets a leading "0".
std::string pairs(std::string hex, bool compact) {
  // 0x1001b023c045d has 13 digits; the extra 0 makes 14 and keeps hex[i + 1] in range for the last
  // pair.
  if (hex.size() % 2 != 0) hex.insert(hex.begin(), '0');
  std::string out;
  out.reserve(hex.size() + hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (i != 0) out.push_back(':');
    // Only the first digit of a pair can be dropped, so "00" still shows as "0".
    if (!compact || hex[i] != '0') out.push_back(hex[i]);
    out.push_back(hex[i + 1]);
  }
  return out;
}

}  // namespace

GXMacAddress GXMacAddress::fromBytes(std::span<const uint8_t, 6> bytes) {
  uint64_t v = 0;
  for (uint8_t b : bytes) v = (v << 8) | b;
  return GXMacAddress(v);
}

GXMacAddress GXMacAddress::fromTwelveHexDigits(std::string_view s) {
  uint64_t v = 0;
  switch (readTwelve(s, v)) {
    case Failure::kLength:
      // fail() does not return, so control cannot run on into the next case.
      fail(kLengthMessage, s);
    case Failure::kCharacter:
      fail(kContainsMessage, s);
    case Failure::kNone:
      break;
  }
  return GXMacAddress(v);
}

GXMacAddress GXMacAddress::fromHexString(std::string_view s) {
  std::string t;
  t.reserve(s.size() < 12 ? 12 : s.size());
  for (char c : s) {
    if (!isHexDigit(c)) fail(kContainsMessage, s);
    t.push_back(lower(c));
  }
  // Longer text is not cut; it goes on as it is and fails the length check.
  if (t.size() < 12) t.insert(0, 12 - t.size(), '0');
  return fromTwelveHexDigits(t);
}

GXMacAddress GXMacAddress::fromColonSeparatedString(std::string_view s) {
  std::string digits;
  if (!normaliseColonSeparated(s, digits)) fail(kHasMessage, s);
  return fromTwelveHexDigits(digits);
}

GXMacAddress::ParseResult GXMacAddress::tryFromColonSeparatedString(std::string_view s) {
  ParseResult result;
  std::string digits;
  const char* message = nullptr;
  uint64_t v = 0;
  if (!normaliseColonSeparated(s, digits)) {
    message = kHasMessage;
  } else {
    // The normalised digits are all hex, so only the length can fail.
    switch (readTwelve(digits, v)) {
      case Failure::kNone:
        break;
      case Failure::kLength:
        message = kLengthMessage;
        break;
      case Failure::kCharacter:
        message = kHasMessage;
        break;
    }
  }
  // On this path the address keeps its default value 0.
  if (message != nullptr) {
    result.error = message;
    result.error.append(s);
    return result;
  }
  result.ok = true;
  result.address = GXMacAddress(v);
  return result;
}

std::string GXMacAddress::toHexString() const {
  // A 64-bit value needs at most 16 digits and the NUL; the width 12 is a minimum and never
  // truncates.
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%012" PRIx64, value_);
  return buffer;
}

std::string GXMacAddress::toString() const { return pairs(toHexString(), false); }

std::string GXMacAddress::toCompactString() const { return pairs(toHexString(), true); }

}  // namespace transit
