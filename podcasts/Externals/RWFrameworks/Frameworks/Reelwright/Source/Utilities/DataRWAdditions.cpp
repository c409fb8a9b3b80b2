/*
 * Converts bytes to and from hexadecimal text and computes their SHA-1 and MD5 digests through
 * OpenSSL. Both digest methods run one helper that feeds the input in pieces, then write its raw
 * result with the same digit routine hexString uses; the table passed in decides the letter case.
 * The helper reports a library failure as an empty vector, which no real digest can be.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataRWAdditions.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

// The digest takes its input in pieces the size of a 32-bit length.
constexpr size_t kDigestPiece = 65536;

// Answers -1 for anything but a hexadecimal digit, so callers must check the sign before using the
// value.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The table must hold 16 digits. The high half of each byte comes first: 0xAB picks entries 10 and
// 11.
std::string hexDigits(const uint8_t* bytes, size_t length, const char* table) {
  std::string out(length * 2, '\0');
  for (size_t i = 0; i < length; ++i) {
    out[2 * i] = table[bytes[i] >> 4];
    out[2 * i + 1] = table[bytes[i] & 15];
  }
  return out;
}

// Lets unique_ptr free the context on every return path of digest, the failures included.
struct ContextDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The digest of the bytes, fed in pieces; empty on a library failure.
std::vector<uint8_t> digest(const EVP_MD* md, const DataRWAdditions::Bytes& bytes) {
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return {};
  for (size_t at = 0; at < bytes.size(); at += kDigestPiece) {
    // The last piece may be short: 196,625 bytes go in as three full pieces and one of 17.
    const size_t n = std::min(kDigestPiece, bytes.size() - at);
    if (EVP_DigestUpdate(ctx.get(), bytes.data() + at, n) != 1) return {};
  }
  // Large enough for any digest; length then tells how much was filled, 20 bytes for SHA-1 and 16
  // for MD5.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out, &length) != 1) return {};
  return std::vector<uint8_t>(out, out + length);
}

}  // namespace

std::optional<DataRWAdditions::Bytes> DataRWAdditions::rwDataFromHexString(std::optional<std::string_view> text) {
  if (!text) {
    RW_LOG("Invalid parameter not satisfying: %@", "hexString != nil");
    return std::nullopt;
  }
  // The division drops an odd last digit: five characters make two bytes, and the fifth is never
  // looked at, even if it is not hexadecimal.
  Bytes out(text->size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int high = hexValue((*text)[2 * i]);
    const int low = hexValue((*text)[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return out;
}

std::string DataRWAdditions::hexString(const Bytes& bytes) {
  return hexDigits(bytes.data(), bytes.size(), "0123456789abcdef");
}

std::string DataRWAdditions::sha1(const Bytes& bytes) {
  // If the library fails, the digest is empty and so is the text returned; md5 answers nullopt
  // instead.
  const std::vector<uint8_t> d = digest(EVP_sha1(), bytes);
  return hexDigits(d.data(), d.size(), "0123456789abcdef");
}

std::optional<std::string> DataRWAdditions::md5(const Bytes& bytes) {
  if (bytes.empty()) return std::nullopt;
  const std::vector<uint8_t> d = digest(EVP_md5(), bytes);
  if (d.empty()) return std::nullopt;
  return hexDigits(d.data(), d.size(), "0123456789ABCDEF");
}
