// plat::locale::NumberFormatter: numbers as text in a locale, over ICU.
//
// A decimal formatter with the locale's grouping; the digit limits can be
// changed between calls (a cached formatter is reconfigured, not remade).
// Not thread-safe: keep one per thread.
//
//   auto f = plat::locale::NumberFormatter::decimal();
//   (*f)->setMinimumIntegerDigits(2);
//   std::string s = (*f)->format(int64_t{5});   // "05"
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status/StatusOr.h"

namespace plat::locale {

class NumberFormatter {
 public:
  static StatusOr<std::unique_ptr<NumberFormatter>> decimal(std::string_view localeId = {});
  // The locale's percent style: a fraction as a percentage (0.5 gives "50%").
  static StatusOr<std::unique_ptr<NumberFormatter>> percent(std::string_view localeId = {});
  ~NumberFormatter();
  NumberFormatter(const NumberFormatter&) = delete;
  NumberFormatter& operator=(const NumberFormatter&) = delete;

  void setMinimumIntegerDigits(int digits);
  void setMaximumIntegerDigits(int digits);
  void setMaximumFractionDigits(int digits);
  void setGrouping(bool on);

  std::string format(int64_t value) const;
  std::string format(double value) const;
  const std::string& localeIdentifier() const { return localeId_; }

 private:
  struct Impl;
  NumberFormatter(std::unique_ptr<Impl> impl, std::string localeId);
  std::unique_ptr<Impl> impl_;
  std::string localeId_;
};

}  // namespace plat::locale
