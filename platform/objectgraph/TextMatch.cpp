#include "platform/objectgraph/TextMatch.h"

#include <cstdint>

#include "platform/locale/TextFolding.h"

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

}  // namespace

std::string TextMatch::fold(std::string_view text, unsigned flags) {
  unsigned options = locale::TextFolding::kNone;
  if (flags & kCaseInsensitive) options |= locale::TextFolding::kCase;
  if (flags & kDiacriticInsensitive) options |= locale::TextFolding::kDiacritics;
  return locale::TextFolding::fold(text, options);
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
  return matchFolded(op, fold(text, flags), fold(pattern, flags));
}

bool TextMatch::matchFolded(Op op, std::string_view a, std::string_view b) {
  // A match of b at `at` that takes whole characters: a mark that belongs to
  // a letter in or out of the match would split it ("n" is not "n\u0308").
  auto whole = [&](size_t at) {
    using locale::TextFolding;
    return b.empty() || ((at == 0 || !TextFolding::continuesCharacter(a, at)) &&
                         !TextFolding::continuesCharacter(a, at + b.size()));
  };
  switch (op) {
    case Op::kEquals:
      return a == b;
    case Op::kLike:
      return like(b, a);
    case Op::kContains:
      for (size_t at = a.find(b); at != std::string_view::npos; at = a.find(b, at + 1))
        if (whole(at)) return true;
      return false;
    case Op::kBeginsWith:
      return a.size() >= b.size() && a.compare(0, b.size(), b) == 0 && whole(0);
    case Op::kEndsWith:
      return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0 && whole(a.size() - b.size());
  }
  return false;
}

}  // namespace plat::objectgraph
