/*
 * Turns base64 text into bytes and back, six bits to a character, by way of one 24-bit group of
 * four characters or three bytes. Both directions handle whole groups in a loop and the one or two
 * leftover bytes after it. They share one alphabet, from which the decode table is built, so the
 * two cannot disagree.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataBase64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Real values run from 0 to 63, so 127 cannot be mistaken for one and still fits in int8_t.
constexpr int8_t kNotBase64 = 127;

// Every byte outside the alphabet maps to 127; made once, at compile time.
constexpr std::array<int8_t, 256> makeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = kNotBase64;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kDecode = makeTable();

bool skipped(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '=';
}

}  // namespace

std::optional<DataBase64::Bytes> DataBase64::dataWithBase64EncodedString(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  if (text->empty()) return Bytes();
  Bytes out;
  // An upper bound, since skipped characters produce nothing; the final resize cuts it to the
  // bytes written.
  out.resize(3 * ((text->size() + 3) / 4));
  size_t written = 0;
  uint32_t group = 0;
  int count = 0;
  for (unsigned char c : *text) {
    if (c >= 0x80) return std::nullopt;
    if (skipped(c)) continue;
    const int8_t v = kDecode[c];
    if (v == kNotBase64) return std::nullopt;
    // "YWJj" has the values 24, 22, 9 and 35, which join to 0x616263, the bytes of "abc".
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out[written++] = static_cast<uint8_t>(group >> 16);
      out[written++] = static_cast<uint8_t>(group >> 8);
      out[written++] = static_cast<uint8_t>(group);
      group = 0;
      count = 0;
    }
  }
  // One character holds only six bits, too few for a byte.
  if (count == 1) return std::nullopt;
  if (count == 2) {
    // Twelve bits hold one byte and four spare bits: "YQ" gives 0x610, and shifting by 4 leaves
    // 0x61.
    out[written++] = static_cast<uint8_t>(group >> 4);
  } else if (count == 3) {
    // Eighteen bits hold two bytes and two spare bits, hence the shifts by 10 and 2.
    out[written++] = static_cast<uint8_t>(group >> 10);
    out[written++] = static_cast<uint8_t>(group >> 2);
  }
  out.resize(written);
  return out;
}

std::string DataBase64::base64Encoding(const Bytes& bytes) {
  std::string out;
  out.reserve(4 * ((bytes.size() + 2) / 3));
  size_t i = 0;
  // Written as a sum because size() - 3 would wrap round for fewer than three bytes.
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t g = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(g >> 18) & 63];
    out += kAlphabet[(g >> 12) & 63];
    out += kAlphabet[(g >> 6) & 63];
    out += kAlphabet[g & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The byte goes to the top of the group, so the second digit's low four bits are zero: 0x61
    // gives "YQ".
    const uint32_t g = uint32_t{bytes[i]} << 16;
    out += kAlphabet[(g >> 18) & 63];
    out += kAlphabet[(g >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t g = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    out += kAlphabet[(g >> 18) & 63];
    out += kAlphabet[(g >> 12) & 63];
    out += kAlphabet[(g >> 6) & 63];
    out += '=';
  }
  return out;
}
