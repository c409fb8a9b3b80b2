/*
 * Finds words by walking a clone of a shared ICU word iterator, and asks ICU's bidi algorithm how
 * the first displayed run goes. A failure in ICU shows up as an empty list or false, so callers
 * cannot tell it from text without words or left-to-right text.
 */
#include "platform/locale/TextBreaks.h"

#include <unicode/brkiter.h>
#include <unicode/ubidi.h>

#include <memory>
#include <mutex>

namespace plat::locale {
namespace {

// The default locale is read only when the prototype is made, so later changes to it have no
// effect here. After a failure the prototype stays null and the next call tries again.
std::unique_ptr<icu::BreakIterator> wordIterator() {
  // Never destroyed: a thread still breaking text at exit (a feed import
  // when the application quits) clones the prototype after the exit's
  // destructors have run.
  struct Shared {
    std::mutex mutex;
    std::unique_ptr<icu::BreakIterator> prototype;
  };
  static Shared& shared = *new Shared;
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (!shared.prototype) {
    UErrorCode status = U_ZERO_ERROR;
    shared.prototype.reset(icu::BreakIterator::createWordInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status)) shared.prototype.reset();
    if (!shared.prototype) return nullptr;
  }
  return std::unique_ptr<icu::BreakIterator>(shared.prototype->clone());
}

}  // namespace

std::vector<TextBreaks::Word> TextBreaks::words(std::u16string_view text) {
  std::vector<Word> out;
  auto it = wordIterator();
  if (!it || text.empty()) return out;
  // This constructor aliases the caller's buffer instead of copying it, so the text must stay
  // alive and unchanged while the iterator walks it.
  icu::UnicodeString s(false, text.data(), static_cast<int32_t>(text.size()));
  it->setText(s);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    const int32_t status = it->getRuleStatus();
    if (status >= UBRK_WORD_NONE && status < UBRK_WORD_NONE_LIMIT) continue;
    // The previous word's range is closed only once the next word is found. For "Hi, you" the
    // first word is pushed as {0, 2, 7}, then its end becomes 4 when "you" is pushed as {4, 3, 7}.
    if (!out.empty()) out.back().enclosingEnd = static_cast<size_t>(start);
    out.push_back(Word{static_cast<size_t>(start), static_cast<size_t>(end - start), text.size()});
  }
  return out;
}

bool TextBreaks::firstRunIsRTL(std::u16string_view text) {
  if (text.empty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  if (!bidi) return false;
  ubidi_setPara(bidi, text.data(), static_cast<int32_t>(text.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
  bool rtl = false;
  if (U_SUCCESS(status)) {
    const int32_t runs = ubidi_countRuns(bidi, &status);
    if (U_SUCCESS(status) && runs > 0) {
      int32_t logicalStart = 0;
      int32_t length = 0;
      const UBiDiDirection dir = ubidi_getVisualRun(bidi, 0, &logicalStart, &length);
      // The second test catches right-to-left text that ends in a number: with three Hebrew
      // letters, a space and "123", the leftmost run is the left-to-right number, at logical start
      // 4.
      rtl = dir == UBIDI_RTL || logicalStart != 0;
    }
  }
  ubidi_close(bidi);
  return rtl;
}

}  // namespace plat::locale
