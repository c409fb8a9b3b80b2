/*
 * Holds UTF-16 text beside a list of attribute pieces that cover it end to end, so the piece
 * lengths add up to the text's length and a position is found by summing them. Edits on a range
 * share one path: clamp the range, split pieces at both ends, change the pieces between, then
 * merge equal neighbours. Appending joins only at the seam. Between calls no piece is empty and no
 * two neighbours have equal attributes, which equality and substring rely on. UTF-8 is converted
 * at the edges, with malformed input becoming U+FFFD.
 */
#include "platform/text/AttributedString.h"

#include <algorithm>

namespace plat::text {
namespace {

// Walks both maps in step, so it counts on equal keys coming up in the same order in both.
bool sameAttributes(const Attributes& a, const Attributes& b) {
  if (a.size() != b.size()) return false;
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return false;
    // The same object, or null on both sides, needs no deep comparison; null against a value is a
    // difference.
    if (ia->second == ib->second) continue;
    if (!ia->second || !ib->second || !ia->second->equals(*ib->second)) return false;
  }
  return true;
}

std::u16string utf16Of(std::string_view s) {
  std::u16string out;
  // Enough for any input: one to three bytes give one unit, four give at most two.
  out.reserve(s.size());
  auto continuation = [&](size_t at) { return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80; };
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = 1;
    uint32_t cp = c;
    uint32_t least = 0;  // the smallest code point of this length: less is an overlong form
    if (c >= 0xC0 && c < 0xE0) {
      n = 2, cp = c & 0x1Fu, least = 0x80;
    } else if (c >= 0xE0 && c < 0xF0) {
      n = 3, cp = c & 0x0Fu, least = 0x800;
    } else if (c >= 0xF0 && c < 0xF8) {
      n = 4, cp = c & 0x07u, least = 0x10000;
    } else if (c >= 0x80) {
      // A stray continuation byte, or a lead of 0xF8 and above, uses up one byte.
      cp = 0xFFFD;
    }
    // A lead byte whose sequence is cut short stands alone as U+FFFD; the
    // bytes after it are read again as characters of their own.
    for (size_t k = 1; k < n; ++k) {
      if (!continuation(i + k)) {
        n = 1, cp = 0xFFFD;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    }
    // An overlong form is consumed whole: C0 80 gives one U+FFFD, not a NUL.
    if (n > 1 && cp < least) cp = 0xFFFD;
    i += n;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      // U+1F600 leaves 0xF600 here, giving D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      // Encoded surrogates and values above U+10FFFF also become a single U+FFFD, so the result
      // never holds an unpaired surrogate.
      out.push_back(static_cast<char16_t>(cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000) ? 0xFFFD : cp));
    }
  }
  return out;
}

}  // namespace

std::string toUTF8(std::u16string_view s) {
  std::string out;
  // Only a first guess: a unit may need up to three bytes, and the string then grows.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // A high surrogate counts only with a low one right after it; any other surrogate becomes
    // U+FFFD, and the unit after it is read on its own.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string toUTF16(std::string_view s) { return utf16Of(s); }

AttributedString::AttributedString(std::u16string text, Attributes attributes) : text_(std::move(text)) {
  // Empty text gets no piece, so its attributes are dropped.
  if (!text_.empty()) pieces_.push_back(Piece{text_.size(), std::move(attributes)});
}

AttributedString AttributedString::fromUTF8(std::string_view text, Attributes attributes) {
  return AttributedString(utf16Of(text), std::move(attributes));
}

std::string AttributedString::utf8() const { return toUTF8(text_); }

std::vector<AttributedString::Run> AttributedString::runs() const {
  std::vector<Run> out;
  size_t at = 0;
  for (const Piece& p : pieces_) {
    out.push_back(Run{Range{at, p.length}, p.attributes});
    at += p.length;
  }
  return out;
}

// Since neighbours always differ, the effective range is the longest run around the index. An
// index at or past the end gives no attributes and an empty range at the end.
Attributes AttributedString::attributesAt(size_t index, Range* effective) const {
  size_t at = 0;
  for (const Piece& p : pieces_) {
    if (index < at + p.length) {
      if (effective) *effective = Range{at, p.length};
      return p.attributes;
    }
    at += p.length;
  }
  if (effective) *effective = Range{text_.size(), 0};
  return {};
}

// Subtracting the clamped location cannot wrap. With 10 units, {8, 5} becomes {8, 2} and {12, 3}
// becomes {10, 0}.
Range AttributedString::clamp(Range range) const {
  const size_t location = std::min(range.location, text_.size());
  return Range{location, std::min(range.length, text_.size() - location)};
}

// Makes a piece start at `position` and returns its index, or the piece count at the end of the
// text. With lengths 5 and 3, split(7) leaves 5, 2, 1 and returns 2. This can leave equal
// neighbours, so callers that keep the result must merge.
size_t AttributedString::split(size_t position) {
  size_t at = 0;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    if (position == at) return i;
    if (position < at + pieces_[i].length) {
      Piece tail{at + pieces_[i].length - position, pieces_[i].attributes};
      pieces_[i].length = position - at;
      pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
      return i + 1;
    }
    at += pieces_[i].length;
  }
  return pieces_.size();
}

