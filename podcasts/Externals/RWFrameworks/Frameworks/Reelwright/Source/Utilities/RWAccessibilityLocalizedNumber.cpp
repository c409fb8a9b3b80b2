/*
 * Turns numbers into locale text through two formatters, each made on a thread's first use and
 * kept for that thread. No lock is needed because threads share no formatter, and switching
 * grouping off in one leaves the other as it was. Without a formatter the text comes from
 * std::to_string.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"

#include <memory>

#include "platform/locale/NumberFormatter.h"

namespace {

// The thread's "RWThreadLocalLocalizedNumberFormatter".
plat::locale::NumberFormatter* formatter() {
  // Runs once per thread. A failure is kept as null too, so that thread uses the fallback from
  // then on.
  thread_local std::unique_ptr<plat::locale::NumberFormatter> made = [] {
    auto f = plat::locale::NumberFormatter::decimal();
    return f.ok() ? std::move(*f) : nullptr;
  }();
  return made.get();
}

// The thread's "RWThreadLocalLocalizedNumberFormatterWithoutGrouping".
plat::locale::NumberFormatter* formatterWithoutGrouping() {
  thread_local std::unique_ptr<plat::locale::NumberFormatter> made = [] {
    auto f = plat::locale::NumberFormatter::decimal();
    if (!f.ok()) return std::unique_ptr<plat::locale::NumberFormatter>();
    (*f)->setGrouping(false);
    return std::move(*f);
  }();
  return made.get();
}

}  // namespace

std::string RWAccessibilityLocalizedNumber(int64_t number) {
  auto* f = formatter();
  return f ? f->format(number) : std::to_string(number);
}

std::string RWAccessibilityLocalizedNumber(double number) {
  auto* f = formatter();
  // The fallback prints six decimals: 1.5 becomes "1.500000".
  return f ? f->format(number) : std::to_string(number);
}

std::string RWAccessibilityLocalizedNumberWithoutGroupingSeparator(int64_t number) {
  auto* f = formatterWithoutGrouping();
  return f ? f->format(number) : std::to_string(number);
}

std::string RWAccessibilityLocalizedNumberWithoutGroupingSeparator(double number) {
  auto* f = formatterWithoutGrouping();
  return f ? f->format(number) : std::to_string(number);
}
