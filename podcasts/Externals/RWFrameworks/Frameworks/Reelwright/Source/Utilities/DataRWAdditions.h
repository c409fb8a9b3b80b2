// Data(RWAdditions): hexadecimal text and the SHA-1 and MD5 digests of bytes
// (OpenSSL's libcrypto underneath). Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DataRWAdditions {
 public:
  using Bytes = std::vector<uint8_t>;

  // Pairs of hexadecimal digits (either case), high digit first; an odd last
  // digit is ignored. nullopt when a pair is not hexadecimal. A missing text
  // is a broken precondition: reported, and nullopt.
  static std::optional<Bytes> rwDataFromHexString(std::optional<std::string_view> hexString);
  // Two lower-case digits a byte.
  static std::string hexString(const Bytes& bytes);
  // 40 lower-case digits; empty bytes give the digest of the empty message.
  static std::string sha1(const Bytes& bytes);
  // 32 upper-case digits; nullopt for empty bytes.
  static std::optional<std::string> md5(const Bytes& bytes);
};
