// plat::objectgraph::TextMatch: the string operations of predicates, shared by
// the in-memory back end and the SQL back end (which registers them as SQL
// functions on each connection), so both answer alike.
//
// Folding: [c] folds case, [d] removes diacritics, in every script, through
// plat::locale::TextFolding (ICU). [l] is accepted and has no effect.
// Contains, begins-with and ends-with match whole characters: a match that
// would part a mark from its letter ("n" in "n\u0308", whose NFC has no
// single code point) is none.
//
// like(): "*" matches any run of characters, "?" one character (a UTF-8 code
// point), everything else itself; there is no escape and no SQL wildcard, so
// "%" and "_" in values are plain characters.
#pragma once

#include <string>
#include <string_view>

namespace plat::objectgraph {

struct TextMatch {
  enum Flags : unsigned { kNone = 0, kCaseInsensitive = 1, kDiacriticInsensitive = 2 };
  enum class Op { kEquals, kLike, kContains, kBeginsWith, kEndsWith };

  static std::string fold(std::string_view text, unsigned flags);
  static bool like(std::string_view pattern, std::string_view text);
  // The operation on folded operands: `text op pattern`.
  static bool match(Op op, std::string_view text, std::string_view pattern, unsigned flags);
  // The same on operands folded already.
  static bool matchFolded(Op op, std::string_view foldedText, std::string_view foldedPattern);
};

}  // namespace plat::objectgraph