// Rebuilds the list in one pass, dropping empty pieces and undoing cuts that turned out not to
// matter.
void AttributedString::merge() {
  std::vector<Piece> merged;
  for (Piece& p : pieces_) {
    if (p.length == 0) continue;
    if (!merged.empty() && sameAttributes(merged.back().attributes, p.attributes)) {
      merged.back().length += p.length;
    } else {
      merged.push_back(std::move(p));
    }
  }
  pieces_ = std::move(merged);
}

void AttributedString::append(const AttributedString& other) {
  // Inserting a vector's own pieces into it is undefined.
  if (&other == this) {
    const AttributedString copy = other;
    append(copy);
    return;
  }
  // Both sides are merged already: only the seam can join. Merging the
  // whole string again made a text built by appends quadratic (minutes for
  // a feed description of 60,000 alternating runs).
  text_ += other.text_;
  for (const Piece& p : other.pieces_) appendPiece(p);
}

void AttributedString::append(std::u16string_view text, const Attributes& attributes) {
  if (text.empty()) return;
  text_ += text;
  appendPiece(Piece{text.size(), attributes});
}

// Compares with the last piece only, so its cost does not grow with the number of pieces already
// held.
void AttributedString::appendPiece(const Piece& piece) {
  if (piece.length == 0) return;
  if (!pieces_.empty() && sameAttributes(pieces_.back().attributes, piece.attributes)) {
    pieces_.back().length += piece.length;
    return;
  }
  pieces_.push_back(piece);
}

void AttributedString::replace(Range range, const AttributedString& with) {
  // The splits below would change the pieces being inserted.
  if (&with == this) {
    const AttributedString copy = with;
    replace(range, copy);
    return;
  }
  range = clamp(range);
  const size_t first = split(range.location);
  // The second split cuts at or after `first`, so that index stays valid; an empty range gives the
  // same index twice.
  const size_t last = split(range.end());
  pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first), pieces_.begin() + static_cast<std::ptrdiff_t>(last));
  pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(first), with.pieces_.begin(), with.pieces_.end());
  text_.replace(range.location, range.length, with.text_);
  // The inserted pieces may match the neighbour on either side, and an empty replacement brings
  // those two together.
  merge();
}

AttributedString AttributedString::substring(Range range) const {
  range = clamp(range);
  // Splitting changes the pieces, so it is done on a copy.
  AttributedString copy = *this;
  const size_t first = copy.split(range.location);
  const size_t last = copy.split(range.end());
  AttributedString out;
  out.text_ = text_.substr(range.location, range.length);
  // No merge needed: consecutive pieces taken from a merged list already differ.
  out.pieces_.assign(copy.pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                     copy.pieces_.begin() + static_cast<std::ptrdiff_t>(last));
  return out;
}

void AttributedString::setAttributes(Range range, const Attributes& attributes) {
  range = clamp(range);
  const size_t first = split(range.location);
  const size_t last = split(range.end());
  for (size_t i = first; i < last; ++i) pieces_[i].attributes = attributes;
  merge();
}

// Keys already present in a piece take the new value; its other keys stay, unlike setAttributes,
// which replaces the whole set.
void AttributedString::addAttributes(Range range, const Attributes& attributes) {
  range = clamp(range);
  const size_t first = split(range.location);
  const size_t last = split(range.end());
  for (size_t i = first; i < last; ++i)
    for (const auto& [key, value] : attributes) pieces_[i].attributes[key] = value;
  merge();
}

void AttributedString::removeAttribute(std::string_view name, Range range) {
  range = clamp(range);
  const size_t first = split(range.location);
  const size_t last = split(range.end());
  for (size_t i = first; i < last; ++i) {
    auto it = pieces_[i].attributes.find(name);
    if (it != pieces_[i].attributes.end()) pieces_[i].attributes.erase(it);
  }
  merge();
}

// Comparing piece by piece works because equal content always has the same division into pieces,
// however it was built.
bool AttributedString::operator==(const AttributedString& other) const {
  if (text_ != other.text_ || pieces_.size() != other.pieces_.size()) return false;
  for (size_t i = 0; i < pieces_.size(); ++i)
    if (pieces_[i].length != other.pieces_[i].length || !sameAttributes(pieces_[i].attributes, other.pieces_[i].attributes))
      return false;
  return true;
}

}  // namespace plat::text
