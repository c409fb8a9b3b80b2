// plat::plist::testing::sameValue: the equality the fuzz targets check
// decoded values with: deep, NaN equal to NaN, and dates equal within the
// codec's microsecond rounding. identical: the same kinds, widths and bits
// throughout (two decoders of the same bytes must agree so).
#pragma once

#include <cmath>
#include <cstring>

#include "platform/value/Value.h"

namespace plat::plist::testing {

inline bool sameValue(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Dictionary: {
      if (a.size() != b.size()) return false;
      for (const auto& [key, child] : a.entries()) {
        ValueRef other = b.entry(key);
        if (!other || !sameValue(*child, *other)) return false;
      }
      return true;
    }
    case Kind::Array:
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!sameValue(*a.elements()[i], *b.elements()[i])) return false;
      return true;
    case Kind::Date: return std::fabs(a.dateValue() - b.dateValue()) <= 2e-6;
    case Kind::Number: {
      double x = 0, y = 0;
      if (a.isFloat() && b.isFloat() && a.numberAs(x) && b.numberAs(y) && std::isnan(x) && std::isnan(y)) return true;
      return a.equals(b);
    }
    default: return a.equals(b);
  }
}

inline bool identical(const Value& a, const Value& b) {
  if (a.kind() != b.kind() || a.width() != b.width()) return false;
  switch (a.kind()) {
    case Kind::Dictionary: {
      if (a.size() != b.size()) return false;
      auto x = a.entries().begin();
      auto y = b.entries().begin();
      for (; x != a.entries().end(); ++x, ++y)
        if (x->first != y->first || !identical(*x->second, *y->second)) return false;
      return true;
    }
    case Kind::Array:
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!identical(*a.elements()[i], *b.elements()[i])) return false;
      return true;
    case Kind::Date: {
      const double x = a.dateValue(), y = b.dateValue();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Kind::Number:
      if (a.isFloat()) {
        double x = 0, y = 0;
        a.numberAs(x);
        b.numberAs(y);
        return std::memcmp(&x, &y, sizeof x) == 0;
      }
      return a.equals(b);
    default: return a.equals(b);
  }
}

}  // namespace plat::plist::testing
