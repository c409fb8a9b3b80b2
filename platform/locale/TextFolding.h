// plat::locale::TextFolding: UTF-8 text folded for comparisons that ignore
// case or diacritics, over ICU.
//
// Case: Unicode full case folding ("Straße" and "STRASSE" fold alike, as do
// "ΣΊΣΥΦΟΣ" and "σίσυφος"). Diacritics: canonical decomposition with every
// nonspacing mark dropped ("Ça été" folds as "Ca ete"); letters that do not
// decompose ("ø", "ł") stay as they are. A folded text is in NFC, so
// precomposed and decomposed forms of one text fold alike. A run of more
// than 30 combining marks first gets a combining grapheme joiner after each
// 30 (the Stream-Safe Text Format of UAX #15), so folding stays linear in
// any text. Bytes that are not UTF-8 each become U+FFFD. ASCII text takes a path without ICU.
// Thread-safe.
//
//   TextFolding::fold("Café", TextFolding::kCase | TextFolding::kDiacritics)  // "cafe"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat::locale {

class TextFolding {
 public:
  enum Options : unsigned { kNone = 0, kCase = 1, kDiacritics = 2 };

  static std::string fold(std::string_view utf8, unsigned options);
  // Whether the code point that starts at byte `at` is a mark of the letter
  // before it (nonspacing, spacing or enclosing; not a variation selector),
  // so that a match may not begin or end there. False at or past the end,
  // and for a byte that is not UTF-8.
  static bool continuesCharacter(std::string_view utf8, size_t at);
};

}  // namespace plat::locale
