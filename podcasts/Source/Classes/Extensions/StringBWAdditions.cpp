/*
 * Cleans feed text and puts durations into words. Word splitting and title cleaning go through
 * UTF-16, which the word offsets count in, while newline joining cuts byte slices from the UTF-8
 * input. HTML stripping joins the source's lines before it writes newlines for tags. Both duration
 * functions drop the fraction and clamp before the integer arithmetic; the short one shares a
 * formatter under a mutex, and title cleaning keeps its prefix words per thread.
 */
#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "platform/locale/DurationFormatter.h"
#include "platform/locale/Locale.h"
#include "platform/locale/TextBreaks.h"
#include "platform/locale/TextFolding.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"

namespace {

// CR and LF count separately, so a CR LF pair leaves an empty piece between them when text is cut.
bool isNewline(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
// The space separators include the no-break space but no newline.
bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

bool isTitleSeparator(char16_t c) {
  switch (c) {
    case u' ': case u'\n': case u'\t': case u',': case u';': case u':': case u'\uFF1A': case u'\u2013':
    case u'\u2014': case u'-': case u')':
      return true;
    default:
      return false;
  }
}

// Equal ignoring case, also when one side writes an accent as a combining
// mark and the other precomposed (a feed made on one system, its episodes on
// another). Folded as the store's [c] comparisons fold, which stays linear in
// a feed's long run of marks where ICU's own comparison took its square.
bool sameWordIgnoringCase(std::u16string_view a, std::u16string_view b) {
  using plat::locale::TextFolding;
  return TextFolding::fold(plat::text::toUTF8(a), TextFolding::kCase) ==
         TextFolding::fold(plat::text::toUTF8(b), TextFolding::kCase);
}

// Needs a non-empty view, as U8_NEXT reads a byte before it looks at the length. Malformed UTF-8
// gives a negative value, which callers test for.
UChar32 firstChar(std::string_view s) {
  int32_t i = 0;
  UChar32 c = -1;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  return c;
}

UChar32 lastChar(std::string_view s) {
  int32_t i = static_cast<int32_t>(s.size());
  UChar32 c = -1;
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, i, c);
  return c;
}

// Returns a view into the same bytes, so a caller can tell from the pointers how much went at the
// front.
std::string_view trimBlank(std::string_view s) {
  while (!s.empty()) {
    const UChar32 c = firstChar(s);
    if (c < 0 || !isBlank(c)) break;
    s.remove_prefix(static_cast<size_t>(U8_LENGTH(c)));
  }
  while (!s.empty()) {
    const UChar32 c = lastChar(s);
    if (c < 0 || !isBlank(c)) break;
    s.remove_suffix(static_cast<size_t>(U8_LENGTH(c)));
  }
  return s;
}

std::string number(int64_t v) { return RWAccessibilityLocalizedNumber(v); }

template <typename... Args>
std::string localized(std::string_view builtin, const Args&... args) {
  return plat::text::format(RWLocalization::format(builtin), args...);
}

}  // namespace

std::vector<std::string> StringBWAdditions::words(std::string_view s) {
  const std::u16string text = plat::text::toUTF16(s);
  std::vector<std::string> out;
  for (const auto& w : plat::locale::TextBreaks::words(text))
    out.push_back(plat::text::toUTF8(std::u16string_view(text).substr(w.start, w.length)));
  return out;
}

// Folds case fully on both sides but does not normalise accents. ICU finds an empty `other`
// nowhere, so that answers false.
bool StringBWAdditions::containsStringInsensitive(std::string_view s, std::string_view other) {
  icu::UnicodeString a = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu::UnicodeString b = icu::UnicodeString::fromUTF8(icu::StringPiece(other.data(), static_cast<int32_t>(other.size())));
  a.foldCase();
  b.foldCase();
  return a.indexOf(b) >= 0;
}

