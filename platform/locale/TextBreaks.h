// plat::locale::TextBreaks: word boundaries and base writing direction of
// UTF-16 text, over ICU's break iterator and bidi algorithm.
//
// Positions are UTF-16 code units. A word is a run the word break rules mark
// as letters, numbers, kana or ideographs: spaces and punctuation are not
// words. Each word's enclosing range runs on to the start of the next word
// (or the text's end), so it holds the separators that follow it.
// Thread-safe: each call makes its own iterator from a shared prototype.
//
//   for (auto& w : plat::locale::TextBreaks::words(u"The Daily")) ...
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace plat::locale {

class TextBreaks {
 public:
  struct Word {
    size_t start = 0;
    size_t length = 0;
    size_t enclosingEnd = 0;
  };

  static std::vector<Word> words(std::u16string_view text);
  // Whether the first run of the text's one line, in display order, runs
  // right to left or starts after the text's first character.
  static bool firstRunIsRTL(std::u16string_view text);
};

}  // namespace plat::locale
