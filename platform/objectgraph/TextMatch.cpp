#include "platform/objectgraph/TextMatch.h"

#include <cstdint>

namespace plat::objectgraph {

namespace {

// Decodes one code point at `i` (advancing it); invalid bytes count as one
// code point each, so malformed text still matches deterministically.
uint32_t nextCodePoint(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc >> 6) != 2) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += len;
  return cp;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Base letters of U+00C0..U+00FF ('\0': keep the code point).
constexpr char kLatin1Base[64 + 1] =
    "AAAAAAACEEEEIIII"  // C0..CF
    "DNOOOOO\0OUUUUY\0s"  // D0..DF
    "aaaaaaaceeeeiiii"  // E0..EF
    "dnooooo\0ouuuuy\0y";  // F0..FF

}  // namespace

std::string TextMatch::fold(std::string_view text, unsigned flags) {
  if (flags == kNone) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = nextCodePoint(text, i);
    if ((flags & kDiacriticInsensitive) && cp >= 0x300 && cp <= 0x36F) continue;
    if ((flags & kDiacriticInsensitive) && cp >= 0xC0 && cp <= 0xFF && kLatin1Base[cp - 0xC0] != '\0' && cp != 0xDF) {
      cp = static_cast<unsigned char>(kLatin1Base[cp - 0xC0]);
    }
    if (flags & kCaseInsensitive) {
      if (cp >= 'A' && cp <= 'Z') cp += 32;
      else if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) cp += 32;
    }
    appendUtf8(out, cp);
  }
  return out;
}

bool TextMatch::like(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one backtrack point (the last "*").
  size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starT = t;
      continue;
    }
    if (p < pattern.size()) {
      size_t p2 = p, t2 = t;
      uint32_t pc = nextCodePoint(pattern, p2);
      uint32_t tc = nextCodePoint(text, t2);
      if (pc == '?' || pc == tc) {
        p = p2;
        t = t2;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    nextCodePoint(text, starT);
    t = starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool TextMatch::match(Op op, std::string_view text, std::string_view pattern, unsigned flags) {
  std::string a = fold(text, flags);
  std::string b = fold(pattern, flags);
  switch (op) {
    case Op::kEquals:
      return a == b;
    case Op::kLike:
      return like(b, a);
    case Op::kContains:
      return a.find(b) != std::string::npos;
    case Op::kBeginsWith:
      return a.compare(0, b.size(), b) == 0 && a.size() >= b.size();
    case Op::kEndsWith:
      return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
  }
  return false;
}

}  // namespace plat::objectgraph
