#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"

#include <memory>
#include <mutex>

#include "platform/locale/Calendar.h"
#include "platform/locale/DateFormatter.h"
#include "platform/text/Format.h"
#include "platform/ui/TextLayout.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

namespace {

// A template turned into the locale's pattern on first use and kept, with
// that locale, for the life of the process.
class TemplateFormatter {
 public:
  explicit TemplateFormatter(const char* skeleton) {
    auto pattern = plat::locale::DateFormatter::patternForTemplate(skeleton);
    auto made = plat::locale::DateFormatter::withPattern(pattern.ok() ? *pattern : std::string(skeleton));
    if (made.ok()) formatter_ = std::move(*made);
  }
  std::string format(double date) {
    std::lock_guard lock(mutex_);
    return formatter_ ? formatter_->format(date) : std::string();
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<plat::locale::DateFormatter> formatter_;
};

enum class Friendly { kFull, kAbbreviated, kMicro };

// The bounds of today, the weekday window and this year, for the day of `now`.
// A list asks with one `now` for every row: kept per thread while that day lasts.
struct DayBounds {
  double today = 0, tomorrow = 0, windowStart = 0, yearStart = 0, nextYear = 0;
  bool valid = false;
};

const DayBounds& boundsFor(double now) {
  thread_local DayBounds b;
  if (b.valid && now >= b.today && now < b.tomorrow) return b;
  b = DayBounds{};
  const plat::locale::Calendar cal = plat::locale::Calendar::current();
  auto today = cal.startOfDay(now);
  auto tomorrow = cal.startOfDayAddingDays(now, 1);
  // A day later than the start of today moved back 7 days: the six days before today.
  auto weekBack = today ? DateRWAdditions::dateWithDeltaDays(*today, -7) : std::nullopt;
  auto window = weekBack ? cal.startOfDayAddingDays(*weekBack, 1) : std::nullopt;
  auto f = cal.fields(now);
  auto yearStart = f ? cal.dateFrom(f->era, f->year, 1, 1, 0, 0, 0) : std::nullopt;
  auto nextYear = f ? cal.dateFrom(f->era, f->year + 1, 1, 1, 0, 0, 0) : std::nullopt;
  if (!today || !tomorrow || !window || !yearStart || !nextYear) return b;
  b = {*today, *tomorrow, *window, *yearStart, *nextYear, true};
  return b;
}

std::string friendly(double date, std::optional<double> now, Friendly kind) {
  const DayBounds& b = boundsFor(now ? *now : DateRWAdditions::now());
  if (!b.valid) return {};
  // Compared by the date itself: its day starts in a range exactly when it lies in it.
  if (date >= b.today && date < b.tomorrow) return RWLocalization::string("Today");
  if (date >= b.windowStart) return DateBWAdditions::dayOfWeekFromDate(date, kind == Friendly::kMicro);
  const bool thisYear = date >= b.yearStart && date < b.nextYear;
  switch (kind) {
    case Friendly::kFull:
      return thisYear ? DateBWAdditions::formatNoYear(date) : DateBWAdditions::formatWithYear(date);
    case Friendly::kAbbreviated:
      return thisYear ? DateBWAdditions::formatNoYearAbbrevMonth(date) : DateBWAdditions::formatWithYear(date);
    case Friendly::kMicro:
      return thisYear ? DateBWAdditions::formatNoYearAbbrevMonth(date) : DateBWAdditions::formatNoDayWithYear(date);
  }
  return {};
}

// The weekday patterns of the locale met first, per thread with the formatter they go on.
const std::string& weekdayPattern(bool abbreviated) {
  thread_local std::string full, abbrev;
  std::string& p = abbreviated ? abbrev : full;
  if (p.empty()) {
    auto pattern = plat::locale::DateFormatter::patternForTemplate(abbreviated ? "EEE" : "EEEE");
    p = pattern.ok() ? *pattern : (abbreviated ? "EEE" : "EEEE");
  }
  return p;
}

}  // namespace

std::string DateBWAdditions::formatWithYear(double date) {
  static TemplateFormatter f("MMM d, yyyy");
  return f.format(date);
}
std::string DateBWAdditions::formatNoDayWithYear(double date) {
  static TemplateFormatter f("MMM yyyy");
  return f.format(date);
}
std::string DateBWAdditions::formatNoYear(double date) {
  static TemplateFormatter f("MMMM d");
  return f.format(date);
}
std::string DateBWAdditions::formatNoYearAbbrevMonth(double date) {
  static TemplateFormatter f("MMM d");
  return f.format(date);
}
std::string DateBWAdditions::formatVerbose(double date) {
  static TemplateFormatter f("MMMM d, yyyy");
  return f.format(date);
}

std::string DateBWAdditions::verboseDisplayString(double date) {
  // The day written out, never "Today" or "Yesterday": the text is kept (in
  // the now-playing info) after the day it names has passed.
  return plat::text::format(RWLocalization::format("DATE_AT_TIME", "%@ at %@"), formatVerbose(date),
                            DateRWAdditions::shortTimeStringFromDate(date));
}

std::string DateBWAdditions::friendlyDisplayString(double date, std::optional<double> now) {
  return friendly(date, now, Friendly::kFull);
}
std::string DateBWAdditions::abbreviatedFriendlyDisplayString(double date, std::optional<double> now) {
  return friendly(date, now, Friendly::kAbbreviated);
}
std::string DateBWAdditions::microFriendlyDisplayString(double date, std::optional<double> now) {
  return friendly(date, now, Friendly::kMicro);
}

std::string DateBWAdditions::dayOfWeekFromDate(double date, bool abbreviated) {
  plat::locale::DateFormatter& f = DateRWAdditions::dateFormatter();
  const std::string& pattern = weekdayPattern(abbreviated);
  if (f.pattern() != pattern) f.setPattern(pattern);
  return f.format(date);
}

bool DateBWAdditions::isThisYear(double date, std::optional<double> now) {
  return inSameYearAs(date, now ? *now : DateRWAdditions::now());
}

bool DateBWAdditions::inSameYearAs(double date, double other) { return DateRWAdditions::isEqualToYear(date, other); }

bool DateBWAdditions::isSameDayOfWeekAs(double date, double other) {
  auto a = plat::locale::Calendar::current().fields(date);
  auto b = plat::locale::Calendar::current().fields(other);
  if (!a || !b) return false;
  auto weekday = [](const plat::locale::Calendar::Fields& f) {
    const int64_t days = DateRWAdditions::daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
    return ((days % 7) + 7) % 7;
  };
  return weekday(*a) == weekday(*b);
}

double DateBWAdditions::maxWidthForMicroFriendlyDateStringWithFont(const plat::ui::Font* font) {
  if (!font) return 0;
  plat::ui::TextLayoutOptions options;
  options.font = *font;
  plat::ui::TextLayout layout(plat::text::AttributedString::fromUTF8(RWLocalization::string("MICRO_FRIENDLY_DATE_MAX_WIDTH")), options);
  return layout.size().width;
}