// Walks the title's words beside the prefix's. Each match moves lastEnd on; the first word that
// differs, or that follows the whole prefix, ends the walk, and the rest is returned without
// leading separators. For "Show Name: Episode 12" and "show name", lastEnd is 9, the colon and
// space are skipped, and "Episode 12" is left.
std::string StringBWAdditions::cleanedTitleStringWithPrefix(std::string_view title,
                                                            std::optional<std::string_view> prefix) {
  const std::u16string t = plat::text::toUTF16(title);
  if (!prefix) return std::string(title);
  // An import cleans every title of a feed with one podcast title: its
  // words are kept for the next call on this thread.
  thread_local std::u16string p;
  thread_local std::vector<plat::locale::TextBreaks::Word> prefixWords;
  // The words are offsets into p, so both must change together. The empty test makes the first
  // call on a thread fill them.
  if (std::u16string next = plat::text::toUTF16(*prefix); next != p || prefixWords.empty()) {
    p = std::move(next);
    prefixWords = plat::locale::TextBreaks::words(p);
  }
  if (p.size() >= t.size()) return std::string(title);
  size_t i = 0;
  size_t lastEnd = 0;
  for (const auto& w : plat::locale::TextBreaks::words(t)) {
    if (i < prefixWords.size() &&
        sameWordIgnoringCase(std::u16string_view(t).substr(w.start, w.length),
                             std::u16string_view(p).substr(prefixWords[i].start, prefixWords[i].length))) {
      lastEnd = w.start + w.length;
      ++i;
      continue;
    }
    size_t from = lastEnd;
    while (from < t.size() && isTitleSeparator(t[from])) ++from;
    return plat::text::toUTF8(std::u16string_view(t).substr(from));
  }
  // Reached when no word is left over: cutting "Show Name!!!" would leave only "!!!".
  return std::string(title);
}

std::string StringBWAdditions::stringByRemovingNewlineCharacters(std::string_view s) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  int32_t i = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  while (i < n) {
    const int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, n, c);
    // Malformed bytes stay in their piece. `at` is where the newline starts and i is just past it,
    // so one of several bytes is dropped whole.
    if (c >= 0 && isNewline(c)) {
      pieces.push_back(s.substr(start, static_cast<size_t>(at) - start));
      start = static_cast<size_t>(i);
    }
  }
  if (pieces.empty()) return std::string(s);
  pieces.push_back(s.substr(start));
  std::string result(pieces[0]);
  for (size_t k = 1; k < pieces.size(); ++k) {
    std::string_view piece = pieces[k];
    // Skipping empty pieces makes a run of newlines count as one seam.
    if (piece.empty()) continue;
    if (result.empty()) {
      result = std::string(piece);
      continue;
    }
    const UChar32 last = lastChar(result);
    const UChar32 first = firstChar(piece);
    const bool a = last >= 0 && isBlank(last);
    const bool b = first >= 0 && isBlank(first);
    if (a && b) {
      // Trimmed in place: rebuilding the text at each such seam made a long
      // description of indented lines quadratic.
      const std::string_view kept = trimBlank(result);
      // Taken before result changes, because `kept` views its bytes. The tail is cut before the
      // head, as erasing the head first would shift the end that from + kept.size() marks.
      const size_t from = static_cast<size_t>(kept.data() - result.data());
      result.resize(from + kept.size());
      result.erase(0, from);
      result += ' ';
      result += trimBlank(piece);
    } else if (a || b) {
      // The one blank already there does the joining, so a no-break space stays as it is.
      result += piece;
    } else {
      result += " ";
      result += piece;
    }
  }
  return result;
}

std::string StringBWAdditions::stringBySmartlyStrippingHTML(std::string_view s) {
  std::string text = stringByRemovingNewlineCharacters(s);
  // The match is exact: "a<BR>b" gets no newline and ends as "ab". <br> and <p> stay in the text
  // for the stripper to remove.
  text = plat::text::replacingOccurrences(text, "<br>", "\n<br>");
  text = plat::text::replacingOccurrences(text, "<br/>", "\n");
  text = plat::text::replacingOccurrences(text, "<p>", "\n\n<p>");
  return StringRWAdditions::stringByStrippingHTML(text);
}

