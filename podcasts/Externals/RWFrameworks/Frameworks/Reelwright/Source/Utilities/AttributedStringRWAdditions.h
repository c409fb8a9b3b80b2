// AttributedString(RWAdditions): trimming, templates filled with styled
// snippets, and safe styled text made from outside HTML.
//
// The safe text is made by our own walk of the parsed HTML (network off, no
// entity or DTD loaded, frame and inline-frame tags removed first): it keeps
// text, paragraphs (a paragraph-style attribute and a line break between
// paragraphs), breaks, emphasis (bold, italic) and links whose URL has a
// host; it never fetches anything the HTML names (images, styles, scripts
// and their contents are dropped). Thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/text/AttributedString.h"

class AttributedStringRWAdditions {
 public:
  using CharacterSet = std::function<bool(char16_t)>;

  static plat::text::AttributedString attributedStringByTrimmingCharactersInCharacterSet(
      const plat::text::AttributedString& s, const CharacterSet& set);
  // White space, line breaks and U+FFFC.
  static plat::text::AttributedString attributedStringByTrimmingWhitespaceNewlinesAndObjectReplacementCharacters(
      const plat::text::AttributedString& s);
  // Each "%@" still in the template, first to last, becomes the next snippet
  // in the snippet attributes laid over the base ones; extra snippets are dropped.
  static plat::text::AttributedString attributedStringWithTemplateString(
      std::string_view templateText, const plat::text::Attributes& baseAttributes,
      const plat::text::Attributes& snippetAttributes, const std::vector<std::string_view>& snippets);
  static plat::text::AttributedString safeAttributedStringWithHTML(
      std::string_view html, const std::optional<plat::text::Attributes>& attributes);
};
