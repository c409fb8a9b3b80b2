#include "platform/locale/TextFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace plat::locale {

namespace {

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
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
  if (options & kDiacritics) {
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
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
    status = U_ZERO_ERROR;
  }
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

}  // namespace plat::locale