std::string StringBWAdditions::prettyStringWithDuration(double seconds) {
  // NaN and infinities count as 0, and the clamp keeps the conversion in range, since it is
  // undefined for a double that int64_t can't hold.
  const int64_t d = static_cast<int64_t>(std::isfinite(seconds) ? std::trunc(std::clamp(seconds, -9e15, 9e15)) : 0);
  const int64_t h = d / 3600;
  const int64_t m = (d / 60) % 60;
  const int64_t s = d % 60;
  // From an hour up, seconds are dropped, not rounded: 7199 gives "1 hour 59 min".
  if (d >= 7200 && m == 1) return localized("%@ hours 1 min", number(h));
  if (d >= 7200) return localized("%@ hours %@ min", number(h), number(m));
  if (d >= 3600 && d <= 7199 && m == 1) return RWLocalization::string("1 hour 1 min");
  if (d >= 3600 && d <= 7199) return localized("%@ hour %@ min", number(h), number(m));
  if (m <= 0 && s == 1) return RWLocalization::string("1 second");
  if (m <= 0) return localized("%@ seconds", number(s));
  if (m == 1 && s <= 0) return RWLocalization::string("1 min");
  if (m == 1 && s == 1) return RWLocalization::string("1 min 1 sec");
  // From ten minutes, seconds round to the nearest minute: 630 is 10 min 30 s and gives "11
  // minutes". Whole minutes below ten also end here, so 120 gives "2 minutes".
  if (m > 9 || s <= 0) return localized("%@ minutes", number(m + (s > 29 ? 1 : 0)));
  if (m == 1) return localized("1 min %@ sec", number(s));
  return localized("%@ min %@ sec", number(m), number(s));
}

std::optional<std::string> StringBWAdditions::prettyShortStringWithDuration(double seconds,
                                                                            bool includeTimeRemainingPhrase) {
  struct Shared {
    std::mutex mutex;
    std::unique_ptr<plat::locale::DurationFormatter> formatter;
    bool english = false;
  };
  // Built on the first call and never destroyed, so the language is read only once. If the
  // formatter can't be made it stays null, and the check under the lock answers nullopt.
  static Shared* shared = [] {
    auto* made = new Shared;
    if (auto f = plat::locale::DurationFormatter::shortUnits(); f.ok()) made->formatter = std::move(*f);
    const auto languages = plat::locale::preferredLanguages();
    made->english = !languages.empty() && languages[0].rfind("en", 0) == 0;
    return made;
  }();
  const int64_t d = static_cast<int64_t>(std::isfinite(seconds) ? std::trunc(std::clamp(seconds, -9e15, 9e15)) : 0);
  const int64_t m = (d / 60) % 60;
  const int64_t s = d % 60;
  int64_t value = d;
  int64_t r = s;
  int64_t mRounded = m;
  // Rounds up to the next minute: 3599 has s = 59, so value = 3599 - 59 + 60 = 3600, shown as "1
  // hr".
  if (s >= 30) {
    value = d - s + 60;
    r = 0;
    mRounded = m + 1;
  }
  unsigned units = plat::locale::DurationFormatter::kHours | plat::locale::DurationFormatter::kMinutes;
  // Seconds appear only when there is no minute or hour to show. The range test is needed because
  // mRounded is also 0 at a whole hour such as 3600.
  if (d > -3600 && d < 3600 && mRounded == 0) {
    units |= plat::locale::DurationFormatter::kSeconds;
    if (r < 1) return std::nullopt;
  }
  std::string text;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (!shared->formatter) return std::nullopt;
    // The units are state of the shared formatter, so setting them and formatting must stay under
    // one lock, or another thread's units could apply to this value.
    shared->formatter->setAllowedUnits(units);
    shared->formatter->setMaximumUnitCount(2);
    text = shared->formatter->format(static_cast<double>(value));
  }
  if (includeTimeRemainingPhrase) text = localized("%@ remaining", text);
  if (shared->english) text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  return text;
}
