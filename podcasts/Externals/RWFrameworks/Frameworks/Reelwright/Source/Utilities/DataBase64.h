// Data(Base64): base64 text (RFC 4648's standard alphabet, "=" padding, no
// line breaks) to and from bytes.
//
// Decoding skips white space and "=" wherever they stand, refuses any other
// character outside the alphabet and any non-ASCII text, and turns a final
// remainder of two or three characters into one or two bytes (the leftover
// bits are dropped unchecked); a remainder of one character is refused.
// Stateless (the decode table is made once) and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DataBase64 {
 public:
  using Bytes = std::vector<uint8_t>;

  // nullopt for a missing or invalid text; empty bytes for an empty text.
  static std::optional<Bytes> dataWithBase64EncodedString(std::optional<std::string_view> text);
  // Empty text for empty bytes.
  static std::string base64Encoding(const Bytes& bytes);
};
