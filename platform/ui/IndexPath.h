// plat::ui::IndexPath: a row of a section, ordered by section, then row.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace plat::ui {

struct IndexPath {
  int64_t section = 0;
  int64_t row = 0;
  friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
  std::string toString() const {
    std::string s(1, '(');
    s += std::to_string(section);
    s += ", ";
    s += std::to_string(row);
    s += ')';
    return s;
  }
};

}  // namespace plat::ui
