#include "platform/locale/TextFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace plat::locale {

namespace {

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// ICU orders a run of combining marks by insertion, so a run whose marks
// alternate between two combining classes costs the square of its length to
// normalize: a feed's description of 160 KB of such marks took over a second
// for each fold, and a search folds every row it looks at. Text in the
// Stream-Safe Text Format (UAX #15: a combining grapheme joiner, U+034F, a
// starter, after each 30 non-starters in a row) normalizes in linear time. No
// text of any language has such a run, so only made-up text changes.
constexpr int32_t kMaxNonStarters = 30;

void makeStreamSafe(icu::UnicodeString& text, const icu::Normalizer2& nfd) {
  icu::UnicodeString out;
  bool copying = false;
  int32_t done = 0;
  int32_t run = 0;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    if (c < 0x300 || nfd.hasBoundaryBefore(c)) {
      // A starter; a precomposed one may end in marks that its decomposition
      // adds to the run after it.
      run = c < 0x300 || nfd.hasBoundaryAfter(c) ? 0 : 1;
    } else if (++run > kMaxNonStarters) {
      copying = true;
      out.append(text, done, i - done);
      out.append(static_cast<UChar>(0x034F));
      done = i;
      run = 1;
    }
    i += U16_LENGTH(c);
  }
  if (!copying) return;
  out.append(text, done, text.length() - done);
  text = std::move(out);
}

}  // namespace

std::string TextFolding::fold(std::string_view utf8, unsigned options) {
  if ((options & (kCase | kDiacritics)) == 0) return std::string(utf8);
  if (isAscii(utf8)) {
    // ASCII has no marks, and its full case folding is its lower case.
    std::string out(utf8);
    if (options & kCase)
      for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_SUCCESS(status)) {
    makeStreamSafe(text, *nfd);
    if (options & kDiacritics) {
      icu::UnicodeString decomposed = nfd->normalize(text, status);
      if (U_SUCCESS(status)) {
        icu::UnicodeString kept;
        for (int32_t i = 0; i < decomposed.length();) {
          UChar32 c = decomposed.char32At(i);
          if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
          i += U16_LENGTH(c);
        }
        text = std::move(kept);
      }
    }
  }
  status = U_ZERO_ERROR;
  if (options & kCase) text.foldCase(U_FOLD_CASE_DEFAULT);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_SUCCESS(status)) text = std::move(composed);
  }
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool TextFolding::continuesCharacter(std::string_view utf8, size_t at) {
  if (at >= utf8.size() || static_cast<unsigned char>(utf8[at]) < 0x80) return false;
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(utf8.data(), i, static_cast<int32_t>(utf8.size()), c);
  if (c < 0) return false;
  // A variation selector only picks a glyph: the character stays the one before it.
  int8_t type = u_charType(c);
  return (type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK) &&
         !u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR);
}

}  // namespace plat::locale
