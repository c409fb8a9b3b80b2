/*
 * Splits an interval into whole hours, minutes and seconds and lets ICU word and join them for a
 * locale. The factory makes the ICU format once; each format call reads the unit mask and count
 * limit set at that time. Units are worked out first, then chosen, then turned into ICU measures.
 */
#include "platform/locale/DurationFormatter.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <cmath>
#include <vector>

#include "platform/value/SaturatingCast.h"

namespace plat::locale {

struct DurationFormatter::Impl {
  std::unique_ptr<icu::MeasureFormat> format;
};

DurationFormatter::DurationFormatter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DurationFormatter::~DurationFormatter() = default;

StatusOr<std::unique_ptr<DurationFormatter>> DurationFormatter::shortUnits(std::string_view localeId) {
  icu::Locale locale = localeId.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeId).c_str());
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::MeasureFormat>(locale, UMEASFMT_WIDTH_SHORT, status);
  if (U_FAILURE(status)) return Status(StatusCode::kInternal, std::string("no measure format: ") + u_errorName(status));
  return std::unique_ptr<DurationFormatter>(new DurationFormatter(std::make_unique<Impl>(Impl{std::move(format)})));
}

std::string DurationFormatter::format(double seconds) const {
  const bool negative = seconds < 0;
  // NaN shows as zero and an interval too long to count saturates: a plain
  // conversion of either is undefined.
  long long rest = saturatingCast<long long>(std::fabs(seconds));
  struct Part {
    Unit unit;
    long long size;
  };
  const Part parts[] = {{kHours, 3600}, {kMinutes, 60}, {kSeconds, 1}};
  std::vector<std::pair<Unit, long long>> values;
  // Runs from the largest unit down, passing on the remainder. A unit that is not allowed leaves
  // its share to the next: 3900 gives 1 hour and 5 minutes, but 65 minutes without hours.
  for (const Part& p : parts) {
    if (!(units_ & p.unit)) continue;
    values.emplace_back(p.unit, rest / p.size);
    rest %= p.size;
  }
  if (values.empty()) return {};
  std::vector<std::pair<Unit, long long>> shown;
  for (auto& v : values) {
    if (v.second == 0 && shown.empty()) continue;
    if (static_cast<int>(shown.size()) >= maximumUnitCount_) break;
    // A zero between two units takes no place in the limit: with all three units allowed, 3605
    // shows 1 hour and 5 seconds.
    if (v.second != 0) shown.push_back(v);
  }
  if (shown.empty()) shown.push_back({values.back().first, 0});

  UErrorCode status = U_ZERO_ERROR;
  std::vector<icu::Measure> measures;
  measures.reserve(shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    icu::MeasureUnit* unit = shown[i].first == kHours     ? icu::MeasureUnit::createHour(status)
                             : shown[i].first == kMinutes ? icu::MeasureUnit::createMinute(status)
                                                          : icu::MeasureUnit::createSecond(status);
    // The sign goes on the first unit alone and stands for the whole interval. A zero stays plain,
    // so -29 in hours and minutes has no minus.
    const long long v = (negative && i == 0) ? -shown[i].second : shown[i].second;
    // The measure takes ownership of the unit. ICU calls do nothing once status holds a failure,
    // so one check after the loop covers them.
    measures.emplace_back(icu::Formattable(static_cast<int64_t>(v)), unit, status);
  }
  if (U_FAILURE(status)) return {};
  icu::UnicodeString out;
  icu::FieldPosition pos;
  impl_->format->formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), out, pos, status);
  if (U_FAILURE(status)) return {};
  std::string s;
  out.toUTF8String(s);
  return s;
}

}  // namespace plat::locale
