/*
 * Text helpers for UTF-8 strings: URL parts and escapes, white space, HTML, durations, byte sizes,
 * sort keys, truncation and quotes. Character tests walk the UTF-8 bytes through eachCodePoint,
 * while word and length work converts to UTF-16 first, so ranges, limits and token positions count
 * UTF-16 units, not bytes. Display texts take their patterns from RWLocalization. Durations share
 * one number formatter per thread, whose digit settings last from call to call.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/locale/NumberFormatter.h"
#include "platform/locale/TextBreaks.h"
#include "platform/objectgraph/StoreSchema.h"
#include "platform/text/Format.h"
#include "platform/value/SaturatingCast.h"
#include "platform/xml/HtmlDocument.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWHTMLEntityNames.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

// Calls f(codePoint, byteStart, byteEnd) for each character; bad bytes come
// as negative code points.
template <typename F>
void eachCodePoint(std::string_view s, F&& f) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t length = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past at least one byte even for a malformed sequence, so the loop ends on
    // bad input too.
    U8_NEXT(bytes, i, length, c);
    f(c, static_cast<size_t>(start), static_cast<size_t>(i));
  }
}

// Replaces every character matching `hit` by " "; copies only once a hit is found.
template <typename Pred>
std::string replaceWithSpace(std::string_view s, Pred hit) {
  std::string out;
  bool copying = false;
  size_t done = 0;
  eachCodePoint(s, [&](UChar32 c, size_t start, size_t end) {
    // Malformed bytes are never hits; they are copied with the run around them. For "a\nb" the hit
    // appends "a" and a space and sets done to 2, and the tail after the loop adds "b".
    if (c < 0 || !hit(c)) return;
    if (!copying) {
      out.reserve(s.size());
      copying = true;
    }
    out.append(s.substr(done, start - done));
    out.push_back(' ');
    done = end;
  });
  if (!copying) return std::string(s);
  out.append(s.substr(done));
  return out;
}

bool isNewline(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
// The tab is named by hand because Unicode classes it as a control character, not a space
// separator. The no-break space is a separator and so counts as blank.
bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::string trimWhitespaceAndNewlines(std::string_view s) {
  size_t first = s.size();
  size_t last = 0;
  eachCodePoint(s, [&](UChar32 c, size_t start, size_t end) {
    if (c >= 0 && (isBlank(c) || isNewline(c))) return;
    first = std::min(first, start);
    last = end;
  });
  // Text of blanks alone never moves first and last from their starting values, size and 0, and
  // gives an empty string. Malformed bytes count as content and are kept.
  if (first >= last) return {};
  return std::string(s.substr(first, last - first));
}

// The platform string's intValue: leading white space, a sign, digits; 0
// when none; clamped to 32 bits.
int32_t intValue(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Stops before a long digit run can overflow v. The limit is one above INT32_MAX so that
    // "-2147483648" is still read exactly; larger values are clamped below.
    if (v > static_cast<int64_t>(INT32_MAX) + 1) break;
  }
  if (negative) v = -v;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// One word or character as half-open UTF-16 offsets. For characters enclosingEnd equals end; for
// words it comes from the word breaker.
struct Token {
  size_t start;
  size_t end;
  size_t enclosingEnd;
};

std::vector<Token> tokens(const std::u16string& text, StringRWAdditions::Enumeration options) {
  std::vector<Token> out;
  if (options == StringRWAdditions::Enumeration::kByWords) {
    for (const auto& w : plat::locale::TextBreaks::words(text)) out.push_back({w.start, w.start + w.length, w.enclosingEnd});
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getDefault(), status));
  // Without a break iterator there are no tokens: counting then gives 0, and truncation falls back
  // to a cut at the unit limit.
  if (U_FAILURE(status) || !it) return out;
  // This constructor aliases the buffer instead of copying it, so text must stay alive and
  // unchanged while the iterator is used.
  icu::UnicodeString s(false, text.data(), static_cast<int32_t>(text.size()));
  it->setText(s);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
    out.push_back({static_cast<size_t>(start), static_cast<size_t>(end), static_cast<size_t>(end)});
  return out;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only for characters that pass isHexDigit. Setting bit 0x20 lowers a letter's case, so "A"
// and "a" both give 10.
int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

}  // namespace

plat::locale::NumberFormatter& StringRWAdditions::durationFormatter() {
  // Kept in the thread's own storage, made on first use.
  thread_local std::unique_ptr<plat::locale::NumberFormatter> formatter = [] {
    auto made = plat::locale::NumberFormatter::decimal();
    if (!made.ok()) made = plat::locale::NumberFormatter::decimal("en_US_POSIX");
    return made.ok() ? std::move(*made) : nullptr;
  }();
  return *formatter;
}

std::string StringRWAdditions::UUID() {
  // Every uuid from the system's random source, as the store's own: a
  // generator kept per thread, seeded once from 32 bits, repeats its stream
  // wherever two seeds meet, and the objects made by both share uuids.
  return plat::objectgraph::StoreSchema::newUuid();
}

std::optional<std::string> StringRWAdditions::URLFragmentString(std::string_view s) {
  const size_t at = s.find('#');
  if (at == std::string_view::npos) return std::nullopt;
  // The first "#" splits: "x#a#b" has the fragment "a#b". A trailing "#" gives an empty fragment,
  // which differs from no fragment at all.
  return std::string(s.substr(at + 1));
}

std::string StringRWAdditions::stringByRemovingURLFragment(std::string_view s) {
  // Without a "#" the position is npos, and substr then takes the whole string.
  return std::string(s.substr(0, s.find('#')));
}

std::string StringRWAdditions::stringByConvertingControlCharactersToSpace(std::string_view s) {
  return replaceWithSpace(s, [](UChar32 c) {
    const int8_t type = u_charType(c);
    // Tabs and line feeds are control characters and become spaces as well. Format characters
    // include the zero-width joiner, so a joined emoji comes apart into its members.
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
  });
}

std::string StringRWAdditions::stringByConvertingNewlineCharacterSetToSpace(std::string_view s) {
  // Each character is replaced by itself, so a CR LF pair becomes two spaces.
  return replaceWithSpace(s, isNewline);
}

std::string StringRWAdditions::stringWithPercentEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    // Works on bytes, so a character outside ASCII gives one escape per UTF-8 byte: "é" becomes
    // "%C3%A9". The unsigned type keeps the table index for the high half between 0 and 15.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || c == '*') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> StringRWAdditions::stringByRemovingPercentEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it stays as it is, so "100%" is unchanged. Decoded output
    // is not read again: "%2541" gives "%41". A "+" is not turned into a space.
    if (s[i] == '%' && i + 2 < s.size() + 0 && isHexDigit(s[i + 1]) && isHexDigit(s[i + 2])) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  // Checked on the whole result because one character may span several escapes: "%C3%A9" is valid
  // together, "%C3" alone gives no value.
  if (!plat::Value::isValidUtf8(out)) return std::nullopt;
  return out;
}

namespace {
// Printable ASCII, tabs and line feeds, without markup or entities: the
// parser would give the text back as it is. Anything else (other control
// bytes, bytes it may decode) is left to it.
bool isPlainText(std::string_view s) {
  for (unsigned char c : s)
    if (c == '<' || c == '&' || c > 0x7e || (c < 0x20 && c != '\t' && c != '\n')) return false;
  return true;
}
}  // namespace

std::string StringRWAdditions::stringByStrippingHTML(std::string_view s) {
  if (s.empty()) return std::string(s);
  // Most feed titles: no parse needed.
  if (isPlainText(s)) return trimWhitespaceAndNewlines(s);
  auto doc = plat::xml::HtmlDocument::parse(s);
  // A failed parse gives an empty string, not the text with its markup.
  if (!doc.ok()) return {};
  return trimWhitespaceAndNewlines((*doc)->textContent());
}

bool StringRWAdditions::containsSubstring(std::string_view s, std::string_view text) {
  // An empty text is found in every string, so the answer is then true.
  return s.find(text) != std::string_view::npos;
}

std::string StringRWAdditions::stringByTrimmingWhitespaceAndNewlines(std::string_view s) {
  return trimWhitespaceAndNewlines(s);
}

bool StringRWAdditions::isWhitespace(std::string_view s) {
  bool only = true;
  eachCodePoint(s, [&](UChar32 c, size_t, size_t) {
    // Line breaks are not blanks here, so "\n" gives false, while an empty string gives true.
    if (c < 0 || !isBlank(c)) only = false;
  });
  return only;
}

std::string StringRWAdditions::VendoraSortString(std::string_view s) {
  std::string rest = stringByRemovingInsignificantPrefix(s);
  // Leading characters that are neither letters nor digits do not sort.
  size_t from = rest.size();
  // from stays at the end until the first letter or digit is met, so a title made only of
  // punctuation gets an empty key. "The Old Barn" arrives here as "Old Barn" and sorts as "old
  // barn".
  eachCodePoint(rest, [&](UChar32 c, size_t start, size_t) {
    if (from == rest.size() && c >= 0 && u_isalnum(c)) from = start;
  });
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(rest.substr(from));
  // Case folding goes further than lower-casing: "ß" becomes "ss", so spellings that differ only
  // in this way get the same key.
  u.foldCase();
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string StringRWAdditions::stringWithDuration(double seconds) {
  // NaN (a duration not known yet) would be a plain cast's undefined behaviour.
  const int32_t d = plat::saturatingCast<int32_t>(seconds);
  const int32_t hours = d / 3600;
  const int32_t minutes = (d / 60) % 60;
  const int32_t secs = d % 60;
  auto& f = durationFormatter();
  // The formatter keeps its settings between calls, so both helpers set both limits each time;
  // without that, the two-digit cap would carry over to the leading field.
  auto loose = [&f](int32_t v) {
    f.setMinimumIntegerDigits(1);
    f.setMaximumIntegerDigits(100);
    return f.format(int64_t{v});
  };
  auto two = [&f](int32_t v) {
    f.setMinimumIntegerDigits(2);
    f.setMaximumIntegerDigits(2);
    return f.format(int64_t{v});
  };
  // Under an hour the leading field is minutes: 125 s has 2 and 05, while 3725 s takes the longer
  // pattern with 1, 02 and 05.
  if (d < 3600) {
    const std::string m = loose(minutes);
    const std::string sec = two(secs);
    return plat::text::format(RWLocalization::format("DURATION_FORMAT_MINUTES", "%@:%@"), m, sec);
  }
  const std::string h = loose(hours);
  const std::string m = two(minutes);
  const std::string sec = two(secs);
  return plat::text::format(RWLocalization::format("DURATION_FORMAT_HOURS", "%@:%@:%@"), h, m, sec);
}

double StringRWAdditions::durationWithHMSString(std::string_view text) {
  // Read from the right without splitting: this runs once per feed item.
  const size_t parts = static_cast<size_t>(std::count(text.begin(), text.end(), ':')) + 1;
  if (parts > 3) RW_LOG("Invalid duration string %@ with %lu subcomponents", text, static_cast<unsigned long>(parts));
  double total = 0;
  double unit = 1;
  std::string_view rest = text;
  // Adds seconds, minutes and hours from the right: "1:02:03" gives 3 + 120 + 3600 = 3723. Fields
  // may exceed 59, so "90:00" is 5400. With more than three fields only the last three count, and
  // a field without leading digits adds 0.
  for (size_t k = 0; k < 3; ++k, unit *= 60) {
    const size_t colon = rest.rfind(':');
    total += intValue(colon == std::string_view::npos ? rest : rest.substr(colon + 1)) * unit;
    if (colon == std::string_view::npos) break;
    rest = rest.substr(0, colon);
  }
  return total;
}

std::string StringRWAdditions::stringWithBytesize(uint64_t bytes) {
  auto formatter = plat::locale::NumberFormatter::decimal();
  float x = static_cast<float>(bytes);
  const char* key = "SIZE_BYTES_FORMAT";
  const char* builtin = "%@ bytes";
  // Each step divides by 1024 and switches the pattern: 1536 bytes becomes 1.5 with the kilobyte
  // pattern. Gigabytes are the last step, so larger sizes simply get larger numbers.
  if (x >= 1024) {
    x /= 1024;
    key = "SIZE_KILOBYTES_FORMAT";
    builtin = "%@ KB";
    if (x >= 1024) {
      x /= 1024;
      key = "SIZE_MEGABYTES_FORMAT";
      builtin = "%@ MB";
      if (x >= 1024) {
        x /= 1024;
        key = "SIZE_GIGABYTES_FORMAT";
        builtin = "%@ GB";
      }
    }
  }
  std::string number;
  if (formatter.ok()) {
    (*formatter)->setMaximumFractionDigits(1);
    number = (*formatter)->format(static_cast<double>(x));
  }
  return plat::text::format(RWLocalization::format(key, builtin), number);
}

std::map<std::string, std::string> StringRWAdditions::dictionaryByDecomposingQueryStringWithURLDecode(
    std::string_view s, bool decode) {
  std::map<std::string, std::string> out;
  for (std::string_view piece : StringRWAdditions::componentsSeparatedByCharacter(s, '&')) {
    const auto kv = StringRWAdditions::componentsSeparatedByCharacter(piece, '=');
    // Only pieces with exactly one "=" are taken: "a=1&b&c=2=3" yields just a.
    if (kv.size() != 2) continue;
    std::string key(kv[0]);
    if (decode) {
      auto decoded = stringByRemovingPercentEscapes(kv[0]);
      if (!decoded) continue;  // escapes that are not UTF-8 name no key
      key = std::move(*decoded);
    }
    // When a key is repeated, the last value wins.
    out[key] = std::string(kv[1]);
  }
  return out;
}

plat::text::Range StringRWAdditions::rangeOfSignificantSubstring(std::string_view s) {
  const std::u16string text = plat::text::toUTF16(s);
  const auto words = plat::locale::TextBreaks::words(text);
  size_t p = 0;
  if (!words.empty()) {
    p = words[0].start;
    icu::UnicodeString first(false, text.data() + words[0].start, static_cast<int32_t>(words[0].length));
    first.toLower(icu::Locale::getRoot());
    // The article is skipped only if another word follows, so a title that is just "The" keeps it.
    // "The Old Barn" gives p = 4 and the range 4, 8. Text without any word keeps p = 0, the whole
    // string.
    if ((first == u"a" || first == u"an" || first == u"the") && words.size() > 1) p = words[1].start;
  }
  return plat::text::Range{p, text.size() - p};
}

std::string StringRWAdditions::stringByRemovingInsignificantPrefix(std::string_view s) {
  const plat::text::Range r = rangeOfSignificantSubstring(s);
  const std::u16string text = plat::text::toUTF16(s);
  // Nothing to cut, so the original bytes go back without a round trip through UTF-16.
  if (r.location == 0) return std::string(s);
  return plat::text::toUTF8(std::u16string_view(text).substr(r.location, r.length));
}

uint64_t StringRWAdditions::tokenCountWithEnumerationOptions(std::string_view s, Enumeration options,
                                                            uint64_t maxTokenCount, uint64_t* outLimitLength) {
  const std::u16string text = plat::text::toUTF16(s);
  // This value stands when the text ends before the limit is reached; otherwise it is replaced by
  // the end of the token that reached it.
  if (outLimitLength) *outLimitLength = text.size();
  // A maximum of 0 acts as 1. Counting characters in "abcd" with a maximum of 2 returns 2 and a
  // limit length of 2.
  const uint64_t limit = std::max<uint64_t>(maxTokenCount, 1);
  uint64_t count = 0;
  for (const Token& t : tokens(text, options)) {
    if (++count >= limit) {
      if (outLimitLength) *outLimitLength = t.enclosingEnd;
      break;
    }
  }
  return count;
}

std::string StringRWAdditions::stringByTruncatingToLength(std::string_view s, uint64_t length, Enumeration options,
                                                         std::optional<std::string_view> truncation) {
  const std::u16string text = plat::text::toUTF16(s);
  // Text that already fits is returned without the truncation text.
  if (text.size() <= length) return std::string(s);
  const std::u16string tail = truncation ? plat::text::toUTF16(*truncation) : std::u16string();
  // This check also keeps the unsigned subtraction for room from wrapping.
  if (tail.size() > length) {
    RW_LOG("Invalid parameter not satisfying: %@", "truncationString.length <= length");
    return std::string(s);
  }
  const uint64_t room = length - tail.size();
  std::optional<size_t> cut;
  for (const Token& t : tokens(text, options)) {
    // Takes whole tokens while they fit. By words, "one two three" cut to 10 with "…" leaves room
    // for 9: "two" ends at 7, "three" at 13, so the result is "one two…".
    if (t.end > room) break;
    cut = t.end;
  }
  // Without a token that fits, the text is cut where the truncation text
  // still fits, never inside a surrogate pair.
  size_t at = cut ? *cut : static_cast<size_t>(room);
  if (!cut && at > 0 && text[at - 1] >= 0xD800 && text[at - 1] < 0xDC00) --at;
  return plat::text::toUTF8(std::u16string_view(text).substr(0, at)) + plat::text::toUTF8(tail);
}

std::string StringRWAdditions::stringByEnclosingInQuotes(std::string_view s) {
  // Outer quotation marks are removed first, so text that is already quoted does not get a second
  // pair.
  return plat::text::format(RWLocalization::format("Quoted_Text_Format", "\u201C%@\u201D"),
                            stringByRemovingEnclosingQuotations(s));
}

std::string StringRWAdditions::stringByRemovingEnclosingQuotations(std::string_view s) {
  const std::u16string set = plat::text::toUTF16(
      RWLocalization::string("Quotes_Character_Set", "\"\u201C'\u2018\u2019\u201D"));
  std::u16string text = plat::text::toUTF16(s);
  auto quote = [&set](char16_t c) { return set.find(c) != std::u16string::npos; };
  // A closing mark is removed only after an opening one, so "the dogs'" keeps its apostrophe. The
  // two need not match: any mark of the set may open or close.
  if (!text.empty() && quote(text.front())) {
    text.erase(0, 1);
    if (text.size() > 1 && quote(text.back())) text.pop_back();
  }
  return plat::text::toUTF8(text);
}

std::string StringRWAdditions::rw_uppercaseStringWithLocale(std::string_view s, std::string_view localeId) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The locale matters: under Turkish rules "i" becomes "İ". The result can also be longer than
  // the input, as "ß" becomes "SS".
  u.toUpper(localeId.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeId).c_str()));
  std::string out;
  u.toUTF8String(out);
  return out;
}

unsigned long long StringRWAdditions::unsignedLongLongValue(std::string_view s) {
  // strtoull reads up to a null byte, which a string view need not have.
  const std::string copy(s);
  errno = 0;
  // Base 0 lets the prefix choose: "0x1F" is 31 and "010" is octal 8. Text without a number gives
  // 0, and a value too large gives ULLONG_MAX.
  return std::strtoull(copy.c_str(), nullptr, 0);
}

bool StringRWAdditions::hasHTML(std::string_view s) {
  // A tag-like run: "<", one or more characters other than ">" and a line
  // feed, ">".
  for (size_t at = s.find('<'); at != std::string_view::npos; at = s.find('<', at + 1)) {
    const size_t close = s.find_first_of(">\n", at + 1);
    // "<>" does not count, as at least one character must stand between the brackets.
    if (close != std::string_view::npos && s[close] == '>' && close > at + 1) return true;
    // With no ">" or line feed left, no later "<" can be closed either.
    if (close == std::string_view::npos) break;
    // Every "<" before that line feed meets it first: go on after it, so a
    // long run of "<" is read once, not once per "<".
    if (s[close] == '\n') at = close;
  }
  // A decimal numeric reference, then a named one.
  for (size_t at = s.find('&'); at != std::string_view::npos; at = s.find('&', at + 1)) {
    if (at + 1 < s.size() && s[at + 1] == '#') {
      size_t i = at + 2;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      // Needs at least one digit and the semicolon: "&#8217;" matches, "&#;" does not.
      if (i > at + 2 && i < s.size() && s[i] == ';') return true;
    }
  }
  for (size_t at = s.find('&'); at != std::string_view::npos; at = s.find('&', at + 1)) {
    const size_t semi = s.find(';', at + 1);
    if (semi == std::string_view::npos) break;
    // With ";" at 100 and "&" at 20, at becomes 90 and the search goes on from 91, the first place
    // that leaves a name of 8 characters. As at is below semi - 9 here, the jump never goes
    // backwards.
    if (semi - at - 1 > 8) {
      // Longer than any named reference, and so is the run from every "&"
      // before the last nine characters ahead of that ";".
      at = semi - 10;
      continue;
    }
    const std::string_view name = s.substr(at + 1, semi - at - 1);
    // The binary search needs the table kept sorted by plain string comparison; an entry out of
    // place could be missed.
    if (std::binary_search(rw_html::kNamedReferences.begin(), rw_html::kNamedReferences.end(), name)) return true;
  }
  return false;
}

std::vector<std::string_view> StringRWAdditions::componentsSeparatedByCharacter(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(separator, start);
    // The parts are views into s, so its buffer must outlive them. Empty parts are kept: "a&&b"
    // split at "&" gives three, and an empty string gives one empty part.
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}
