// plat::text::AttributedString: text with attribute runs.
//
// The text is UTF-16, and every position and length is in UTF-16 code
// units, as the system's styled-text interfaces count them. Attributes are a
// dictionary of named values (the keys below, or any of a caller's); runs
// cover the whole text, neighbours with equal attributes are merged. Ranges
// are clamped to the text. A value type: copies are independent; not
// thread-safe.
//
//   plat::text::AttributedString s(u"Title by Author", {{kFontAttributeName, plat::Value::string("Bold")}});
//   s.addAttributes({0, 5}, {{kLinkAttributeName, plat::Value::string("http://h/")}});
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/Value.h"

namespace plat::text {

// Attribute names of the styled texts the application makes.
inline constexpr const char* kFontAttributeName = "font";
inline constexpr const char* kForegroundColorAttributeName = "foregroundColor";
inline constexpr const char* kParagraphStyleAttributeName = "paragraphStyle";
inline constexpr const char* kLinkAttributeName = "link";
// Emphasis from HTML: "bold", "italic" or "bold italic".
inline constexpr const char* kEmphasisAttributeName = "emphasis";

using Attributes = Value::Dict;

// UTF-8 <-> UTF-16; bytes or surrogates that form no character become U+FFFD.
std::u16string toUTF16(std::string_view utf8);
std::string toUTF8(std::u16string_view utf16);

struct Range {
  size_t location = 0;
  size_t length = 0;
  size_t end() const { return location + length; }
};

class AttributedString {
 public:
  struct Run {
    Range range;
    Attributes attributes;
  };

  AttributedString() = default;
  explicit AttributedString(std::u16string text, Attributes attributes = {});
  static AttributedString fromUTF8(std::string_view text, Attributes attributes = {});

  const std::u16string& text() const { return text_; }
  std::string utf8() const;
  size_t length() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

  std::vector<Run> runs() const;
  // The attributes at a position and the run that holds it (empty past the end).
  Attributes attributesAt(size_t index, Range* effective = nullptr) const;

  void append(const AttributedString& other);
  void append(std::u16string_view text, const Attributes& attributes);
  // Replaces the characters (and their attributes) in the range.
  void replace(Range range, const AttributedString& with);
  AttributedString substring(Range range) const;

  void setAttributes(Range range, const Attributes& attributes);
  // Lays the attributes over those already there.
  void addAttributes(Range range, const Attributes& attributes);
  void removeAttribute(std::string_view name, Range range);

  bool operator==(const AttributedString& other) const;

 private:
  struct Piece {
    size_t length;
    Attributes attributes;
  };
  Range clamp(Range range) const;
  // Makes a run boundary at the position; answers the index of the run that starts there.
  size_t split(size_t position);
  void merge();
  // Adds a run at the end, joined to the last one when their attributes are the same.
  void appendPiece(const Piece& piece);

  std::u16string text_;
  std::vector<Piece> pieces_;
};

}  // namespace plat::text
