/*
 * Builds ICU number formats for a locale and turns numbers into UTF-8 text with them. A factory
 * hands over a formatter only once ICU has made its format. The setters then change that one
 * format in place, so a setting holds for later calls until it is set again.
 */
#include "platform/locale/NumberFormatter.h"

#include <unicode/numfmt.h>

namespace plat::locale {

struct NumberFormatter::Impl {
  std::unique_ptr<icu::NumberFormat> format;
};

NumberFormatter::NumberFormatter(std::unique_ptr<Impl> impl, std::string localeId)
    : impl_(std::move(impl)), localeId_(std::move(localeId)) {}
// Defined here, where Impl is complete; unique_ptr could not delete it from the header.
NumberFormatter::~NumberFormatter() = default;

StatusOr<std::unique_ptr<NumberFormatter>> NumberFormatter::decimal(std::string_view localeId) {
  // The view need not end in a null, so a temporary string supplies one for ICU.
  icu::Locale locale = localeId.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeId).c_str());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
  // ICU's fallback warnings do not count as failures, so a locale without data of its own can
  // still get a formatter.
  if (U_FAILURE(status) || !format)
    return Status(StatusCode::kInternal, std::string("no number formatter: ") + u_errorName(status));
  format->setGroupingUsed(true);
  // The constructor is private, out of make_unique's reach. getBaseName drops any @keywords from
  // the stored identifier.
  return std::unique_ptr<NumberFormatter>(
      new NumberFormatter(std::make_unique<Impl>(Impl{std::move(format)}), locale.getBaseName()));
}

StatusOr<std::unique_ptr<NumberFormatter>> NumberFormatter::percent(std::string_view localeId) {
  icu::Locale locale = localeId.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeId).c_str());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createPercentInstance(locale, status));
  if (U_FAILURE(status) || !format)
    return Status(StatusCode::kInternal, std::string("no percent formatter: ") + u_errorName(status));
  return std::unique_ptr<NumberFormatter>(
      new NumberFormatter(std::make_unique<Impl>(Impl{std::move(format)}), locale.getBaseName()));
}

void NumberFormatter::setMinimumIntegerDigits(int digits) { impl_->format->setMinimumIntegerDigits(digits); }
// Drops high digits: with a limit of 2, 1997 gives "97".
void NumberFormatter::setMaximumIntegerDigits(int digits) { impl_->format->setMaximumIntegerDigits(digits); }
// In percent style this counts digits after scaling: with 1, 0.125 can show as 12.5 percent.
void NumberFormatter::setMaximumFractionDigits(int digits) { impl_->format->setMaximumFractionDigits(digits); }
void NumberFormatter::setGrouping(bool on) { impl_->format->setGroupingUsed(on); }

std::string NumberFormatter::format(int64_t value) const {
  icu::UnicodeString out;
  impl_->format->format(value, out);
  std::string s;
  out.toUTF8String(s);
  return s;
}

std::string NumberFormatter::format(double value) const {
  icu::UnicodeString out;
  impl_->format->format(value, out);
  std::string s;
  out.toUTF8String(s);
  return s;
}

}  // namespace plat::locale
