#include "platform/text/AttributedString.h"

#include <algorithm>

namespace plat::text {
namespace {

bool sameAttributes(const Attributes& a, const Attributes& b) {
  if (a.size() != b.size()) return false;
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return false;
    if (ia->second == ib->second) continue;
    if (!ia->second || !ib->second || !ia->second->equals(*ib->second)) return false;
  }
  return true;
}

std::u16string utf16Of(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      n = 2;
    } else if ((c >> 4) == 14 && i + 2 < s.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      n = 3;
    } else if ((c >> 3) == 30 && i + 3 < s.size()) {
      cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
      n = 4;
    }
    i += n;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000) ? 0xFFFD : cp));
    }
  }
  return out;
}

}  // namespace

std::string toUTF8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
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

Range AttributedString::clamp(Range range) const {
  const size_t location = std::min(range.location, text_.size());
  return Range{location, std::min(range.length, text_.size() - location)};
}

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
  text_ += other.text_;
  pieces_.insert(pieces_.end(), other.pieces_.begin(), other.pieces_.end());
  merge();
}

void AttributedString::append(std::u16string_view text, const Attributes& attributes) {
  if (text.empty()) return;
  text_ += text;
  pieces_.push_back(Piece{text.size(), attributes});
  merge();
}

void AttributedString::replace(Range range, const AttributedString& with) {
  range = clamp(range);
  const size_t first = split(range.location);
  const size_t last = split(range.end());
  pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first), pieces_.begin() + static_cast<std::ptrdiff_t>(last));
  pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(first), with.pieces_.begin(), with.pieces_.end());
  text_.replace(range.location, range.length, with.text_);
  merge();
}

AttributedString AttributedString::substring(Range range) const {
  range = clamp(range);
  AttributedString copy = *this;
  const size_t first = copy.split(range.location);
  const size_t last = copy.split(range.end());
  AttributedString out;
  out.text_ = text_.substr(range.location, range.length);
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

bool AttributedString::operator==(const AttributedString& other) const {
  if (text_ != other.text_ || pieces_.size() != other.pieces_.size()) return false;
  for (size_t i = 0; i < pieces_.size(); ++i)
    if (pieces_[i].length != other.pieces_[i].length || !sameAttributes(pieces_[i].attributes, other.pieces_[i].attributes))
      return false;
  return true;
}

}  // namespace plat::text
