// RWAccessibilityLocalizedNumber: a number as text in the current locale's
// decimal style with grouping ("1,234"), through a formatter kept per
// thread. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

std::string RWAccessibilityLocalizedNumber(int64_t number);
std::string RWAccessibilityLocalizedNumber(double number);
// The same without grouping separators ("1234"), through the thread's own
// "RWThreadLocalLocalizedNumberFormatterWithoutGrouping".
std::string RWAccessibilityLocalizedNumberWithoutGroupingSeparator(int64_t number);
std::string RWAccessibilityLocalizedNumberWithoutGroupingSeparator(double number);
