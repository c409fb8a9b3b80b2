/*
 * Turns reference dates into text and back through one ICU format object held behind Impl. The two
 * factories build that object for a locale, give it its zone and return a finished formatter or an
 * error Status, so the other methods use the format without testing for null. Reference seconds
 * become ICU's milliseconds just before formatting, and parsing converts the other way. The
 * setters change the held object in place and so affect the calls that come after them.
 */
#include "platform/locale/DateFormatter.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "platform/locale/Locale.h"

namespace plat::locale {
namespace {

icu::Locale localeFor(std::string_view id) {
  if (id.empty()) return icu::Locale::getDefault();
  // The view need not end in a null byte, so it is copied into a string before ICU reads it as a C
  // string.
  return icu::Locale(std::string(id).c_str());
}

icu::UnicodeString ustr(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

void applyZone(icu::DateFormat& format, std::string_view zoneId) {
  if (zoneId.empty()) return;  // the default zone, from TZ (adopted before the format was made)
  // The format takes ownership of the new zone. For an identifier ICU does not know,
  // createTimeZone gives its unknown zone, which counts as GMT, rather than null.
  format.adoptTimeZone(icu::TimeZone::createTimeZone(ustr(zoneId)));
}

// Maps the public style numbers to ICU's. Relative is a flag bit added to a real style: 2 with
// relative gives kMedium | kRelative. kNone is returned before the flag can be added, as are
// numbers outside 1 to 4.
icu::DateFormat::EStyle styleFor(int style, bool relative) {
  icu::DateFormat::EStyle s = icu::DateFormat::kNone;
  switch (style) {
    case 1: s = icu::DateFormat::kShort; break;
    case 2: s = icu::DateFormat::kMedium; break;
    case 3: s = icu::DateFormat::kLong; break;
    case 4: s = icu::DateFormat::kFull; break;
    default: return icu::DateFormat::kNone;
  }
  return relative ? static_cast<icu::DateFormat::EStyle>(s | icu::DateFormat::kRelative) : s;
}

}  // namespace

struct DateFormatter::Impl {
  std::unique_ptr<icu::DateFormat> format;
};

DateFormatter::DateFormatter(std::unique_ptr<Impl> impl, std::string localeId)
    : impl_(std::move(impl)), localeId_(std::move(localeId)) {}
// Defaulted here and not in the header, because unique_ptr can delete Impl only where the type is
// complete.
DateFormatter::~DateFormatter() = default;

StatusOr<std::unique_ptr<DateFormatter>> DateFormatter::withPattern(std::string_view pattern,
                                                                     std::string_view localeId,
                                                                     std::string_view zoneId) {
  // A format takes its zone from ICU's default while it is being made, so the host zone must be in
  // place before the constructor runs.
  adoptHostTimeZone();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = localeFor(localeId);
  auto format = std::make_unique<icu::SimpleDateFormat>(ustr(pattern), locale, status);
  if (U_FAILURE(status))
    return Status(StatusCode::kInvalidArgument, std::string("date pattern not usable: ") + u_errorName(status));
  // Out-of-range fields now fail to parse instead of rolling over, as 32 January would into 1
  // February.
  format->setLenient(false);
  applyZone(*format, zoneId);
  // The constructor is private, which rules out make_unique. The base name leaves out locale
  // keywords, though the format itself was made with the full locale.
  return std::unique_ptr<DateFormatter>(new DateFormatter(std::make_unique<Impl>(Impl{std::move(format)}), locale.getBaseName()));
}

StatusOr<std::unique_ptr<DateFormatter>> DateFormatter::withStyles(int dateStyle, int timeStyle, bool relative,
                                                                    std::string_view localeId,
                                                                    std::string_view zoneId) {
  adoptHostTimeZone();
  icu::Locale locale = localeFor(localeId);
  // ICU offers the relative form for the date part only.
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
      styleFor(dateStyle, relative && dateStyle > 0), styleFor(timeStyle, false), locale));
  if (!format) return Status(StatusCode::kInternal, "no date formatter for these styles");
  // "Today" as a text of its own, not inside a sentence.
  UErrorCode status = U_ZERO_ERROR;
  format->setContext(UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
  applyZone(*format, zoneId);
  return std::unique_ptr<DateFormatter>(new DateFormatter(std::make_unique<Impl>(Impl{std::move(format)}), locale.getBaseName()));
}

// Needs no zone: the result is a pattern, not a date. The locale decides the order and form of the
// fields, so "EEEE" for de_DE comes back as "cccc".
StatusOr<std::string> DateFormatter::patternForTemplate(std::string_view skeleton, std::string_view localeId) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(localeFor(localeId), status));
  if (U_FAILURE(status)) return Status(StatusCode::kInternal, "no pattern generator for the locale");
  icu::UnicodeString best = generator->getBestPattern(ustr(skeleton), status);
  if (U_FAILURE(status)) return Status(StatusCode::kInvalidArgument, "template not usable");
  return utf8(best);
}

bool DateFormatter::setPattern(std::string_view pattern) {
  // The cast tells whether the held format works from a pattern. A relative one is of another ICU
  // class, so it is left unchanged here, and pattern() returns an empty string for it.
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(impl_->format.get());
  if (!simple) return false;
  simple->applyPattern(ustr(pattern));
  return true;
}

void DateFormatter::setListItemCapitalization() {
  UErrorCode status = U_ZERO_ERROR;
  impl_->format->setContext(UDISPCTX_CAPITALIZATION_FOR_UI_LIST_OR_MENU, status);
}

std::string DateFormatter::pattern() const {
  icu::UnicodeString out;
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(impl_->format.get())) simple->toPattern(out);
  return utf8(out);
}

std::string DateFormatter::format(double referenceSeconds) const {
  icu::UnicodeString out;
  impl_->format->format(toICUDate(referenceSeconds), out);
  return utf8(out);
}

std::optional<double> DateFormatter::parse(std::string_view text) const {
  // ICU reads a numeric field in time quadratic in its digits (seconds for
  // a 100 KB feed date of digits, under the feed parser's lock).
  if (text.size() > kLongestDateText) return std::nullopt;
  icu::UnicodeString input = ustr(text);
  icu::ParsePosition position(0);
  UDate when = impl_->format->parse(input, position);
  // The error index stays at -1 when parsing succeeds. ICU also accepts a matching prefix, so the
  // end position must reach the input's length, both in UTF-16 units; this refuses a date with
  // trailing words.
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  return fromICUDate(when);
}

}  // namespace plat::locale
