// Date(DateRFC1123): HTTP dates. Reading tries RFC 1123, RFC 850 and the C
// library's asctime form, in that order, each in "en_US" and "GMT"; writing
// is RFC 1123. The formatters are made once per process and used under a
// lock. Thread-safe.
//
//   std::optional<double> when = DateRFC1123::dateFromRFC1123("Sun, 06 Nov 1994 08:49:37 GMT");
#pragma once

#include <optional>
#include <string>
#include <string_view>

class DateRFC1123 {
 public:
  static std::optional<double> dateFromRFC1123(std::optional<std::string_view> text);
  static std::string rfc1123String(double date);
};
